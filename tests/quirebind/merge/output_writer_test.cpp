// The writer's byte layout, its stream copy and its 16-bit line counter, on tables
// filled by hand (no reading pass involved).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quirebind/merge/output_file.h"
#include "quirebind/merge/output_writer.h"
#include "quirebind/reading/merge_status.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

using reading::ObjectKind;

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::TempDir("writer");
        outPath_ = dir_.path() + "/out.pdf";
        output_.attach(::open(outPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(output_.isOpen());
        tables_.sHeader1[3] = "%PDF-1.4\r";
        tables_.sHeader2[3] = "%\xe2\xe3\xcf\xd3\r\n";
    }

    // An input file whose stream data starts at offset 10: 2500 bytes "0123456789..."
    // followed by 5 bytes that must not be copied.
    int makeInput(std::string& data) {
        data.clear();
        for (int i = 0; i < 2500; ++i) {
            data += static_cast<char>('0' + i % 10);
        }
        test::WriteFile(dir_.path() + "/in.pdf", "0123456789" + data + "TAIL!");
        input_ = ::open((dir_.path() + "/in.pdf").c_str(), O_RDONLY | O_CLOEXEC);
        return input_;
    }

    void addObject(reading::Long index, ObjectKind kind, const std::vector<std::string>& lines) {
        auto& record = tables_.objects.at(static_cast<size_t>(index));
        record.lObjNum = index;
        record.lGen = 0;
        record.sXrefType = "n";
        record.lKind = kind;
        record.lFirstLine = tables_.lNumObjLines;
        for (const auto& line : lines) {
            record.lLastLine = tables_.AppendObjLine(line);
        }
    }

    std::string written() {
        output_.close();
        return test::ReadFile(outPath_);
    }

    ~WriterTest() override {
        if (input_ >= 0) {
            ::close(input_);
        }
    }

    test::TempDir dir_{"unused"};
    std::string outPath_;
    OutputFile output_;
    reading::DocumentTables tables_;
    reading::HeadlessPort port_;
    reading::MergeStatus status_{port_};
    int input_ = -1;
};

TEST_F(WriterTest, WritesHeaderObjectsStreamXrefTrailerAndEof) {
    std::string data;
    tables_.iFileNum[1] = makeInput(data);
    tables_.lTotalObjects = 4;
    tables_.objects.resize(4);
    tables_.objects[0].lOffset = 0;
    tables_.objects[0].lGen = 65535;
    tables_.objects[0].sXrefType = "f";
    addObject(1, ObjectKind::Plain, {"1 0 obj\r", "<< /Type /Catalog >>  \r"});
    addObject(2, ObjectKind::Stream, {"2 0 obj\r", "<< /Length 2500 >>\n"});
    tables_.objects[2].lStreamStart = 10;
    tables_.objects[2].lStreamLength = 2500;
    tables_.objects[3].lKind = ObjectKind::Listed;  // listed but never described: a free entry

    OutputWriter writer(tables_, status_, output_);
    const std::string trailer = "trailer\r\n<< /Size 4\r/Root 1 0 R\r/Info 1 0 R\r>>\r\nstartxref\r\n";
    const reading::Long length = writer.WriteOutputFile(trailer);

    const std::string expected = std::string("%PDF-1.4\r%\xe2\xe3\xcf\xd3\r\n") +  // 0..15
                                 "1 0 obj\r<< /Type /Catalog >>\rendobj\r\n" +          // 16..52
                                 "2 0 obj\r<< /Length 2500 >>\rstream\n" + data +       // 53..
                                 "endstream\r\nendobj\r\n" +                             // ..2605
                                 "xref\r\n0 4\r\n"
                                 "0000000000 65535 f\r\n"
                                 "0000000016 00000 n\r\n"
                                 "0000000053 00000 n\r\n"
                                 "0000000000 65535 f\r\n" +
                                 trailer + "2606\r\n%%EOF\r\n";
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(length, static_cast<reading::Long>(expected.size()));
    EXPECT_EQ(status_.doing(2), "Pass #4 of building output file: Write the output file");
    EXPECT_EQ(tables_.objects[3].sXrefType, "f");
    EXPECT_EQ(tables_.objects[3].lGen, 65535);
}

