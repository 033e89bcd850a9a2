// Opens arbitrary bytes as an Access (Jet) database file through the Access
// adapter and reads what Formetta's start-up and fill read: every table's rows
// in file order and in each index's order, seeks, bookmarks. Any result is
// fine; a crash, a sanitizer report or a hang is not. Seed it with real Access
// files (mutations of them reach far deeper than random bytes).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formetta/data/jet_engine.h"

namespace {

using namespace formetta::data;

std::string inputPath() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/jet-fuzz-XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) abort();
        close(fd);
        return p;
    }();
    static const bool removedAtExit = [] {
        // The input file goes when the fuzzer ends normally.
        return std::atexit([] { ::unlink(inputPath().c_str()); }) == 0;
    }();
    (void)removedAtExit;
    return path;
}

void readTable(Database& db, const char* table, const char* index) {
    std::shared_ptr<TableView> v;
    if (!db.openTable(table, TableViewMode::ReadOnly, v).ok()) return;
    for (int guard = 0; !v->eof() && guard < 5000; ++guard) {
        (void)v->field("Pat_Numb");
        (void)v->field("Last_Name");
        if (!v->moveNext().ok()) break;
    }
    if (!v->setIndex(index).ok()) return;
    for (const Value& key : {Value::integer(1001), Value::text("dr. alice brown"), Value()}) {
        (void)v->seek(SeekComparison::GreaterOrEqual, {key});
        std::string mark;
        if (v->bookmark(mark).ok()) {
            (void)v->moveFirst();
            (void)v->setBookmark(mark);
        }
        for (int guard = 0; !v->eof() && guard < 50; ++guard) {
            if (!v->moveNext().ok()) break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = inputPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);

    auto engine = makeJetEngine();
    std::shared_ptr<Database> db;
    OpenOptions options;
    options.password = "ZEPTEST1";
    if (!engine->workspace(0)->openDatabase(path, options, db).ok()) return 0;
    readTable(*db, "Patient", "Patient_Number");
    readTable(*db, "RefDoc", "REFNAME");
    readTable(*db, "INFO", "Pat_Type_Date");
    readTable(*db, "APTS", "Apt_Pat");
    readTable(*db, "Pharmacy", "PharmacyID");
    return 0;
}
