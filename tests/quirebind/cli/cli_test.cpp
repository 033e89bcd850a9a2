// quirebind-merge as a user runs it: stdout holds the three status labels, stderr
// the messages and one plain reason per refusal, the exit code says whether the
// output was written.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string fixture(const std::string& name) { return std::string(QB_MERGE_FIXTURES) + "/" + name; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qb-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    struct Result {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    Result run(const std::string& arguments) {
        const std::string command = std::string(QB_MERGE_TOOL) + " " + arguments + " >" + quote(dir + "/stdout") +
                                    " 2>" + quote(dir + "/stderr");
        const int status = std::system(command.c_str());
        Result result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(dir + "/stdout");
        result.err = readFile(dir + "/stderr");
        return result;
    }

    std::string dir;
};

const char* const kUsage =
    "usage: quirebind-merge [--compat] FIRST.pdf [SECOND.pdf] OUTPUT.pdf   (merges the inputs into OUTPUT; --help "
    "shows this)\n";

TEST_F(CliTest, WrongUsageExitsWithTwo) {
    struct Row {
        const char* name;
        std::string arguments;
    };
    const Row rows[] = {
        {"no arguments", ""},
        {"one file", "a.pdf"},
        {"four files", "a.pdf b.pdf c.pdf d.pdf"},
        {"unknown option", "--fast a.pdf b.pdf"},
        {"empty name", "a.pdf '' c.pdf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run(row.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, kUsage);
        EXPECT_EQ(result.out, "");
    }
    const auto help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind(kUsage, 0), 0U) << help.out;
    EXPECT_NE(help.out.find("3 the second document was refused and the output was written from the first\n"
                            "document alone"),
              std::string::npos)
        << help.out;
    const auto version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("quirebind-merge ", 0), 0U) << version.out;
    EXPECT_EQ(version.out.find_first_of("0123456789"), std::string("quirebind-merge ").size()) << version.out;
    EXPECT_EQ(version.err, "");
}

