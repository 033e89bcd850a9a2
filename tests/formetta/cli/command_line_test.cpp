// The shell command lines, the one-line messages and the safe output files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formetta/cli/command_line.h"
#include "formetta/cli/output_file.h"
#include "formetta/cli/shell_user_interface.h"

namespace formetta::cli {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, ReadsEachModeAndRefusesWrongUsage) {
    struct Accepted {
        std::vector<std::string> args;
        Mode mode;
        std::string form, patient, output, list, dir, merge;
    };
    const Accepted accepted[] = {
        {{"--help"}, Mode::Help, "", "", "", "", "", ""},
        {{"--version"}, Mode::Version, "", "", "", "", "", ""},
        {{"--output", "o.pdf", "f.pdf", "1001"}, Mode::Output, "f.pdf", "1001", "o.pdf", "", "", ""},
        {{"--output=o.pdf", "f.pdf", "1001"}, Mode::Output, "f.pdf", "1001", "o.pdf", "", "", ""},
        // A path that starts with "--" after "--".
        {{"--output", "o.pdf", "--", "--f.pdf", "1001"}, Mode::Output, "--f.pdf", "1001", "o.pdf", "", "", ""},
        {{"--batch", "f.pdf", "--patients", "-", "--output-dir", "d"}, Mode::Batch, "f.pdf", "", "", "-", "d", ""},
        {{"--batch", "f.pdf", "--patients", "l", "--output-dir", "d", "--merge", "all.pdf"}, Mode::Batch, "f.pdf", "", "", "l", "d", "all.pdf"},
        {{"--check", "f.pdf"}, Mode::Check, "f.pdf", "", "", "", "", ""},
        {{"--check", "f.pdf", "--patient", "7"}, Mode::Check, "f.pdf", "7", "", "", "", ""},
    };
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(c.args.front() + " ... (" + std::to_string(c.args.size()) + " arguments)");
        ASSERT_TRUE(isShellCommandLine(c.args));
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.command.mode, c.mode);
        EXPECT_EQ(parsed.command.form, c.form);
        EXPECT_EQ(parsed.command.patient, c.patient);
        EXPECT_EQ(parsed.command.output, c.output);
        EXPECT_EQ(parsed.command.patientList, c.list);
        EXPECT_EQ(parsed.command.outputDir, c.dir);
        EXPECT_EQ(parsed.command.merge, c.merge);
    }
    struct Refused {
        std::vector<std::string> args;
        std::string error;
    };
    const Refused refused[] = {
        {{"--output", "o.pdf", "f.pdf"}, "--output OUT.pdf needs FORM and PATIENT"},
        {{"--output", "o.pdf", "f.pdf", "1", "2"}, "--output OUT.pdf needs FORM and PATIENT"},
        {{"--output"}, "--output needs a value"},
        {{"--output="}, "--output needs a value"},
        {{"--batch", "f.pdf", "--output-dir", "d"}, "--batch needs --patients LIST"},
        {{"--batch", "f.pdf", "--patients", "l"}, "--batch needs --output-dir DIR"},
        {{"--batch", "f.pdf", "--patients", "l", "--output-dir", "d", "x"}, "unexpected argument x"},
        {{"--check", "f.pdf", "--merge", "a.pdf"}, "--merge does not go with this command"},
        {{"--output", "o.pdf", "f.pdf", "1", "--patient", "2"}, "--patient does not go with this command"},
        {{"--patient", "2"}, "choose --output, --batch or --check"},
        {{"--check", "a.pdf", "--check", "b.pdf"}, "--check is given twice"},
        {{"--print"}, "unknown option --print"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(parseCommandLine(c.args).error, c.error);
    }
    // The window's own command line is left to the window.
    EXPECT_FALSE(isShellCommandLine({"/forms/f.pdf", "1001"}));
    EXPECT_FALSE(isShellCommandLine({}));
}

