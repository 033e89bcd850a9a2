// Reading PDF text as lines and blocks at explicit byte positions of a file opened for
// raw reading. Every call reads the requested bytes afresh with one positioned read
// per buffer (no seek state, no cache), so callers may jump around the file freely.
// A line ends at CR or LF; line ends before a line are skipped. Positions are 1-based
// (position 1 is the first byte).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/read_buffer.h"

namespace quirebind::reading {

class MergeStatus;

// A file number is the descriptor of an open file; -1 means "no file".
using FileNumber = int;

// Status values shared by the line and block readers.
inline constexpr Long kBeyondEnd = -1;        // the position lies beyond the end of the file
inline constexpr Long kNoLineEnd = -2;        // no line end within the buffer(s): partial text
inline constexpr Long kInvalidArguments = -3; // negative file or position, buffer below 1
inline constexpr Long kLengthFailed = -4;     // obtaining the file length failed
inline constexpr Long kPositionFailed = -5;   // positioning the file failed
inline constexpr Long kReadFailed = -6;       // reading the bytes failed

// The whole content of a small input, read from its open descriptor once, right after
// the open: the detection and both reading passes of a small document then take their
// bytes from memory instead of a dozen positioned reads of the same few kilobytes.
// Its bytes are those of the file when it was opened; an image belongs to one open
// descriptor and is forgotten when another file is opened through it.
class FileImage {
public:
    // Files up to this size are read whole.
    static constexpr std::int64_t kMaxBytes = 1024 * 1024;

    // Reads the file whole when its size (from the descriptor's fstat) is at most
    // kMaxBytes; false, with the image empty, for a larger file or a failed read.
    bool load(FileNumber fileNum, std::int64_t size);
    void forget() {
        fileNum_ = -1;
        bytes_.clear();
    }
    // Whether the image holds the content of the file open as fileNum.
    bool holds(FileNumber fileNum) const { return fileNum >= 0 && fileNum == fileNum_; }
    std::string_view bytes() const { return bytes_.view(); }

private:
    ReadBuffer bytes_;
    FileNumber fileNum_ = -1;
};

// Opens a file for reading raw bytes (read access only, not inherited by children).
// Returns its file number, or -1 when it cannot be opened. With an image given, a
// file of at most FileImage::kMaxBytes is read into it (the image is emptied first).
FileNumber OpenForRawReading(const std::string& path, FileImage* image = nullptr);
// Closes the file when the number is 0 or greater and sets it to -1.
void CloseFileNumber(FileNumber& fileNum);

// Closes its file on every path out of a scope.
class RawInputFile {
public:
    explicit RawInputFile(const std::string& path, FileImage* image = nullptr)
        : fileNum_(OpenForRawReading(path, image)) {}
    ~RawInputFile() { CloseFileNumber(fileNum_); }
    RawInputFile(const RawInputFile&) = delete;
    RawInputFile& operator=(const RawInputFile&) = delete;
    FileNumber fileNum() const { return fileNum_; }
    bool isOpen() const { return fileNum_ >= 0; }

private:
    FileNumber fileNum_;
};

// How a caller reads lines: the buffer size, how many buffers one line may take, and
// where the "buffer had to grow" warnings go (nowhere when log is null).
struct LineReading {
    Integer bufferSize = 1000;
    Integer maxReads = 100;
    MergeStatus* log = nullptr;
};
// The readers used by detection (header lines) and by both reading passes.
inline constexpr LineReading kHeaderLineReading{16, 1, nullptr};
inline constexpr LineReading kPassLineReading{1000, 100, nullptr};

// One buffer's worth of line reading. Returns the line's 1-based start position, or a
// negative status; sets lineStart (-1 on errors other than kNoLineEnd).
Long ReadLineAt(FileNumber fileNum, Long position, Integer bufferSize, std::string& line, Long& lineStart);

// Reads the line at or after position, continuing over up to how.maxReads buffers.
// Returns the 1-based position of the line's first character (> 0) or a negative
// status; the line is returned without its line end. The caller continues at
// result + line.size() + 1.
// With an image that holds the file, the bytes come from it (same results).
Long ReadLineFromRandomFile(FileNumber fileNum, Long position, const LineReading& how, std::string& line,
                            const FileImage* image = nullptr);

// Reads up to count bytes at position (shortened at the end of the file). Returns the
// number of characters read, or a negative status (text empty).
Integer ReadBlockFromRandomFile(FileNumber fileNum, Long position, Integer count, std::string& text,
                                const FileImage* image = nullptr);

// The file's length in bytes (from the image when it holds the file), or -1.
std::int64_t FileLengthOf(FileNumber fileNum, const FileImage* image = nullptr);

// The index of the first CR or LF in text[from, end), or end.
size_t FindLineEnd(std::string_view text, size_t from, size_t end);

// Reads the lines and blocks of one open file through a few windows of 16 KB that live
// as long as this object. A reading pass takes its lines in runs of file order (writers
// often interleave a few such runs, e.g. pages, resources and contents), so one
// positioned read serves many lines instead of one. The results, statuses and log lines
// are those of ReadLineFromRandomFile and ReadBlockFromRandomFile; only the bytes may
// be taken from the window rather than read again, so use one reader per pass over a
// file that nobody writes meanwhile. Given an image that holds the file, the reader
// takes every byte from it and never reads the file.
class WindowedFileReader {
public:
    explicit WindowedFileReader(FileNumber fileNum, const FileImage* image = nullptr);