// An output whose folder cannot take it is a matter of the folder: the hint
// about the compatibility reader belongs to inputs only.
TEST_F(CliTest, AnOutputThatCannotBeCreatedGetsNoReaderHint) {
    const auto result = run(quote(fixture("alpha.pdf")) + " " + quote(fixture("beta.pdf")) + " " +
                            quote(dir + "/no-such-folder/out.pdf"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot create a file in"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("compatibility reader"), std::string::npos) << result.err;
}

TEST_F(CliTest, WrittenOutputExitsWithZeroAndPrintsTheLabels) {
    const std::string out = dir + "/merged.pdf";
    const auto result = run(quote(fixture("alpha.pdf")) + " " + quote(fixture("beta.pdf")) + " " + quote(out));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string expected =
        "[txtDoing(0)]\n"
        "Parsing file #1: " + fixture("alpha.pdf") + "\r\n"
        "Pass #1 (getting general document structure):    \r\n"
        "+0-9   -> OK\r\n"
        "Pass #2 (getting description of the objects):\r\n"
        "+9(9)   -> OK\n"
        "[txtDoing(1)]\n"
        "Parsing file #2: " + fixture("beta.pdf") + "\r\n"
        "Pass #1 (getting general document structure):    \r\n"
        "+7-7+0-14   -> OK\r\n"
        "Pass #2 (getting description of the objects):\r\n"
        "+14(24)   -> OK\n"
        "[txtDoing(2)]\n"
        "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length of "
        "2  objects has been found\r\n"
        "Pass #2 for output file: compute new object numbers   -> OK\r\n"
        "Pass #3 of building output file: paste catalogs of pages together   -> OK\r\n"
        "Pass #4 of building output file: Write the output file   -> OK\r\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(readFile(out).substr(0, 9), "%PDF-1.6\r");
}

TEST_F(CliTest, FailuresExitWithOneAndSayWhy) {
    struct Row {
        const char* name;
        std::string arguments;
        std::string stderrStart;
    };
    const std::string out = dir + "/merged.pdf";
    const Row rows[] = {
        {"refused first input", quote(fixture("xref-stream.pdf")) + " " + quote(out),
         fixture("xref-stream.pdf") + ": refused: "},
        {"output is an input", quote(fixture("alpha.pdf")) + " " + quote(fixture("alpha.pdf")),
         "The output file is also an input file!\r\nThis operation cannot be done.\n"},
        {"failed pass", quote(fixture("no-info.pdf")) + " " + quote(out), out + ": not written: "},
        {"encrypted input", quote(fixture("alpha.pdf")) + " " + quote(fixture("encrypted.pdf")) + " " + quote(out),
         fixture("encrypted.pdf") + ": refused: encrypted document"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run(row.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind(row.stderrStart, 0), 0U) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_EQ(result.out.rfind("[txtDoing(0)]\n", 0), 0U);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A file name with a line break (or another control character) in it is printed
// escaped, as the log writes it: it can never make a line of its own that a
// script reading the output would take for the tool's.
TEST_F(CliTest, ControlCharactersInNamesAreEscapedOnBothStreams) {
    const std::string forged = "\nquirebind-merge: forged.pdf: written\r\nforged";
    const std::string escaped = "\\nquirebind-merge: forged.pdf: written\\r\\nforged";
    const std::string bad = dir + "/in" + forged + ".pdf";
    const std::string good = fixture("alpha.pdf");
    const std::string out = dir + "/out" + forged + ".pdf";
    const std::string outInMissingFolder = dir + "/missing" + forged + "/out.pdf";
    ASSERT_TRUE(std::filesystem::copy_file(fixture("beta.pdf"), bad));
    struct Row {
        const char* name;
        std::string arguments;
        int exitCode;
        std::string expectedOnStderr;
    };
    const Row rows[] = {
        {"missing first input", quote(bad + ".missing") + " " + quote(dir + "/o.pdf"), 1,
         dir + "/in" + escaped + ".pdf.missing: refused: "},
        {"refused second input", quote(good) + " " + quote(dir + "/x" + forged) + " " + quote(out), 3,
         dir + "/out" + escaped + ".pdf: written from the first document alone\n"},
        {"written, both names in the labels", quote(bad) + " " + quote(good) + " " + quote(out), 0, ""},
        {"output in a missing folder", quote(good) + " " + quote(outInMissingFolder), 1,
         "Could not open output file: " + dir + "/missing" + escaped + "/out.pdf\n"},
        {"escape character", quote(good) + " " + quote(dir + "/\x1b[2J.pdf") + " " + quote(dir + "/o.pdf"), 3,
         dir + "/\\x1b[2J.pdf: refused: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.expectedOnStderr), std::string::npos) << result.err;
        for (const std::string* stream : {&result.out, &result.err}) {
            EXPECT_EQ(stream->find("\nquirebind-merge: forged"), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("\nforged"), std::string::npos) << *stream;
            EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
        }
    }
    // The labels name the inputs escaped.
    const auto written = run(quote(bad) + " " + quote(good) + " " + quote(out));
    EXPECT_NE(written.out.find("Parsing file #1: " + dir + "/in" + escaped + ".pdf\r\n"), std::string::npos)
        << written.out;
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(CliTest, RefusedSecondInputWritesTheFirstAloneAndExitsWithThree) {
    const std::string out = dir + "/merged.pdf";
    for (const std::string& second : {fixture("not-a-pdf.pdf"), fixture("xref-stream.pdf"), dir + "/missing.pdf"}) {
        SCOPED_TRACE(second);
        std::filesystem::remove(out);
        const auto result = run(quote(fixture("alpha.pdf")) + " " + quote(second) + " " + quote(out));
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err.rfind(second + ": refused: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find(out + ": written from the first document alone\n"), std::string::npos)
            << result.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    // The first document alone, asked for: exit 0.
    EXPECT_EQ(run(quote(fixture("alpha.pdf")) + " " + quote(out)).exitCode, 0);
}

}  // namespace
