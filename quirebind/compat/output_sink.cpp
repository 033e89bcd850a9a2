#include "quirebind/compat/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include "quirebind/merge/output_file.h"

namespace quirebind::compat {

struct OutputSink::File {
    merge::OutputFile output;
};

OutputSink::OutputSink(int fd) : file_(std::make_unique<File>()) {
    const int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        failed_ = true;
        return;
    }
    file_->output.attach(copy);
}

OutputSink::~OutputSink() = default;

bool OutputSink::append(std::string_view bytes) {
    if (failed_) {
        return false;
    }
    const std::int64_t next = file_->output.writeTextAt(bytes, position_);
    if (next < 0) {
        failed_ = true;
        return false;
    }
    position_ = next;
    return true;
}

bool OutputSink::close() {
    if (!file_->output.isOpen()) {
        return false;
    }
    const bool closed = file_->output.close();
    return closed && !failed_;
}

}  // namespace quirebind::compat
