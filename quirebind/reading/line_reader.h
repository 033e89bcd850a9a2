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

// Opens a file for reading raw bytes (read access only, not inherited by children).
// Returns its file number, or -1 when it cannot be opened.
FileNumber OpenForRawReading(const std::string& path);
// Closes the file when the number is 0 or greater and sets it to -1.
void CloseFileNumber(FileNumber& fileNum);

// Closes its file on every path out of a scope.
class RawInputFile {
public:
    explicit RawInputFile(const std::string& path) : fileNum_(OpenForRawReading(path)) {}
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
Long ReadLineFromRandomFile(FileNumber fileNum, Long position, const LineReading& how, std::string& line);

// Reads up to count bytes at position (shortened at the end of the file). Returns the
// number of characters read, or a negative status (text empty).
Integer ReadBlockFromRandomFile(FileNumber fileNum, Long position, Integer count, std::string& text);

// Reads the lines and blocks of one open file through a few windows of 16 KB that live
// as long as this object. A reading pass takes its lines in runs of file order (writers
// often interleave a few such runs, e.g. pages, resources and contents), so one
// positioned read serves many lines instead of one. The results, statuses and log lines
// are those of ReadLineFromRandomFile and ReadBlockFromRandomFile; only the bytes may
// be taken from the window rather than read again, so use one reader per pass over a
// file that nobody writes meanwhile.
class WindowedFileReader {
public:
    explicit WindowedFileReader(FileNumber fileNum);

    Long ReadLine(Long position, const LineReading& how, std::string& line);
    Integer ReadBlock(Long position, Integer count, std::string& text);

    // The byte source of the line algorithm (same contract as one positioned read).
    Long read(Long position, Integer size, std::string_view& bytes) const;
    std::int64_t length() const;

private:
    static constexpr std::int64_t kWindowBytes = 64 * 1024;
    struct Window {
        ReadBuffer bytes;
        std::int64_t start = 0;    // 1-based position of bytes[0]; 0 = empty
        bool atEnd = false;        // the window reaches the end of the file
        std::uint64_t lastUse = 0;
    };
    Long fill(Window& w, Long position, std::int64_t size) const;
    bool fillWhole(Window& w, Long position, std::int64_t wanted) const;

    FileNumber fileNum_;
    // The file's length as learnt from a window that reached its end; -1 until then.
    mutable std::int64_t knownLength_ = -1;
    mutable std::array<Window, 8> windows_{};
    mutable std::uint64_t clock_ = 0;
};

}  // namespace quirebind::reading