    // Where the file's objects (and its cross-reference table) start, as 1-based
    // positions in any order. With them, a window that would run far into an object
    // larger than kLargeObjectBytes stops a little way into it: the passes read an
    // object only up to its "stream" keyword, and a window of 64 KB at each image of
    // a scanned document would mostly read stream data that is never looked at.
    void setObjectStarts(const std::vector<std::int64_t>& starts);

    Long ReadLine(Long position, const LineReading& how, std::string& line);
    Integer ReadBlock(Long position, Integer count, std::string& text);

    // The byte source of the line algorithm (same contract as one positioned read).
    Long read(Long position, Integer size, std::string_view& bytes) const;
    // The whole file when the reader takes its bytes from an image of it, else nothing.
    const FileImage* image() const { return image_; }
    std::int64_t length() const;

private:
    static constexpr std::int64_t kWindowBytes = 64 * 1024;
    // An object whose extent (up to the next object's start) is larger than this
    // is read only kObjectHeadBytes into, unless the reads go on past that.
    static constexpr std::int64_t kLargeObjectBytes = 16 * 1024;
    static constexpr std::int64_t kObjectHeadBytes = 4 * 1024;
    struct Window {
        ReadBuffer bytes;
        std::int64_t start = 0;    // 1-based position of bytes[0]; 0 = empty
        bool atEnd = false;        // the window reaches the end of the file
        std::uint64_t lastUse = 0;
    };
    Long fill(Window& w, Long position, std::int64_t size) const;
    bool fillWhole(Window& w, Long position, std::int64_t wanted) const;
    std::int64_t windowSizeAt(Long position, std::int64_t wanted) const;

    FileNumber fileNum_;
    const FileImage* image_ = nullptr;
    // The objects larger than kLargeObjectBytes, as [start, end) in file order.
    struct Span {
        std::int64_t start;
        std::int64_t end;
    };
    std::vector<Span> largeObjects_;
    // The span of the last window read from the file (1-based, end one past it).
    mutable std::int64_t lastFillStart_ = 0;
    mutable std::int64_t lastFillEnd_ = 0;
    // The file's length as learnt from a window that reached its end; -1 until then.
    mutable std::int64_t knownLength_ = -1;
    mutable std::array<Window, 8> windows_{};
    mutable std::uint64_t clock_ = 0;
};

}  // namespace quirebind::reading