// A file many times larger than the pieces in which the writer hands its text to
// the output file, with streams between the objects and a cross-reference table
// of many pieces too: every byte lands where the layout puts it.
TEST_F(WriterTest, ManyObjectsKeepTheLayoutAcrossPieces) {
    std::string data;
    tables_.iFileNum[1] = makeInput(data);
    const reading::Long count = 1500;
    tables_.lTotalObjects = count;
    tables_.objects.resize(static_cast<size_t>(count));
    tables_.objects[0].lOffset = 0;
    tables_.objects[0].lGen = 65535;
    tables_.objects[0].sXrefType = "f";
    std::string expected = std::string("%PDF-1.4\r%\xe2\xe3\xcf\xd3\r\n");
    std::vector<reading::Long> offsets(static_cast<size_t>(count), 0);
    for (reading::Long i = 1; i < count; ++i) {
        const std::string header = std::to_string(i) + " 0 obj";
        if (i % 7 == 0) {
            tables_.objects[static_cast<size_t>(i)].lKind = ObjectKind::None;  // free
            continue;
        }
        offsets[static_cast<size_t>(i)] = static_cast<reading::Long>(expected.size());
        if (i % 5 == 0) {
            const reading::Long start = 10 + i % 100;
            const reading::Long length = i % 3 == 0 ? 0 : 40 + i % 50;
            addObject(i, ObjectKind::Stream, {header + "\r", "<< /Length " + std::to_string(length) + " >>\n"});
            tables_.objects[static_cast<size_t>(i)].lStreamStart = start;
            tables_.objects[static_cast<size_t>(i)].lStreamLength = length;
            expected += header + "\r<< /Length " + std::to_string(length) + " >>\rstream\n" +
                        data.substr(static_cast<size_t>(start - 10), static_cast<size_t>(length)) +
                        "endstream\r\nendobj\r\n";
        } else {
            // Lines with trailing blanks, with their CR, and with none at all.
            const std::string body = "  << /N [" + std::to_string(i) + " 0 R] /S (" + std::string(static_cast<size_t>(i % 40), 'x') + ") >>";
            addObject(i, ObjectKind::Plain, {header + (i % 2 == 0 ? " \r\n" : ""), body + (i % 3 == 0 ? "\r" : "  \r")});
            expected += header + "\r" + body + "\rendobj\r\n";
        }
    }
    // One entry keeps a longer type as it was read: 21 bytes amid the 20-byte ones.
    tables_.objects[300].sXrefType = "nx";
    const std::string xrefStart = std::to_string(expected.size());
    expected += "xref\r\n0 " + std::to_string(count) + "\r\n";
    for (reading::Long i = 0; i < count; ++i) {
        const bool free = i == 0 || i % 7 == 0;
        expected += XrefEntry(offsets[static_cast<size_t>(i)], free ? 65535 : 0, free ? "f" : i == 300 ? "nx" : "n");
    }
    const std::string trailer = "trailer\r\n<< /Size 1500\r/Root 1 0 R\r>>\r\nstartxref\r\n";
    expected += trailer + xrefStart + "\r\n%%EOF\r\n";

    OutputWriter writer(tables_, status_, output_);
    const reading::Long length = writer.WriteOutputFile(trailer);
    const std::string out = written();
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);  // (the texts are too long to print)
    EXPECT_EQ(length, static_cast<reading::Long>(expected.size()));
    EXPECT_EQ(tables_.objects[14].sXrefType, "f");
    EXPECT_EQ(tables_.objects[15].lOffset, offsets[15]);
}

