// Runs detection and both reading passes on arbitrary bytes, checks the passes'
// windowed reader against fresh reads, and, when the merge library is linked, runs the
// whole two-document merge with the bytes as one input and a small well-formed
// document as the other (first or second, by the input's length), with the
// compatibility reader on for every third length.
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
#include "quirebind/compat/compat_module_api.h"
#include "quirebind/merge/compat_module.h"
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

// The windowed reader of the passes must give exactly what fresh reads give, from
// positions and in an order taken from the input itself.
void compareReaders(const std::string& path, const uint8_t* data, size_t size) {
    RawInputFile file(path);
    WindowedFileReader windowed(file.fileNum());
    const auto length = static_cast<Long>(size);
    std::string fresh;
    std::string viaWindow;
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        const Long pos = length == 0 ? 1 : static_cast<Long>((data[i] * 256 + data[i + 1]) % (length + 3));
        const LineReading how{static_cast<Integer>(1 + data[i] % 40), static_cast<Integer>(1 + data[i + 1] % 4), nullptr};
        if (ReadLineFromRandomFile(file.fileNum(), pos, how, fresh) != windowed.ReadLine(pos, how, viaWindow) ||
            fresh != viaWindow) {
            __builtin_trap();
        }
        if (ReadBlockFromRandomFile(file.fileNum(), pos, 8, fresh) != windowed.ReadBlock(pos, 8, viaWindow) ||
            fresh != viaWindow) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Files& f = files();
    writeFile(f.input, data, size);
    readOnly(f.input);
    compareReaders(f.input, data, size);
#ifdef QB_FUZZ_MERGE
    // The compatibility reader is linked in (instrumented), not loaded as a module.
    static const bool linked = (quirebind::merge::UseLinkedCompatReader(quirebind_compat_api()), true);
    (void)linked;
    quirebind::merge::HeadlessMergeWindow window;
    window.flags().dirMergeRunning = true;  // no message boxes, no display
    // Every third input also goes through the compatibility reader when the
    // standard reader refuses it.
    window.flags().compatReader = size % 3 == 0;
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
