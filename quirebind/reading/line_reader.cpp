#include "quirebind/reading/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Eight bytes are looked at in one step: a byte equal to CR (or LF) becomes zero after
// the exclusive or, and the classic zero-byte test finds it.
size_t FindLineEnd(std::string_view text, size_t from, size_t end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    size_t i = from;
    while (i + 8 <= end) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t cr = word ^ (kOnes * '\r');
        const std::uint64_t lf = word ^ (kOnes * '\n');
        const std::uint64_t found = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
        if (found != 0) {
            // The lowest flag marks the first such byte exactly (a false flag can only
            // follow a true one). The bytes are in memory order on little-endian machines.
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<size_t>(std::countr_zero(found)) / 8;
            }
            break;
        }
        i += 8;
    }
    while (i < end && !isLineEnd(text[i])) {
        ++i;
    }
    return i;
}

namespace {

// The file's length in bytes, or -1.
std::int64_t fileLength(FileNumber fileNum) {
    struct stat st {};
    if (::fstat(fileNum, &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

// One positioned read of up to `size` bytes at the 1-based position into a buffer that
// is reused between calls (every call still reads its bytes afresh). The view holds
// what was read; a short read means the end of the file. Returns 0, or a status.
Long readBuffer(FileNumber fileNum, Long position, Integer size, std::string_view& bytes) {
    bytes = {};
    if (fileNum < 0 || position < 0 || size < 1) {
        return kInvalidArguments;
    }
    thread_local std::unique_ptr<char[]> buffer;
    thread_local size_t capacity = 0;
    const auto wanted = static_cast<size_t>(size);
    if (capacity < wanted) {
        buffer = std::make_unique_for_overwrite<char[]>(wanted);
        capacity = wanted;
    }
    size_t got = 0;
    const auto offset = static_cast<off_t>(position) - 1;
    while (got < wanted) {
        const ssize_t n = ::pread(fileNum, buffer.get() + got, wanted - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Position 0 lies before the first byte: the file cannot be positioned there.
            return errno == EINVAL ? kPositionFailed : kReadFailed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got == 0) {
        // Nothing at this position: it lies beyond the end, unless the file cannot
        // even tell its length.
        return fileLength(fileNum) < 0 ? kLengthFailed : kBeyondEnd;
    }
    bytes = std::string_view(buffer.get(), got);
    return 0;
}

}  // namespace

bool FileImage::load(FileNumber fileNum, std::int64_t size) {
    forget();
    if (fileNum < 0 || size < 0 || size > kMaxBytes) {
        return false;
    }
    const auto wanted = static_cast<size_t>(size);
    char* data = bytes_.prepare(wanted);
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(fileNum, data + got, wanted - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got != wanted) {
        // The file changed since its size was asked: it is read from the file instead.
        bytes_.clear();
        return false;
    }
    bytes_.setSize(got);
    fileNum_ = fileNum;
    return true;
}

FileNumber OpenForRawReading(const std::string& path, FileImage* image) {
    if (image != nullptr) {
        image->forget();
    }
    if (path.empty()) {
        return -1;
    }
    int fd = -1;
    do {
        // Without blocking: opening a pipe would wait for a writer forever.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    // Only regular files hold documents; a directory, a pipe or a device is not one.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (image != nullptr) {
        image->load(fd, static_cast<std::int64_t>(st.st_size));
    }
    return fd;
}

void CloseFileNumber(FileNumber& fileNum) {
    if (fileNum >= 0) {
        ::close(fileNum);
    }
    fileNum = -1;
}

namespace {

// Where the line algorithm gets its bytes from: `read` has the contract of readBuffer,
// `length` returns the file's length or -1.
struct FreshReads {
    FileNumber fileNum;
    Long read(Long position, Integer size, std::string_view& bytes) const {
        return readBuffer(fileNum, position, size, bytes);
    }
    std::int64_t length() const { return fileLength(fileNum); }
};

// Bytes from the image of a whole file, with the statuses a positioned read of that
// file would give.
struct ImageReads {
    std::string_view image;
    Long read(Long position, Integer size, std::string_view& bytes) const {
        bytes = {};
        if (position < 0 || size < 1) {
            return kInvalidArguments;
        }
        if (position == 0) {
            return kPositionFailed;
        }
        const auto offset = static_cast<size_t>(position) - 1;
        if (offset >= image.size()) {
            return kBeyondEnd;
        }
        bytes = image.substr(offset, static_cast<size_t>(size));
        return 0;
    }
    std::int64_t length() const { return static_cast<std::int64_t>(image.size()); }
};

template <typename Source>
Long readLineAtWith(const Source& source, FileNumber fileNum, Long position, Integer bufferSize, std::string& line,
                    Long& lineStart) {
    line.clear();
    lineStart = -1;
    if (position == 0) {
        // Position 0 lies before the file's first byte.
        return fileNum < 0 || bufferSize < 1 ? kInvalidArguments : kPositionFailed;
    }
    std::string_view buffer;
    const Long status = source.read(position, bufferSize, buffer);
    if (status < 0) {
        return status;
    }
    size_t i = 0;
    while (i < buffer.size() && isLineEnd(buffer[i])) {
        ++i;
    }
    if (i == buffer.size()) {
        // Only line ends: treated as the end of the file.
        const std::int64_t length = source.length();
        const auto end = length < 0 ? std::nullopt : CheckedLong(length + 1);
        if (!end) {
            return kLengthFailed;
        }
        lineStart = *end;
        return *end;
    }
    lineStart = position + static_cast<Long>(i);
    size_t j = i;
    while (j < buffer.size() && !isLineEnd(buffer[j])) {
        ++j;
    }
    line.assign(buffer.substr(i, j - i));
    return j == buffer.size() ? kNoLineEnd : lineStart;
}

// The rest of a line that did not fit: its first byte, when it is a line end, ends the
// line (nothing is added); otherwise it is read up to the next line end. Returns a
// positive value when the line is complete, kNoLineEnd when it goes on, or an error.
template <typename Source>
Long readContinuation(const Source& source, Long position, Integer bufferSize, std::string& text) {
    text.clear();
    std::string_view buffer;
    const Long status = source.read(position, bufferSize, buffer);
    if (status < 0) {
        return status;
    }
    size_t j = 0;
    while (j < buffer.size() && !isLineEnd(buffer[j])) {
        ++j;
    }
    text.assign(buffer.substr(0, j));
    return j == buffer.size() ? kNoLineEnd : position;
}

template <typename Source>
Long readLineWith(const Source& source, FileNumber fileNum, Long position, const LineReading& how,
                  std::string& line) {
    Long start = -1;
    Long r = readLineAtWith(source, fileNum, position, how.bufferSize, line, start);
    Long result = start;
    Integer reads = 1;
    std::int64_t next = std::int64_t{start} + static_cast<std::int64_t>(line.size());
    std::string piece;
    while (r == kNoLineEnd && reads < how.maxReads) {
        ++reads;
        const auto at = CheckedLong(next);
        if (!at) {
            r = kInvalidArguments;
            break;
        }
        const Long c = readContinuation(source, *at, how.bufferSize, piece);
        if (c != kNoLineEnd && c < 1) {
            r = c;
            break;
        }
        line += piece;
        next += static_cast<std::int64_t>(piece.size());
        r = c;
    }
    if (r < 1) {
        result = r;
    }
    if (how.log != nullptr && reads >= 2) {
        if (r != kNoLineEnd) {
            const auto product = static_cast<Long>(static_cast<std::int32_t>(reads) * how.bufferSize);
            how.log->AddLogLine("[ReadLineFromRandomFile]=>*** Warning! *** Buffer size had to be increased from " +
                                std::to_string(how.bufferSize) + " to " + std::to_string(product) + " *** Warning! <=");
        } else {
            how.log->AddLogLine(
                "[ReadLineFromRandomFile]=>***** WARNING!!! ***** Buffer size remained too small although I retried " +
                std::to_string(reads) + " times ***** WARNING!!! <=");
        }
    }
    if (result < 1 && result != kNoLineEnd) {
        line.clear();
    }
    return result;
}

template <typename Source>
Integer readBlockWith(const Source& source, FileNumber fileNum, Long position, Integer count, std::string& text) {
    text.clear();
    if (position == 0) {
        return static_cast<Integer>(fileNum < 0 || count < 1 ? kInvalidArguments : kPositionFailed);
    }
    std::string_view bytes;
    const Long status = source.read(position, count, bytes);
    if (status < 0) {
        return static_cast<Integer>(status);
    }
    text.assign(bytes);
    return static_cast<Integer>(text.size());
}

}  // namespace

Long ReadLineAt(FileNumber fileNum, Long position, Integer bufferSize, std::string& line, Long& lineStart) {
    return readLineAtWith(FreshReads{fileNum}, fileNum, position, bufferSize, line, lineStart);
}

Long ReadLineFromRandomFile(FileNumber fileNum, Long position, const LineReading& how, std::string& line,
                            const FileImage* image) {
    if (image != nullptr && image->holds(fileNum)) {
        return readLineWith(ImageReads{image->bytes()}, fileNum, position, how, line);
    }
    return readLineWith(FreshReads{fileNum}, fileNum, position, how, line);
}

Integer ReadBlockFromRandomFile(FileNumber fileNum, Long position, Integer count, std::string& text,
                                const FileImage* image) {
    if (image != nullptr && image->holds(fileNum)) {
        return readBlockWith(ImageReads{image->bytes()}, fileNum, position, count, text);
    }
    return readBlockWith(FreshReads{fileNum}, fileNum, position, count, text);
}

std::int64_t FileLengthOf(FileNumber fileNum, const FileImage* image) {
    if (image != nullptr && image->holds(fileNum)) {
        return static_cast<std::int64_t>(image->bytes().size());
    }
    return fileLength(fileNum);
}

// ---- reading through a window ------------------------------------------------------

WindowedFileReader::WindowedFileReader(FileNumber fileNum, const FileImage* image)
    : fileNum_(fileNum), image_(image != nullptr && image->holds(fileNum) ? image : nullptr) {}

// Only the large objects are kept. Such an object is the last to start within its
// stretch of kLargeObjectBytes, and the next start is the first of a later stretch:
// the first and last start of every stretch, gathered in one pass, find them all
// without sorting the starts (a document lists its objects in any order).
void WindowedFileReader::setObjectStarts(const std::vector<std::int64_t>& starts) {
    largeObjects_.clear();
    std::int64_t top = 0;
    for (const std::int64_t s : starts) {
        top = std::max(top, s);
    }
    if (top < 1) {
        return;
    }
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::vector<Span> stretches(static_cast<size_t>(top / kLargeObjectBytes) + 1, Span{kNone, 0});
    for (const std::int64_t s : starts) {
        if (s >= 1) {
            Span& stretch = stretches[static_cast<size_t>(s / kLargeObjectBytes)];
            stretch.start = std::min(stretch.start, s);
            stretch.end = std::max(stretch.end, s);
        }
    }
    std::int64_t last = 0;  // the last start before the stretch at hand
    for (const Span& stretch : stretches) {
        if (stretch.start == kNone) {
            continue;
        }
        if (last > 0 && stretch.start - last > kLargeObjectBytes) {
            largeObjects_.push_back(Span{last, stretch.start});
        }
        last = stretch.end;
    }
}

// The size of a window read from the file at position: a whole window, cut a little
// way into the first large object it would reach (see setObjectStarts). A read that
// goes on inside the last window (a long dictionary, say) gets a whole window.
std::int64_t WindowedFileReader::windowSizeAt(Long position, std::int64_t wanted) const {
    std::int64_t size = kWindowBytes;
    const std::int64_t at = position;
    const bool goesOn = at > lastFillStart_ && at <= lastFillEnd_;
    if (!largeObjects_.empty() && !goesOn) {
        // The first large object that ends after the position (it may hold it).
        const auto k = std::upper_bound(largeObjects_.begin(), largeObjects_.end(), at,
                                        [](std::int64_t value, const Span& span) { return value < span.end; });
        if (k != largeObjects_.end() && k->start < at + kWindowBytes) {
            size = std::max(k->start, at) + kObjectHeadBytes - at;
        }
    }
    return std::max(size, wanted);
}

Long WindowedFileReader::read(Long position, Integer size, std::string_view& bytes) const {
    bytes = {};
    if (fileNum_ < 0 || position < 0 || size < 1) {
        return kInvalidArguments;
    }
    if (image_ != nullptr) {
        return ImageReads{image_->bytes()}.read(position, size, bytes);
    }
    const auto wanted = static_cast<std::int64_t>(size);
    ++clock_;
    // A window serves a read that lies wholly inside it, or one that runs past its end
    // when the window already reaches the end of the file.
    Window* use = nullptr;
    for (Window& w : windows_) {
        const std::int64_t end = w.start + static_cast<std::int64_t>(w.bytes.size());
        if (w.start > 0 && position >= w.start && position < end && (position + wanted <= end || w.atEnd)) {
            use = &w;
            break;
        }
    }
    if (use == nullptr) {
        Window* oldest = &windows_[0];
        for (Window& w : windows_) {
            if (w.lastUse < oldest->lastUse) {
                oldest = &w;
            }
        }
        if (fillWhole(*oldest, position, wanted)) {
            use = oldest;
        } else {
            const Long status = fill(*oldest, position, windowSizeAt(position, wanted));
            if (status < 0) {
                return status;
            }
            use = oldest;
        }
    }
    use->lastUse = clock_;
    const auto offset = static_cast<size_t>(position - use->start);
    bytes = use->bytes.view().substr(offset, static_cast<size_t>(wanted));
    return 0;
}

Long WindowedFileReader::fill(Window& w, Long position, std::int64_t size) const {
    const auto room = static_cast<size_t>(size);
    char* data = w.bytes.prepare(room);
    w.start = 0;
    size_t got = 0;
    const auto offset = static_cast<off_t>(position) - 1;
    bool atEnd = false;
    while (got < room) {
        const ssize_t n = ::pread(fileNum_, data + got, room - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            w.bytes.clear();
            return errno == EINVAL ? kPositionFailed : kReadFailed;
        }
        if (n == 0) {
            atEnd = true;
            break;
        }
        got += static_cast<size_t>(n);
    }
    w.bytes.setSize(got);
    if (got == 0) {
        return fileLength(fileNum_) < 0 ? kLengthFailed : kBeyondEnd;
    }
    w.start = position;
    w.atEnd = atEnd;
    lastFillStart_ = position;
    lastFillEnd_ = std::int64_t{position} + static_cast<std::int64_t>(got);
    if (atEnd) {
        knownLength_ = static_cast<std::int64_t>(position) - 1 + static_cast<std::int64_t>(got);
    }
    return 0;
}

// A file no larger than one window (its length known from a window that reached
// its end) is read whole into it, once: the passes visit
// the objects in the order of their numbers, which in many files runs backwards
// through the file, and a window starting at each object would read the rest of
// the file again for every one. False when the read is not one of those (the
// caller then fills a window from the position, as for any file).
bool WindowedFileReader::fillWhole(Window& w, Long position, std::int64_t wanted) const {
    if (knownLength_ < 1 || knownLength_ > kWindowBytes || position < 1 || position > knownLength_ ||
        wanted > kWindowBytes) {
        return false;
    }
    if (fill(w, 1, kWindowBytes) < 0) {
        return false;
    }
    // The file may have become shorter since its length was asked.
    return position < w.start + static_cast<std::int64_t>(w.bytes.size());
}

std::int64_t WindowedFileReader::length() const {
    return FileLengthOf(fileNum_, image_);
}

Long WindowedFileReader::ReadLine(Long position, const LineReading& how, std::string& line) {
    if (image_ != nullptr && fileNum_ >= 0 && position >= 1 && how.bufferSize >= 1) {
        // The usual case, taken straight from the image: a line that ends within the
        // first buffer's worth of bytes. Everything else (a long line, only line ends,
        // the end of the file) goes the general way below, which gives the same result
        // here.
        const std::string_view image = image_->bytes();
        const auto from = static_cast<size_t>(position) - 1;
        if (from < image.size()) {
            const size_t end = std::min(image.size(), from + static_cast<size_t>(how.bufferSize));
            size_t i = from;
            while (i < end && isLineEnd(image[i])) {
                ++i;
            }
            const size_t j = FindLineEnd(image, i, end);
            if (i < end && j < end) {
                line.assign(image.substr(i, j - i));
                return position + static_cast<Long>(i - from);
            }
        }
    }
    return readLineWith(*this, fileNum_, position, how, line);
}

Integer WindowedFileReader::ReadBlock(Long position, Integer count, std::string& text) {
    return readBlockWith(*this, fileNum_, position, count, text);
}

}  // namespace quirebind::reading
