#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quirebind/reading/line_reader.h"
#include "quirebind/reading/merge_status.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

using testing::TempFile;

struct Read {
    Long result;
    std::string line;
};

Read readLine(const std::string& bytes, Long pos, Integer size, Integer maxReads) {
    TempFile f(bytes);
    RawInputFile file(f.path());
    EXPECT_TRUE(file.isOpen());
    std::string line = "stale";
    const Long r = ReadLineFromRandomFile(file.fileNum(), pos, LineReading{size, maxReads, nullptr}, line);
    // The same read from the file's image, read whole when the file was opened.
    FileImage image;
    RawInputFile imaged(f.path(), &image);
    EXPECT_TRUE(image.holds(imaged.fileNum()));
    std::string fromImage = "stale";
    EXPECT_EQ(ReadLineFromRandomFile(imaged.fileNum(), pos, LineReading{size, maxReads, nullptr}, fromImage, &image), r);
    EXPECT_EQ(fromImage, line);
    return {r, line};
}

TEST(LineReader, ReadLineFromRandomFile) {
    const std::string twenty = "%PDF-1.4 0123456789X";  // 20 bytes
    struct Case {
        const char* name;
        std::string bytes;
        Long pos;
        Integer size;
        Integer maxReads;
        Long result;
        std::string line;
    } cases[] = {
        {"line ends before the line are skipped", "\r\n\r\nabc\rdef", 1, 1000, 100, 5, "abc"},
        {"from the middle of a line", "abcdef\n", 3, 1000, 100, 3, "cdef"},
        {"one past the last byte", "abc\n", 5, 16, 1, kBeyondEnd, ""},
        {"long line, one read only", twenty + "\r\nnext", 1, 16, 1, kNoLineEnd, "%PDF-1.4 0123456"},
        {"long line, two reads", twenty + "\r\nnext", 1, 16, 2, 1, twenty},
        {"line end right after the buffer", "0123456789abcdef\r\nnext line\r\n", 1, 16, 2, 1, "0123456789abcdef"},
        {"line end right after the buffer, LF only", "0123456789abcdef\nX", 1, 16, 3, 1, "0123456789abcdef"},
        {"buffer of line ends only is the end", "ab\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nxyz\n", 3, 16, 1, 25, ""},
        {"last line without end, several reads", "abc\nlast", 5, 1000, 100, kBeyondEnd, ""},
        {"last line without end, one read", "abc\nlast", 5, 1000, 1, kNoLineEnd, "last"},
        {"line over three buffers", std::string(40, 'x') + "\n", 1, 16, 3, 1, std::string(40, 'x')},
        {"line longer than all reads", std::string(40, 'x') + "\n", 1, 16, 2, kNoLineEnd, std::string(32, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readLine(c.bytes, c.pos, c.size, c.maxReads);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.line, c.line);
    }
}

TEST(LineReader, ReadLineAtReportsTheLineStart) {
    TempFile f("\n\nabc\n");
    RawInputFile file(f.path());
    std::string line;
    Long start = 0;
    EXPECT_EQ(ReadLineAt(file.fileNum(), 1, 1000, line, start), 3);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(ReadLineAt(file.fileNum(), 7, 1000, line, start), kBeyondEnd);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(line, "");
}

TEST(LineReader, InvalidArgumentsAndBadFiles) {
    TempFile f("abc\n");
    RawInputFile file(f.path());
    std::string text = "stale";
    Long start = 0;
    EXPECT_EQ(ReadLineAt(-1, 1, 16, text, start), kInvalidArguments);
    EXPECT_EQ(ReadLineAt(file.fileNum(), -1, 16, text, start), kInvalidArguments);
    EXPECT_EQ(ReadLineAt(file.fileNum(), 1, 0, text, start), kInvalidArguments);
    EXPECT_EQ(text, "");
    EXPECT_EQ(start, -1);
    EXPECT_EQ(ReadBlockFromRandomFile(file.fileNum(), 1, 0, text), kInvalidArguments);

    // A number that names no open file: the read fails, nothing is returned.
    FileNumber closed = OpenForRawReading(f.path());
    const FileNumber stale = closed;
    CloseFileNumber(closed);
    EXPECT_EQ(closed, -1);
    text = "stale";
    EXPECT_LT(ReadLineFromRandomFile(stale, 1, kPassLineReading, text), -2);
    EXPECT_EQ(text, "");
}

TEST(LineReader, ReadBlock) {
    TempFile f("0123456789");
    RawInputFile file(f.path());
    std::string text;
    EXPECT_EQ(ReadBlockFromRandomFile(file.fileNum(), 8, 8, text), 3);
    EXPECT_EQ(text, "789");
    EXPECT_EQ(ReadBlockFromRandomFile(file.fileNum(), 1, 4, text), 4);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(ReadBlockFromRandomFile(file.fileNum(), 11, 4, text), kBeyondEnd);
    EXPECT_EQ(text, "");
    // Every byte value comes back as the character of the same code.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    TempFile g(all);
    RawInputFile binary(g.path());
    EXPECT_EQ(ReadBlockFromRandomFile(binary.fileNum(), 1, 256, text), 256);
    EXPECT_EQ(text, all);
}

TEST(LineReader, WarnsInTheLogWhenTheBufferHadToGrow) {
    HeadlessPort port;
    MergeStatus status(port);
    TempFile f(std::string(40, 'x') + "\nshort\n");
    RawInputFile file(f.path());
    std::string line;
    EXPECT_EQ(ReadLineFromRandomFile(file.fileNum(), 1, LineReading{16, 3, &status}, line), 1);
    EXPECT_EQ(ReadLineFromRandomFile(file.fileNum(), 1, LineReading{16, 2, &status}, line), kNoLineEnd);
    EXPECT_EQ(ReadLineFromRandomFile(file.fileNum(), 42, LineReading{16, 2, &status}, line), 42);
    ASSERT_EQ(port.logLines.size(), 2u);
    EXPECT_EQ(port.logLines[0],
              "[ReadLineFromRandomFile]=>*** Warning! *** Buffer size had to be increased from 16 to 48 *** Warning! <=");
    EXPECT_EQ(port.logLines[1],
              "[ReadLineFromRandomFile]=>***** WARNING!!! ***** Buffer size remained too small although I retried 2 "
              "times ***** WARNING!!! <=");
}

TEST(LineReader, OpensOnlyRegularFilesForReading) {
    EXPECT_EQ(OpenForRawReading(""), -1);
    EXPECT_EQ(OpenForRawReading("/nonexistent/dir/file.pdf"), -1);
    EXPECT_EQ(OpenForRawReading("/tmp"), -1);
    TempFile f("abc");
    RawInputFile file(f.path());
    ASSERT_TRUE(file.isOpen());
    // Opened for reading only: a write through the number fails.
    EXPECT_LT(::write(file.fileNum(), "x", 1), 0);
}

}  // namespace
}  // namespace quirebind::reading

