// The file that the direct writer (joined_writer.h) writes to: bytes appended in
// order, gathered and written with positioned writes by the merge writer's
// OutputFile. This header stays free of the merge code's headers, which need a
// newer language standard than the library's headers allow in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace quirebind::compat {

class OutputSink {
public:
    // Writes into a copy of `fd` from offset 0 (the descriptor itself stays open
    // and its offset is not moved).
    explicit OutputSink(int fd);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Appends the bytes; false once any write failed.
    bool append(std::string_view bytes);
    // Bytes appended so far: the offset of the next byte.
    std::int64_t position() const { return position_; }
    // Writes out what is gathered and closes the copy; false when anything failed.
    bool close();

private:
    struct File;
    std::unique_ptr<File> file_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace quirebind::compat