TEST(XrefEntryTest, PadsAndCutsToTwentyBytes) {
    struct Row {
        const char* name;
        reading::Long offset;
        reading::Long gen;
        const char* type;
        const char* expected;
    };
    const Row rows[] = {
        {"in use", 1234, 0, "n", "0000001234 00000 n\r\n"},
        {"free head", 0, 65535, "f", "0000000000 65535 f\r\n"},
        {"largest offset", 2147483646, 7, "n", "2147483646 00007 n\r\n"},
        {"generation beyond five digits keeps its last five", 16, 123456, "n", "0000000016 23456 n\r\n"},
        {"every digit place", 1234567890, 12345, "n", "1234567890 12345 n\r\n"},
        {"an odd number of digits", 123456789, 123, "n", "0123456789 00123 n\r\n"},
        {"a type of two characters, as it was read", 16, 0, "nn", "0000000016 00000 nn\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XrefEntry(row.offset, row.gen, row.type), row.expected);
    }
}

TEST_F(WriterTest, CopiesStreamDataThroughKernelOrMemory) {
    std::string data;
    const int input = makeInput(data);
    // A stream too large for the read window: copied by the kernel.
    std::string large;
    for (int i = 0; i < 70000; ++i) {
        large += static_cast<char>('a' + i % 26);
    }
    test::WriteFile(outPath_ + ".large", "0123456789" + large + "TAIL!");
    const int largeInput = ::open((outPath_ + ".large").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(largeInput, 0);
    struct Row {
        const char* name;
        bool kernelCopy;
        int input;
        reading::Long start;
        reading::Long length;
        std::string expected;  // what lands at position 4
    };
    const Row rows[] = {
        {"empty stream", true, input, 10, 0, "stream\nendstream\r\n"},
        {"2500 bytes through the read window", true, input, 10, 2500, "stream\n" + data + "endstream\r\n"},
        {"again from the window, further on", true, input, 1005, 7, "stream\n5678901endstream\r\n"},
        {"another input at the same offset", true, largeInput, 1005, 7, "stream\n" + large.substr(995, 7) +
                                                                            "endstream\r\n"},
        {"70000 bytes in the kernel", true, largeInput, 10, 70000, "stream\n" + large + "endstream\r\n"},
        {"2500 bytes in pieces of 1000", false, input, 10, 2500, "stream\n" + data + "endstream\r\n"},
        {"from the middle", false, input, 1005, 7, "stream\n5678901endstream\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        output_.setKernelCopy(row.kernelCopy);
        OutputWriter writer(tables_, status_, output_);
        ASSERT_EQ(::ftruncate(output_.fd(), 0), 0);
        const reading::Long end = writer.CopyStreamData(row.input, row.start, row.length, 4);
        output_.flush();
        EXPECT_EQ(end, 4 + static_cast<reading::Long>(row.expected.size()));
        EXPECT_EQ(test::ReadFile(outPath_).substr(4), row.expected);
    }
    ::close(largeInput);
}

TEST_F(WriterTest, StreamCopyFailsWhenInputEndsEarlyOrIsMissing) {
    std::string data;
    const int input = makeInput(data);
    OutputWriter writer(tables_, status_, output_);
    EXPECT_LT(writer.CopyStreamData(input, 10, 2506, 0), 1);  // 2505 bytes follow offset 10
    EXPECT_LT(writer.CopyStreamData(input, 10, 5000, 0), 1);
    EXPECT_EQ(writer.CopyStreamData(-1, 10, 10, 0), -1);
}

// With the input's image (the whole file read when it was opened), small streams
// come from memory with the bytes the file has, and a stream that runs past the
// image's end fails as one that runs past the file's end.
TEST_F(WriterTest, StreamDataFromTheInputsImage) {
    std::string data;
    const int input = makeInput(data);
    const std::string image = "0123456789" + data + "TAIL!";
    struct Row {
        const char* name;
        reading::Long start;
        reading::Long length;
        bool ok;
    };
    const Row rows[] = {
        {"whole stream", 10, 2500, true},
        {"up to the last byte", 10, 2505, true},
        {"empty", 2515, 0, true},
        {"one byte past the end", 10, 2506, false},
        {"starting past the end", 2516, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        output_.useInputImage(input, image);
        OutputWriter writer(tables_, status_, output_);
        ASSERT_EQ(::ftruncate(output_.fd(), 0), 0);
        const reading::Long end = writer.CopyStreamData(input, row.start, row.length, 0);
        output_.flush();
        if (row.ok) {
            const std::string expected = "stream\n" + image.substr(static_cast<size_t>(row.start),
                                                                    static_cast<size_t>(row.length)) + "endstream\r\n";
            EXPECT_EQ(end, static_cast<reading::Long>(expected.size()));
            EXPECT_EQ(test::ReadFile(outPath_), expected);
        } else {
            EXPECT_LT(end, 1);
        }
    }
}

// The object lines are stepped with a 16-bit counter: an object whose last line
// index reaches 32767 is not written, and the writer fails.
TEST_F(WriterTest, LineCounterLimit) {
    struct Row {
        const char* name;
        reading::Long firstLine;
        bool written;
    };
    const Row rows[] = {
        {"last line 32766", 32765, true},
        {"last line 32767", 32766, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reading::DocumentTables tables;
        tables.sHeader1[3] = "%PDF-1.4\r";
        tables.sHeader2[3] = "%abcd\r\n";
        tables.sObjLines.assign(32768, "[1]\r");
        tables.sObjLines[static_cast<size_t>(row.firstLine)] = "1 0 obj\r";
        tables.lNumObjLines = 32768;
        tables.lTotalObjects = 2;
        tables.objects.resize(2);
        tables.objects[0].sXrefType = "f";
        tables.objects[0].lOffset = 0;
        tables.objects[0].lGen = 65535;
        tables.objects[1].lKind = ObjectKind::Plain;
        tables.objects[1].lGen = 0;
        tables.objects[1].sXrefType = "n";
        tables.objects[1].lFirstLine = row.firstLine;
        tables.objects[1].lLastLine = row.firstLine + 1;
        ASSERT_EQ(::ftruncate(output_.fd(), 0), 0);
        OutputWriter writer(tables, status_, output_);
        const reading::Long length = writer.WriteOutputFile("trailer\r\n<< >>\r\nstartxref\r\n");
        EXPECT_EQ(length >= 0, row.written);
    }
    ASSERT_FALSE(status_.refusals().empty());
    EXPECT_NE(status_.refusals().back().text.find("16-bit line counter"), std::string::npos);
}

TEST_F(WriterTest, StreamWithoutLengthFailsInsteadOfDroppingItsData) {
    std::string data;
    tables_.iFileNum[1] = makeInput(data);
    tables_.lTotalObjects = 2;
    tables_.objects.resize(2);
    tables_.objects[0].sXrefType = "f";
    addObject(1, ObjectKind::Stream, {"1 0 obj\r", "<< /Filter /FlateDecode >>\n"});
    tables_.objects[1].lStreamStart = 10;
    OutputWriter writer(tables_, status_, output_);
    EXPECT_EQ(writer.WriteOutputFile("trailer\r\n"), -1);
    ASSERT_FALSE(status_.refusals().empty());
    EXPECT_EQ(status_.refusals().back().text, "stream object 1 has no usable /Length");
}

}  // namespace
}  // namespace quirebind::merge
