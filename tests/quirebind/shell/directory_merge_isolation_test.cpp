// The directory merge on a machine shared with other local users: intermediate
// files out of their reach, an existing output kept until the new one is
// complete, pipes refused without blocking, names that cannot forge log lines, an
// interrupted merge that removes its files, and the exit status of a merge ordered
// on the command line.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "main_window_test_fixture.h"
#include "quirebind/shell/headless_view.h"
#include "quirebind/shell/interrupt.h"
#include "quirebind/shell/unattended_run.h"

namespace {

using shelltest::MainWindowFixture;
using shelltest::pageTexts;

// "nobody": a second local user that every Debian system has.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Runs `act` in a child process as the other local user and returns its exit
// status; -1 when the test does not run as root (it cannot become anyone else).
int asOtherUser(const std::function<int()>& act) {
    if (::geteuid() != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(100);
        }
        ::_exit(act());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class IsolationTest : public MainWindowFixture {
protected:
    std::string in() const { return dir.str() + "/in/"; }
    std::string out() const { return dir.str() + "/out.pdf"; }
    void fiveDocuments() {
        for (int i = 0; i < 5; ++i) {
            pdf("in/f" + std::to_string(i) + ".pdf", "f" + std::to_string(i));
        }
    }
    std::vector<std::string> fivePages() const {
        return {"f0 page 1", "f1 page 1", "f2 page 1", "f3 page 1", "f4 page 1"};
    }
};

TEST_F(IsolationTest, IntermediateFilesAreOutOfOtherUsersReach) {
    // The temporary directory is shared (like /tmp): anyone may create files in it.
    ASSERT_EQ(::chmod(tmp.str().c_str(), 01777), 0);
    const std::string planted = pdf("planted.pdf", "attacker");
    fs::copy_file(planted, tmp.slash() + "Pdf000001.TMP");
    fiveDocuments();
    storeSetting("MergeTmpDir", tmp.slash());

    std::vector<std::string> problems;
    int otherUserResult = -2;
    view.onPump = [&] {
        for (const auto& entry : fs::directory_iterator(tmp.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "Pdf000001.TMP") {
                continue;
            }
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            if (!S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0700 || st.st_uid != ::geteuid()) {
                problems.push_back(name + " is not a private folder");
                continue;
            }
            if (otherUserResult == -2 && !fs::is_empty(entry.path())) {
                const std::string folder = entry.path().string();
                std::vector<std::string> files;
                for (const auto& f : fs::directory_iterator(entry.path())) {
                    files.push_back(f.path().string());
                }
                // The other user can neither look into the folder, nor put a file
                // there, nor read what is in it.
                otherUserResult = asOtherUser([&folder, &files] {
                    if (::opendir(folder.c_str()) != nullptr) {
                        return 1;
                    }
                    if (::open((folder + "/Pdf-planted.TMP").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0) {
                        return 2;
                    }
                    for (const std::string& f : files) {
                        if (::open(f.c_str(), O_RDONLY) >= 0) {
                            return 3;
                        }
                    }
                    return 0;
                });
            }
        }
    };
    load(out() + "|" + in());
    view.onPump = nullptr;

    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_NE(otherUserResult, -2) << "intermediate files were seen";
    if (otherUserResult != -1) {
        EXPECT_EQ(otherUserResult, 0) << "the other user reached the merge's folder";
    }
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_EQ(pageTexts(out()), fivePages());
    // Only the other user's file is left; it was neither merged nor removed.
    EXPECT_EQ(shelltest::filesStartingWith(tmp.path(), ""), std::vector<std::string>{"Pdf000001.TMP"});
}

TEST_F(IsolationTest, AnExistingOutputIsKeptUntilTheNewOneIsComplete) {
    struct Row {
        const char* name;
        bool failing;   // an encrypted document makes a pair fail
        bool symlink;   // the output is a symbolic link to the old file
        std::vector<std::string> pages;  // of the output afterwards
        int exitCode;
    };
    const std::vector<std::string> merged{"a page 1", "b page 1", "d page 1"};
    const Row rows[] = {
        {"a failed merge leaves the old output", true, false, {"old page 1", "old page 2"}, 1},
        {"a failed merge leaves a link's target", true, true, {"old page 1", "old page 2"}, 1},
        {"a good merge replaces the link, not its target", false, true, merged, 0},
        {"a good merge replaces the output and keeps its mode", false, false, merged, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "in");
        fs::remove(out());
        pdf("in/a.pdf", "a");
        pdf("in/b.pdf", "b");
        pdf("in/d.pdf", "d");
        if (row.failing) {
            fs::copy_file(std::string(QUILLORA_MERGE_FIXTURES) + "/encrypted.pdf", in() + "c.pdf");
        }
        const std::string old = pdf("old.pdf", "old", 2);
        ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
        const std::string oldBytes = contents(old);
        if (row.symlink) {
            fs::create_symlink(old, out());
        } else {
            fs::copy_file(old, out());
            ASSERT_EQ(::chmod(out().c_str(), 0640), 0);
        }
        storeSetting("MergeTmpDir", tmp.slash());
        SetUp();
        view = shelltest::FakeView();
        load(out() + "|" + in());
        EXPECT_EQ(view.exitCode, row.exitCode);
        EXPECT_EQ(pageTexts(out()), row.pages);
        EXPECT_EQ(contents(old), oldBytes) << "the link's target or the old file was touched";
        struct stat st {};
        ASSERT_EQ(::stat(out().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640U);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        EXPECT_TRUE(shelltest::filesStartingWith(dir.path(), ".quirebind-").empty()) << "no half-written file left";
    }
}

TEST_F(IsolationTest, AnOutputThisUserMayNotWriteIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // The merge runs as the other user; the output is that user's own read-only file.
    pdf("in/a.pdf", "a");
    pdf("in/b.pdf", "b");
    fs::create_directories(dir.path() / "outdir");
    const std::string output = dir.str() + "/outdir/out.pdf";
    pdf("outdir/out.pdf", "kept");
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(in().c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir.str() + "/outdir").c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chown(output.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
    const std::string before = contents(output);
    const int result = asOtherUser([this, &output] {
        load(output + "|" + in());
        if (view.exitCode != 1) {
            return 1;
        }
        return logContains("is not a writable file: it is left as it is") ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(contents(output), before);
}

TEST_F(IsolationTest, PipesAreRefusedWithoutBlocking) {
    pdf("in/a.pdf", "a");
    pdf("in/b.pdf", "b");
    ASSERT_EQ(::mkfifo((in() + "pipe.pdf").c_str(), 0600), 0);
    storeSetting("MergeTmpDir", tmp.slash());
    load(out() + "|" + in());
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_EQ(pageTexts(out()), (std::vector<std::string>{"a page 1", "b page 1"}));
    EXPECT_TRUE(logContains("pipe.pdf\"  is not a regular file"));

    // As an input of the two-document merge, a pipe is refused too.
    SetUp();
    view = shelltest::FakeView();
    load();
    slot(1) = in() + "pipe.pdf";
    slot(3) = dir.str() + "/two.pdf";
    model->cmdOK_Click();
    EXPECT_TRUE(slot(1).empty());
    EXPECT_FALSE(fs::exists(dir.str() + "/two.pdf"));
}

TEST_F(IsolationTest, NamesCannotForgeLogLines) {
    pdf("in/a.pdf", "a");
    pdf("in/b\n[Quirebind-MergeDirectory]=> Kill \"x\"\r\t\x1b.pdf", "b");
    pdf("in/c.pdf", "c");
    storeSetting("MergeTmpDir", tmp.slash());
    load(out() + "|" + in());
    EXPECT_EQ(pageTexts(out()), (std::vector<std::string>{"a page 1", "b page 1", "c page 1"}));
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find_first_of("\n\r\t\x1b"), std::string::npos) << line;
    }
    EXPECT_TRUE(logContains("b\\n[Quirebind-MergeDirectory]=> Kill \"x\"\\r\\t\\x1b.pdf"));
}

TEST_F(IsolationTest, AnInterruptedMergeRemovesItsFiles) {
    fiveDocuments();
    storeSetting("MergeTmpDir", tmp.slash());
    load();
    storeSetting("MergeCurDir", in());
    view.fileAnswers = {out()};
    quirebind::shell::InstallInterruptHandlers();
    bool raised = false;
    view.onPump = [this, &raised] {
        if (!raised && logContains("iNumFilesToMerge: 3")) {
            raised = true;
            std::raise(SIGTERM);
        }
    };
    model->MenuPdfMergeDir_Click();
    const int noted = quirebind::shell::PendingInterrupt();
    quirebind::shell::ClearInterrupt();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
    }
    EXPECT_EQ(noted, SIGTERM);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_TRUE(logContains("]=> Kill \""));
}

// Without a display the log lines reach the error stream in blocks; a merge that a
// signal stops writes every line, in order, before the program ends by that signal.
TEST_F(IsolationTest, AnInterruptedUnattendedMergeWritesItsWholeLogBeforeEnding) {
    fiveDocuments();
    fs::create_directories(dir.path() / "config");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::setenv("XDG_CONFIG_HOME", (dir.str() + "/config").c_str(), 1);
        ::setenv("TMPDIR", tmp.str().c_str(), 1);
        quirebind::shell::InstallInterruptHandlers();
        std::raise(SIGTERM);  // noted: the merge stops at its first check
        quirebind::shell::RunWithoutDisplay(out() + "|" + in(), std::cerr);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            said.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << said;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(said.rfind("[Quirebind-Form_Activate]=> Command line: " + out() + "|" + in() + "\n", 0), 0u) << said;
    const std::string end = "[Quirebind-MergeDirectory]=>Merge of documents cancelled\n"
                            "quirebind: Merge of documents cancelled\n";
    ASSERT_GE(said.size(), end.size());
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The blocks keep the order of everything the view writes: log lines, message
// boxes and the outcome, and a line longer than a block.
TEST(HeadlessView, LogLinesKeepTheirOrderWithTheViewsOtherTexts) {
    std::ostringstream err;
    std::string expected;
    {
        quirebind::shell::HeadlessView view(err);
        const std::string longLine(quirebind::shell::HeadlessView::kLogBlockSize + 10, 'L');
        for (int i = 0; i < 400; ++i) {
            const std::string line = i == 150 ? longLine : "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '.');
            view.logLine(line);
            expected += line + "\n";
            if (i == 7 || i == 390) {
                view.messageBox("box\r\n" + std::to_string(i), "Quirebind", quirebind::merge::MessageIcon::Exclamation,
                                false);
                expected += "Quirebind: box\n" + std::to_string(i) + "\n";
                EXPECT_EQ(err.str(), expected) << "the lines before a box are written before it";
            }
        }
        view.mergeOutcome("done");
        expected += "quirebind: done\n";
        EXPECT_EQ(err.str(), expected);
        view.logLine("after the outcome");
        expected += "after the outcome\n";
        view.flushLog();
        EXPECT_EQ(err.str(), expected);
        view.logLine("left to the end");
        expected += "left to the end\n";
    }
    EXPECT_EQ(err.str(), expected) << "the view writes what is left when it goes";
}

TEST_F(IsolationTest, ExitStatusOfACommandLineMerge) {
    struct Row {
        const char* name;
        std::string commandLine;
        std::string dialogAnswer;
        bool failing;
        int exitCode;
    };
    const Row rows[] = {
        {"output named on the command line", out() + "|" + in(), "", false, 0},
        {"output chosen in the save dialog", "|" + in(), out(), false, 0},
        {"dialog cancelled", "|" + in(), "", false, 1},
        {"failed merge with an older output in place", out() + "|" + in(), "", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "in");
        fs::remove(out());
        pdf("in/a.pdf", "a");
        pdf("in/b.pdf", "b");
        if (row.failing) {
            fs::copy_file(std::string(QUILLORA_MERGE_FIXTURES) + "/encrypted.pdf", in() + "c.pdf");
            pdf("out.pdf", "older");
        }
        storeSetting("MergeTmpDir", tmp.slash());
        SetUp();
        view = shelltest::FakeView();
        view.fileAnswers = {row.dialogAnswer};
        load(row.commandLine);
        ASSERT_TRUE(view.ended);
        EXPECT_EQ(view.exitCode, row.exitCode);
    }
}

}  // namespace
