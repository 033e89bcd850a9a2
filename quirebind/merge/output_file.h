// The output file of a merge, written at explicit byte positions. Object texts
// are gathered in a small buffer of fixed size and written with positioned
// writes; stream data goes from the input file to the output inside the kernel
// (copy_file_range), so no stream byte passes through this program's memory and
// memory use does not grow with the size of the streams. Where the kernel cannot
// copy between the two files, the data is copied through a 1000-byte buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quirebind::merge {

class OutputFile {
public:
    // Bytes of object text gathered before one write to the file.
    static constexpr size_t kTextBufferSize = 64 * 1024;
    // Piece size of the copy through memory when the kernel copy is not possible.
    static constexpr int64_t kCopyChunk = 1000;

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Takes over an open, writable descriptor (closed by close() or the destructor).
    void attach(int fd);
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Writes out what is gathered; false when that write failed.
    bool flush();
    // Flushes and closes; false when the flush or the close failed.
    bool close();

    // Writes `text` at the 0-based `position`; returns position + its length, or -1.
    int64_t writeTextAt(std::string_view text, int64_t position);
    // Copies `length` bytes at `dataStart` of the input `inFd` to `position`;
    // returns position + length, or -1 (also when the input ends early).
    int64_t copyFrom(int inFd, int64_t dataStart, int64_t length, int64_t position);
    // Whether stream data is copied inside the kernel (default) or through memory.
    void setKernelCopy(bool on) { kernelCopy_ = on; }

private:
    bool writeAll(const char* data, size_t size, int64_t position);
    int64_t copyThroughMemory(int inFd, int64_t dataStart, int64_t length, int64_t position);

    int fd_ = -1;
    bool failed_ = false;
    bool kernelCopy_ = true;
    std::string pending_;
    int64_t pendingStart_ = 0;
};

}  // namespace quirebind::merge
