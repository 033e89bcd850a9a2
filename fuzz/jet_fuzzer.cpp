// Opens arbitrary bytes as an Access (Jet) database file through the Access
// adapter and reads what Formetta's start-up and fill read: every table's rows
// in file order and in each index's order, seeks, bookmarks. Any result is
// fine; a crash, a sanitizer report or a hang is not. Seed it with real Access
// files (mutations of them reach far deeper than random bytes), whole: give
// -max_len the largest seed's size (fuzz/CMakeLists.txt shows how).
//
// Most mutations change a few bytes inside one page of the file, preferring
// the pages the open reads first: the catalog's definition (page 2), the
// catalog's rows and the long-value pages that hold the objects' properties,
// memos and OLE values. A file keeps its size and page layout that way, so the
// mutations reach the catalog and row decoding instead of failing the header
// or page-size checks; one in eight is left to libFuzzer's own mutations.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formetta/data/jet_engine.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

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

void readTable(Database& db, const char* table, const char* index, const char* const* fields) {
    std::shared_ptr<TableView> v;
    if (!db.openTable(table, TableViewMode::ReadOnly, v).ok()) return;
    for (int guard = 0; !v->eof() && guard < 5000; ++guard) {
        for (const char* const* f = fields; *f != nullptr; ++f) (void)v->field(*f);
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

std::uint32_t get32(const uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand rng(seed);
    // The page size follows the format byte of the header (Jet 3: 2 KB).
    const std::size_t page = size > 0x14 && data[0x14] == 0 ? 2048 : 4096;
    if (size < 3 * page || rng() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<std::size_t> pages{2};
    for (std::size_t p = 3; (p + 1) * page <= size; ++p) {
        const uint8_t* pg = data + p * page;
        const bool catalogRows = pg[0] == 1 && get32(pg + 4) == 2;
        const bool longValues = pg[0] == 1 && std::memcmp(pg + 4, "LVAL", 4) == 0;
        if (catalogRows || longValues) pages.push_back(p);
    }
    const std::size_t chosen = rng() % 4 == 0 ? rng() % (size / page) : pages[rng() % pages.size()];
    constexpr std::size_t kWindow = 32;
    const std::size_t at = chosen * page + rng() % (page - kWindow);
    uint8_t window[kWindow];
    std::memcpy(window, data + at, kWindow);
    const std::size_t n = LLVMFuzzerMutate(window, kWindow, kWindow);
    std::memcpy(data + at, window, n < kWindow ? n : kWindow);
    return size;
}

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
    static const char* const patient[] = {"Pat_Numb", "Last_Name", nullptr};
    static const char* const dates[] = {"IDCol", "DateTimeCol", "LongTextCol", nullptr};
    static const char* const employees[] = {"EmployeeID", "LastName", "Photo", "Notes", nullptr};
    readTable(*db, "Patient", "Patient_Number", patient);
    readTable(*db, "RefDoc", "REFNAME", patient);
    readTable(*db, "INFO", "Pat_Type_Date", patient);
    readTable(*db, "APTS", "Apt_Pat", patient);
    readTable(*db, "Pharmacy", "PharmacyID", patient);
    readTable(*db, "DateTest", "PrimaryKey", dates);
    readTable(*db, "Employees", "PrimaryKey", employees);
    return 0;
}
