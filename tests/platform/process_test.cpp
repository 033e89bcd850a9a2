#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool processExists(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

TEST(SplitCommandLine, QuotingRules) {
    struct Row {
        const char* name;
        const char* line;
        std::vector<std::string> tokens;
    };
    const Row rows[] = {
        {"plain words", "reader file.pdf", {"reader", "file.pdf"}},
        {"quoted paths with blanks", "\"/opt/my reader/bin\" \"/tmp/a b.pdf\"", {"/opt/my reader/bin", "/tmp/a b.pdf"}},
        {"runs of blanks", "  a   b  ", {"a", "b"}},
        {"empty quotes are a token", "a \"\" b", {"a", "", "b"}},
        {"quote inside a token joins", "ab\"c d\"e", {"abc de"}},
        {"backslash is ordinary", "C:\\x\\y.exe \\q", {"C:\\x\\y.exe", "\\q"}},
        {"empty line", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::splitCommandLine(row.line), row.tokens);
    }
}

TEST(LaunchProgram, StartsAndWaitReapsTheProgram) {
    platform::ProcessRecord p;
    ASSERT_TRUE(platform::LaunchProgram("\"/bin/sh\" -c \"exit 3\"", p, false));
    const long pid = p.processId;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(p.threadId, pid);
    bool cancel = false;
    platform::WaitForProgramEnd(p, cancel, [] {});
    EXPECT_FALSE(processExists(pid));
    EXPECT_EQ(p.processId, -1);
}

TEST(LaunchProgram, SeparateArgumentsAreNeverReparsed) {
    char tmpl[] = "/tmp/qb-launch-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string marker = dir + "/a\" \"b";  // a file name holding quotes and a blank
    platform::ProcessRecord p;
    ASSERT_TRUE(platform::LaunchProgram(std::vector<std::string>{"touch", marker}, p, false));
    bool cancel = false;
    platform::WaitForProgramEnd(p, cancel, [] {});
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
    unlink(marker.c_str());
    rmdir(dir.c_str());
}

TEST(LaunchProgram, MissingProgramIsReportedAndEmptyLineRefused) {
    platform::ProcessRecord p;
    EXPECT_FALSE(platform::LaunchProgram("\"/nonexistent/reader\" \"x.pdf\"", p, false));
    EXPECT_FALSE(platform::LaunchProgram("", p, false));
    EXPECT_FALSE(platform::LaunchProgram("\"\" x", p, false));
    EXPECT_EQ(p.processId, -1);
}

TEST(WaitForProgramEnd, KeepsRunningTheCallersEventsUntilTheProgramEnds) {
    platform::ProcessRecord p;
    ASSERT_TRUE(platform::LaunchProgram("sh -c \"sleep 0.3\"", p, false));
    int pumps = 0;
    bool cancel = false;
    platform::WaitForProgramEnd(p, cancel, [&] { ++pumps; });
    EXPECT_GT(pumps, 1);
}

TEST(WaitForProgramEnd, CancelRaisedByAnEventClosesTheProgram) {
    platform::ProcessRecord p;
    ASSERT_TRUE(platform::LaunchProgram("sleep 60", p, false));
    const long pid = p.processId;
    bool cancel = false;
    int pumps = 0;
    // The third round of events "clicks" Close display window.
    platform::WaitForProgramEnd(p, cancel, [&] {
        if (++pumps == 3) {
            cancel = true;
        }
    });
    EXPECT_GE(pumps, 3);
    EXPECT_FALSE(processExists(pid)) << "the reader was asked to close and reaped";
}

TEST(WaitForProgramEnd, ReturnsAtOnceForAProgramThatHasEnded) {
    platform::ProcessRecord p;
    ASSERT_TRUE(platform::LaunchProgram("true", p, false));
    // Block until it has ended, without reaping it, so the first look sees the end.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(p.processId), &info, WEXITED | WNOWAIT), 0);
    int pumps = 0;
    bool cancel = false;
    platform::WaitForProgramEnd(p, cancel, [&] { ++pumps; });
    EXPECT_EQ(pumps, 0);
}

}  // namespace
