// Runs detection and both reading passes on arbitrary bytes, and, when the merge
// library is linked, the whole two-document merge with the bytes as one input and a
// small well-formed document as the other (first or second, by the input's length).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_documents.h"
#include "quirebind/reading/reading.h"

#ifdef QB_FUZZ_MERGE
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#endif

namespace {

using namespace quirebind::reading;

struct Files {
    std::string dir;
    std::string input;
    std::string partner;
    std::string output;
};

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

const Files& files() {
    static const Files f = [] {
        Files made;
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/qbfuzzXXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::abort();
        }
        made.dir = tmpl;
        made.input = tmpl + "/input.pdf";
        made.partner = tmpl + "/partner.pdf";
        made.output = tmpl + "/output.pdf";
        const std::string partner = quirebind::fuzzing::PartnerDocument();
        writeFile(made.partner, reinterpret_cast<const uint8_t*>(partner.data()), partner.size());
        return made;
    }();
    return f;
}

void readOnly(const std::string& path) {
    HeadlessPort port;
    MergeStatus status(port);
    (void)IsThisDocumentApdf(path, &status);
    DocumentTables tables;
    RawInputFile file(path);
    tables.iFileNum[1] = file.fileNum();
    tables.boPdfOk[1] = CheckPdfFile(tables, file.fileNum(), 1, &status) > 0;
    (void)ParseInputs(tables, status);
    tables.iFileNum[1] = -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Files& f = files();
    writeFile(f.input, data, size);
    readOnly(f.input);
#ifdef QB_FUZZ_MERGE
    quirebind::merge::HeadlessMergeWindow window;
    window.flags().dirMergeRunning = true;  // no message boxes, no display
    MergeStatus& status = window.status();
    const bool inputFirst = size % 2 == 0;
    status.sPdfM[1] = inputFirst ? f.input : f.partner;
    status.sPdfM[2] = inputFirst ? f.partner : f.input;
    status.sPdfM[3] = f.output;
    quirebind::merge::TwoDocumentMerge run(window);
    run.cmdOK_Click();
    ::unlink(f.output.c_str());
#endif
    return 0;
}