TEST(CommandLine, MessagesAreOneLineWithControlCharactersEscaped) {
    EXPECT_EQ(escapedLine("Error Details\r\nRetry?"), "Error Details\\r\\nRetry?");
    EXPECT_EQ(escapedLine(std::string("a\tb\x1b[2Jc\\d\x7f", 12)), "a\\tb\\x1b[2Jc\\\\d\\x7f\\x00");
    EXPECT_EQ(escapedLine("Amélie"), "Amélie");
}

class OutputFileTest : public ::testing::Test {
protected:
    OutputFileTest() {
        char pattern[] = "/tmp/formetta-out-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~OutputFileTest() override { fs::remove_all(dir); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    // Nothing but the named entries is left in the folder (no temporary file).
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

TEST_F(OutputFileTest, NewFileIsPrivateAndAnOldOneKeepsItsMode) {
    const std::string out = dir + "/out.pdf";
    ASSERT_EQ(writeOutputFile(out, "first"), "");
    EXPECT_EQ(read(out), "first");
    EXPECT_EQ(modeOf(out), 0600u);

    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    ASSERT_EQ(writeOutputFile(out, "second"), "");
    EXPECT_EQ(read(out), "second");
    EXPECT_EQ(modeOf(out), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});
}

TEST_F(OutputFileTest, NeverWritesThroughALinkOrIntoSomethingElse) {
    const std::string target = dir + "/target";
    std::ofstream(target) << "precious";
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link.pdf").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.pdf").c_str(), 0700), 0);
    struct Case {
        std::string name;
        std::string why;
    };
    for (const Case& c : {Case{"link.pdf", "is a symbolic link"}, Case{"folder.pdf", "is not a file"},
                          Case{"../x", "not a file name"}}) {
        OutputFolder folder;
        ASSERT_EQ(folder.open(dir, false), "");
        const std::string failed = folder.write(c.name, "new");
        EXPECT_NE(failed.find(c.why), std::string::npos) << failed;
    }
    EXPECT_EQ(read(target), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder.pdf", "link.pdf", "target"}));
    // A folder that is missing is not made for a single output.
    EXPECT_NE(writeOutputFile(dir + "/missing/out.pdf", "x"), "");
}

TEST_F(OutputFileTest, ReadsOnlyTheUsersOwnFiles) {
    OutputFolder folder;
    ASSERT_EQ(folder.open(dir + "/made", true), "");
    EXPECT_EQ(modeOf(dir + "/made"), 0700u);
    ASSERT_EQ(folder.write("a.pdf", "bytes"), "");
    std::string bytes;
    EXPECT_EQ(folder.read("a.pdf", bytes), "");
    EXPECT_EQ(bytes, "bytes");
    ASSERT_EQ(::symlink((dir + "/made/a.pdf").c_str(), (dir + "/made/b.pdf").c_str()), 0);
    EXPECT_NE(folder.read("b.pdf", bytes), "");
    EXPECT_TRUE(folder.isSameFile("a.pdf", dir + "/made/a.pdf"));
}

// A run ended by Ctrl-C or a kill while it writes leaves no temporary file
// (a part of a patient's document) behind: a child writes one file over and
// over, and is interrupted in the middle of that.
TEST_F(OutputFileTest, AnInterruptedWriteLeavesNoTemporaryFile) {
    const std::string bytes(256 * 1024, 'x');
    // Each round stops the child at another moment; most of a round's time is
    // spent while the temporary file exists.
    for (int round = 0; round < 12; ++round) {
        const int signal = round % 2 == 0 ? SIGINT : SIGTERM;
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFolder folder;
            if (!folder.open(dir, false).empty()) ::_exit(3);
            for (;;)
                if (!folder.write("form.pdf", bytes, false).empty()) ::_exit(4);
        }
        // Let it get going, until the file has been written at least once.
        for (int i = 0; i < 2000 && !fs::exists(dir + "/form.pdf"); ++i) ::usleep(1000);
        ::usleep(static_cast<useconds_t>(5000 + 1700 * round));
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename(), "form.pdf");
        EXPECT_EQ(fs::file_size(dir + "/form.pdf"), bytes.size());
        fs::remove(dir + "/form.pdf");
    }
}

}  // namespace
}  // namespace formetta::cli