namespace quirebind::reading {
namespace {

// A file with short and long lines (some longer than the window, some longer than all
// reads of a line), runs of line ends longer than a buffer, and no line end at the end.
std::string mixedLines() {
    std::string bytes;
    unsigned seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int i = 0; i < 150; ++i) {
        const unsigned kind = next() % 10;
        size_t len = next() % 120;
        if (kind == 0) {
            len = 900 + next() % 300;  // around one buffer
        } else if (kind == 1) {
            len = 15000 + next() % 3000;  // around the window
        }
        for (size_t k = 0; k < len; ++k) {
            bytes += static_cast<char>('a' + (k % 26));
        }
        bytes += kind == 2 ? std::string(1100, '\n') : (kind == 3 ? "\r\n" : (kind == 4 ? "\r" : "\n"));
    }
    bytes += std::string(120000, 'z');  // longer than 100 reads of 1000 bytes
    bytes += "\r\ntail without line end";
    return bytes;
}

TEST(WindowedFileReader, GivesTheSameResultsAsFreshReads) {
    const std::string bytes = mixedLines();
    TempFile f(bytes);
    RawInputFile file(f.path());
    const auto length = static_cast<Long>(bytes.size());
    HeadlessPort freshLog;
    MergeStatus freshStatus(freshLog);
    HeadlessPort windowLog;
    MergeStatus windowStatus(windowLog);

    // In file order (as a pass reads), then backwards, with the pass reader and with
    // a short one-read reader; every 53rd position and the positions around the end.
    // The 120000-byte line costs 100 reads from every position in it: a few suffice.
    const auto longLine = static_cast<Long>(bytes.find(std::string(1000, 'z')) + 1);
    std::vector<Long> positions;
    for (Long p = 0; p < longLine; p += 53) {
        positions.push_back(p);
    }
    for (Long p : {longLine - 1, longLine, longLine + 1, longLine + 60000, length - 40}) {
        positions.push_back(p);
    }
    for (Long p = length - 3; p <= length + 2; ++p) {
        positions.push_back(p);
    }
    std::vector<Long> backwards(positions.rbegin(), positions.rend());
    for (const std::vector<Long>* order : {&positions, &backwards}) {
        WindowedFileReader reader(file.fileNum());
        for (const Long p : *order) {
            for (const LineReading how : {LineReading{1000, 100, nullptr}, LineReading{16, 1, nullptr},
                                          LineReading{1000, 3, nullptr}}) {
                SCOPED_TRACE(::testing::Message() << "position " << p << " buffer " << how.bufferSize << " reads "
                                                  << how.maxReads);
                std::string fresh;
                std::string windowed;
                const Long a = ReadLineFromRandomFile(file.fileNum(), p, LineReading{how.bufferSize, how.maxReads, &freshStatus}, fresh);
                const Long b = reader.ReadLine(p, LineReading{how.bufferSize, how.maxReads, &windowStatus}, windowed);
                ASSERT_EQ(a, b);
                ASSERT_EQ(fresh, windowed);
            }
            std::string freshBlock;
            std::string windowBlock;
            ASSERT_EQ(ReadBlockFromRandomFile(file.fileNum(), p, 8, freshBlock), reader.ReadBlock(p, 8, windowBlock));
            ASSERT_EQ(freshBlock, windowBlock);
        }
    }
    EXPECT_EQ(freshLog.logLines, windowLog.logLines);
    EXPECT_FALSE(freshLog.logLines.empty());
}

// A file smaller than one window is read whole once its end has been seen: reads
// at its end first, then backwards through it (as the passes visit the objects of
// many files), give what fresh reads give.
TEST(WindowedFileReader, SmallFileReadBackwardsFromItsEnd) {
    std::string bytes;
    for (int i = 0; bytes.size() < 20000; ++i) {
        bytes += std::to_string(i) + " 0 obj\r<< /N " + std::to_string(i * 7) + " >>\nendobj\r\n";
    }
    TempFile f(bytes);
    RawInputFile file(f.path());
    const auto length = static_cast<Long>(bytes.size());
    std::vector<Long> positions = {length - 30, length - 1, length, length + 1};
    for (Long p = length - 2; p >= 0; p -= 37) {
        positions.push_back(p);
    }
    // Through windows, and from the image of the whole file taken when it was opened.
    FileImage image;
    RawInputFile imaged(f.path(), &image);
    ASSERT_TRUE(image.holds(imaged.fileNum()));
    EXPECT_EQ(FileLengthOf(imaged.fileNum(), &image), length);
    WindowedFileReader windowReader(file.fileNum());
    WindowedFileReader imageReader(imaged.fileNum(), &image);
    for (WindowedFileReader* reader : {&windowReader, &imageReader}) {
        for (const Long p : positions) {
            SCOPED_TRACE(::testing::Message() << "position " << p << (reader == &imageReader ? " image" : " windows"));
            std::string fresh;
            std::string windowed;
            ASSERT_EQ(ReadLineFromRandomFile(file.fileNum(), p, LineReading{1000, 100, nullptr}, fresh),
                      reader->ReadLine(p, LineReading{1000, 100, nullptr}, windowed));
            ASSERT_EQ(fresh, windowed);
            std::string freshBlock;
            std::string windowBlock;
            ASSERT_EQ(ReadBlockFromRandomFile(file.fileNum(), p, 8, freshBlock), reader->ReadBlock(p, 8, windowBlock));
            ASSERT_EQ(freshBlock, windowBlock);
        }
    }
}

// The line-end search looks at eight bytes at a time: it must find the first CR or LF
// wherever it stands in a word, and stop at the end it is given.
TEST(LineReader, FindLineEndAtEveryOffset) {
    std::string text(40, 'x');
    text[3] = '\n';
    text[17] = '\r';
    text[18] = '\n';
    text[33] = '\r';
    text[21] = static_cast<char>(0x8d);  // a high byte next to them is no line end
    text[22] = static_cast<char>(0x0c);
    for (size_t from = 0; from <= text.size(); ++from) {
        for (size_t end = from; end <= text.size(); ++end) {
            size_t expected = from;
            while (expected < end && text[expected] != '\r' && text[expected] != '\n') {
                ++expected;
            }
            ASSERT_EQ(FindLineEnd(text, from, end), expected) << "from " << from << " end " << end;
        }
    }
}

// Lines read from a file's image give what fresh reads of the file give, from every
// position: lines ending within the first buffer and lines running past it, runs of line
// ends longer than a buffer, CR, LF and CR LF, and a last line without a line end.
TEST(WindowedFileReader, ImageLinesAtEveryPosition) {
    std::string bytes = "%PDF-1.4\r\n1 0 obj\r<< /N 1 >>\nendobj\r\r\n";
    bytes += std::string(40, 'a') + "\n" + std::string(20, '\r') + "x\r\n" + std::string(70, 'b') + "\r";
    bytes += std::string(35, '\n') + "tail without a line end";
    TempFile f(bytes);
    RawInputFile file(f.path());
    FileImage image;
    RawInputFile imaged(f.path(), &image);
    ASSERT_TRUE(image.holds(imaged.fileNum()));
    WindowedFileReader reader(imaged.fileNum(), &image);
    const auto length = static_cast<Long>(bytes.size());
    for (Long p = 0; p <= length + 2; ++p) {
        for (const LineReading how : {LineReading{1000, 100, nullptr}, LineReading{16, 1, nullptr},
                                      LineReading{32, 3, nullptr}, LineReading{8, 100, nullptr}}) {
            SCOPED_TRACE(::testing::Message() << "position " << p << " buffer " << how.bufferSize << " reads "
                                              << how.maxReads);
            std::string fresh = "stale";
            std::string fromImage = "stale";
            ASSERT_EQ(ReadLineFromRandomFile(file.fileNum(), p, how, fresh), reader.ReadLine(p, how, fromImage));
            ASSERT_EQ(fresh, fromImage);
        }
    }
}

// A file larger than an image holds is read from the file; an image taken of one
// file says nothing about another descriptor.
TEST(FileImage, OnlySmallFilesAndOnlyTheirOwnDescriptor) {
    TempFile large(std::string(FileImage::kMaxBytes + 1, 'x'));
    FileImage image;
    RawInputFile file(large.path(), &image);
    ASSERT_TRUE(file.isOpen());
    EXPECT_FALSE(image.holds(file.fileNum()));
    TempFile small("abc\n");
    RawInputFile smallFile(small.path(), &image);
    EXPECT_TRUE(image.holds(smallFile.fileNum()));
    EXPECT_FALSE(image.holds(file.fileNum()));
    std::string line;
    // The large file's descriptor with the small file's image: read from the large file.
    EXPECT_EQ(ReadLineFromRandomFile(file.fileNum(), 1, LineReading{4, 1, nullptr}, line, &image), kNoLineEnd);
    EXPECT_EQ(line, "xxxx");
}

// Objects of a scanned document: small dictionaries between large streams. With the
// objects' starts known, the reader's windows stop a little way into each large
// object; every line and block it gives, at the objects' starts and everywhere
// around them, in file order and backwards, is still the one a fresh read gives.
TEST(WindowedFileReader, ObjectStartsChangeNoResult) {
    std::string bytes = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::int64_t> starts;
    for (int i = 1; i <= 12; ++i) {
        starts.push_back(static_cast<std::int64_t>(bytes.size()) + 1);
        const size_t data = i % 3 == 0 ? 100 : (i % 3 == 1 ? 20000 : 90000);
        bytes += std::to_string(i) + " 0 obj\n<< /Length " + std::to_string(data) + " /Filter /DCTDecode\n";
        bytes += std::string(i == 5 ? 5000 : 10, ' ') + ">>\nstream\n";
        for (size_t k = 0; k < data; ++k) {
            bytes += static_cast<char>(k % 7 == 0 ? '\n' : 'a' + static_cast<char>(k % 23));
        }
        bytes += "\nendstream\nendobj\n";
    }
    starts.push_back(static_cast<std::int64_t>(bytes.size()) + 1);
    bytes += "xref\n0 13\n";
    TempFile f(bytes);
    RawInputFile file(f.path());
    std::vector<Long> positions;
    for (const std::int64_t s : starts) {
        for (const std::int64_t d : {-40, -1, 0, 1, 30, 4095, 4096, 4097, 5100, 17000}) {
            positions.push_back(static_cast<Long>(s + d));
        }
    }
    std::vector<Long> backwards(positions.rbegin(), positions.rend());
    for (const std::vector<Long>* order : {&positions, &backwards}) {
        WindowedFileReader reader(file.fileNum());
        reader.setObjectStarts(starts);
        for (const Long p : *order) {
            SCOPED_TRACE(::testing::Message() << "position " << p);
            std::string fresh;
            std::string windowed;
            ASSERT_EQ(ReadLineFromRandomFile(file.fileNum(), p, kPassLineReading, fresh),
                      reader.ReadLine(p, kPassLineReading, windowed));
            ASSERT_EQ(fresh, windowed);
            ASSERT_EQ(ReadBlockFromRandomFile(file.fileNum(), p, 8, fresh), reader.ReadBlock(p, 8, windowed));
            ASSERT_EQ(fresh, windowed);
        }
    }
}

TEST(WindowedFileReader, InvalidArguments) {
    WindowedFileReader none(-1);
    std::string line = "stale";
    EXPECT_EQ(none.ReadLine(1, kPassLineReading, line), kInvalidArguments);
    EXPECT_EQ(line, "");
    TempFile f("abc\n");
    RawInputFile file(f.path());
    WindowedFileReader reader(file.fileNum());
    EXPECT_EQ(reader.ReadLine(-4, kPassLineReading, line), kInvalidArguments);
    EXPECT_EQ(reader.ReadBlock(1, 0, line), kInvalidArguments);
    EXPECT_EQ(reader.ReadLine(1, kPassLineReading, line), 1);
    EXPECT_EQ(line, "abc");
}

}  // namespace
}  // namespace quirebind::reading
