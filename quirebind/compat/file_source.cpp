#include "quirebind/compat/file_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <qpdf/QPDFExc.hh>

namespace quirebind::compat {

namespace {

constexpr size_t kWindowSize = 64 * 1024;

}  // namespace

FileSource::FileSource(int fd, std::string name, qpdf_offset_t size)
    : fd_(fd), name_(std::move(name)), size_(size), window_(kWindowSize) {}

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::readAt(qpdf_offset_t offset, char* into, size_t length) {
    for (;;) {
        const ssize_t got = ::pread(fd_, into, length, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            throw QPDFExc(qpdf_e_system, name_, "", offset,
                          "read " + std::to_string(length) + " bytes: " + std::strerror(errno));
        }
    }
}

bool FileSource::fill(qpdf_offset_t offset) {
    windowStart_ = offset;
    windowLength_ = readAt(offset, window_.data(), window_.size());
    return windowLength_ > 0;
}

void FileSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t to = offset;
    if (whence == SEEK_CUR) {
        to = offset_ + offset;
    } else if (whence == SEEK_END) {
        to = size_ + offset;
    } else if (whence != SEEK_SET) {
        throw std::logic_error(name_ + ": seek with an unknown origin");
    }
    if (to < 0) {
        throw std::range_error(name_ + ": seek before the beginning of the file");
    }
    offset_ = to;
}

void FileSource::unreadCh(char) {
    if (offset_ > 0) {
        --offset_;
    }
}

size_t FileSource::read(char* into, size_t length) {
    last_offset = offset_;
    size_t done = 0;
    while (done < length) {
        const qpdf_offset_t windowEnd = windowStart_ + static_cast<qpdf_offset_t>(windowLength_);
        if (offset_ >= windowStart_ && offset_ < windowEnd) {
            const size_t n = std::min(length - done, static_cast<size_t>(windowEnd - offset_));
            std::memcpy(into + done, window_.data() + (offset_ - windowStart_), n);
            done += n;
            offset_ += static_cast<qpdf_offset_t>(n);
            continue;
        }
        if (!fill(offset_)) {
            break;
        }
    }
    if (done == 0 && length > 0) {
        // At the end: the position is the end of the file, as after a read of a
        // stdio stream that found nothing.
        offset_ = size_;
        last_offset = offset_;
    }
    return done;
}

qpdf_offset_t FileSource::findAndSkipNextEOL() {
    char piece[10240];
    for (;;) {
        const qpdf_offset_t start = offset_;
        const size_t length = read(piece, sizeof piece);
        if (length == 0) {
            return offset_;
        }
        const char* const begin = piece;
        const char* const end = piece + length;
        const char* eol = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
        if (eol == end) {
            continue;
        }
        const qpdf_offset_t result = start + (eol - piece);
        // Past the end of the line and any further CR and LF.
        seek(result + 1, SEEK_SET);
        char c = 0;
        while (read(&c, 1) == 1) {
            if (c != '\r' && c != '\n') {
                unreadCh(c);
                break;
            }
        }
        return result;
    }
}

}  // namespace quirebind::compat
