#include "output_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quirebind::merge {

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::attach(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    failed_ = false;
    if (!buffer_) {
        buffer_.reset(new char[kTextBufferSize]);  // not zeroed: only written bytes are read
    }
    pendingSize_ = 0;
    pendingStart_ = 0;
    forgetWindow();
}

void OutputFile::forgetWindow() {
    windowFd_ = -1;
    windowStart_ = 0;
    window_.clear();
    images_ = {};
}

void OutputFile::useInputImage(int inFd, std::string_view bytes) {
    for (InputImage& image : images_) {
        if (image.fd < 0 || image.fd == inFd) {
            image = {inFd, bytes};
            return;
        }
    }
}

bool OutputFile::writeAll(const char* data, size_t size, int64_t position) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        position += n;
    }
    return true;
}

bool OutputFile::flush() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (pendingSize_ > 0) {
        if (!writeAll(buffer_.get(), pendingSize_, pendingStart_)) {
            failed_ = true;
        }
        pendingSize_ = 0;
    }
    return !failed_;
}

bool OutputFile::close() {
    if (fd_ < 0) {
        return false;
    }
    const bool flushed = flush();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    forgetWindow();
    return flushed && closed;
}

int64_t OutputFile::writeTextAt(std::string_view text, int64_t position) {
    if (fd_ < 0 || failed_ || position < 0) {
        return -1;
    }
    const size_t size = text.size();
    if (pendingSize_ > 0 && (pendingStart_ + static_cast<int64_t>(pendingSize_) != position ||
                             pendingSize_ + size > kTextBufferSize)) {
        if (!flush()) {
            return -1;
        }
    }
    if (size >= kTextBufferSize) {
        if (!writeAll(text.data(), size, position)) {
            failed_ = true;
            return -1;
        }
    } else {
        if (pendingSize_ == 0) {
            pendingStart_ = position;
        }
        if (size > 0) {
            std::memcpy(buffer_.get() + pendingSize_, text.data(), size);
            pendingSize_ += size;
        }
    }
    return position + static_cast<int64_t>(text.size());
}

int64_t OutputFile::copyThroughMemory(int inFd, int64_t dataStart, int64_t length, int64_t position) {
    std::array<char, kCopyChunk> buffer{};
    while (length > 0) {
        const auto want = static_cast<size_t>(length < kCopyChunk ? length : kCopyChunk);
        const ssize_t got = ::pread(inFd, buffer.data(), want, static_cast<off_t>(dataStart));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return -1;  // read error, or the input ends before the data does
        }
        if (!writeAll(buffer.data(), static_cast<size_t>(got), position)) {
            failed_ = true;
            return -1;
        }
        dataStart += got;
        position += got;
        length -= got;
    }
    return position;
}

// The `length` bytes at `start` of the input, from the window (read anew from
// `start` when they are not all in it); false when the input ends before them.
bool OutputFile::readThroughWindow(int inFd, int64_t start, int64_t length, std::string_view& bytes) {
    for (const InputImage& image : images_) {
        if (inFd >= 0 && image.fd == inFd) {
            const auto size = static_cast<int64_t>(image.bytes.size());
            if (start < 0 || length < 0 || start > size || length > size - start) {
                return false;
            }
            bytes = image.bytes.substr(static_cast<size_t>(start), static_cast<size_t>(length));
            return true;
        }
    }
    const auto windowEnd = windowStart_ + static_cast<int64_t>(window_.size());
    if (inFd != windowFd_ || start < windowStart_ || start + length > windowEnd) {
        forgetWindow();
        const auto room = static_cast<size_t>(kInputWindowSize);
        char* data = window_.prepare(room);
        size_t got = 0;
        while (got < room) {
            const ssize_t n = ::pread(inFd, data + got, room - got, static_cast<off_t>(start + static_cast<int64_t>(got)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            const bool shortRead = static_cast<size_t>(n) < room - got;
            got += static_cast<size_t>(n);
            // A short read of a regular file is its end: with the bytes asked for in
            // hand, no further read is needed to learn that.
            if (shortRead && static_cast<int64_t>(got) >= length) {
                break;
            }
        }
        window_.setSize(got);
        windowFd_ = inFd;
        windowStart_ = start;
        if (length > static_cast<int64_t>(got)) {
            return false;
        }
    }
    bytes = window_.view().substr(static_cast<size_t>(start - windowStart_), static_cast<size_t>(length));
    return true;
}

int64_t OutputFile::copyFrom(int inFd, int64_t dataStart, int64_t length, int64_t position) {
    if (fd_ < 0 || failed_ || inFd < 0 || dataStart < 0 || length < 0 || position < 0) {
        return -1;
    }
    std::string_view bytes;
    if (kernelCopy_ && length <= kWindowedCopyLimit && readThroughWindow(inFd, dataStart, length, bytes)) {
        return writeTextAt(bytes, position);
    }
    if (!flush()) {
        return -1;
    }
    auto inOffset = static_cast<off_t>(dataStart);
    auto outOffset = static_cast<off_t>(position);
    int64_t left = length;
    while (kernelCopy_ && left > 0) {
        const ssize_t n = ::copy_file_range(inFd, &inOffset, fd_, &outOffset, static_cast<size_t>(left), 0U);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // not possible between these files, or the input ended: copy the rest by hand
        }
        left -= n;
    }
    if (left == 0) {
        return position + length;
    }
    const int64_t done = length - left;
    return copyThroughMemory(inFd, dataStart + done, left, position + done);
}

}  // namespace quirebind::merge
