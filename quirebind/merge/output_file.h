// The output file of a merge, written at explicit byte positions. Object texts
// are gathered in a small buffer of fixed size and written with positioned
// writes; stream data goes from the input file to the output inside the kernel
// (copy_file_range), so memory use does not grow with the size of the streams.
// Small streams, which most documents are made of, are read instead through one
// read-ahead window over the input and gathered with the object texts: a
// document of thousands of small streams then costs a few large reads and writes
// rather than two system calls per stream. Where the kernel cannot copy between
// the two files, the data is copied through a 1000-byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "quirebind/reading/read_buffer.h"

namespace quirebind::merge {

class OutputFile {
public:
    // Bytes of object text gathered before one write to the file.
    static constexpr size_t kTextBufferSize = 64 * 1024;
    // Piece size of the copy through memory when the kernel copy is not possible.
    static constexpr int64_t kCopyChunk = 1000;
    // Size of the read-ahead window over the input, and the largest stream read
    // through it (larger ones are copied by the kernel).
    static constexpr int64_t kInputWindowSize = 64 * 1024;
    static constexpr int64_t kWindowedCopyLimit = 16 * 1024;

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
    // Whether stream data is copied inside the kernel and the read window (default)
    // or only through the 1000-byte buffer.
    void setKernelCopy(bool on) { kernelCopy_ = on; }
    // The small streams of the input open as `inFd` are taken from `bytes`, the whole
    // file as read when it was opened, instead of being read again (up to two inputs;
    // forgotten, like the window, when an output is attached or closed). The bytes
    // must stay as they are until then.
    void useInputImage(int inFd, std::string_view bytes);

private:
    bool writeAll(const char* data, size_t size, int64_t position);
    int64_t copyThroughMemory(int inFd, int64_t dataStart, int64_t length, int64_t position);
    bool readThroughWindow(int inFd, int64_t start, int64_t length, std::string_view& bytes);
    void forgetWindow();

    int fd_ = -1;
    bool failed_ = false;
    bool kernelCopy_ = true;
    // The gathered text: pendingSize_ bytes of buffer_ (kTextBufferSize bytes,
    // allocated by the first attach and kept for the next outputs), to be written
    // at pendingStart_.
    std::unique_ptr<char[]> buffer_;
    size_t pendingSize_ = 0;
    int64_t pendingStart_ = 0;
    // The input bytes at [windowStart_, windowStart_ + window_.size()) of the file
    // open as windowFd_ (valid while the descriptors of one run stay open: it is
    // forgotten whenever an output is attached or closed).
    int windowFd_ = -1;
    int64_t windowStart_ = 0;
    reading::ReadBuffer window_;
    struct InputImage {
        int fd = -1;
        std::string_view bytes;
    };
    std::array<InputImage, 2> images_{};
};

}  // namespace quirebind::merge
