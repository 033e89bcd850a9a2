// The installed backend run as the scheduler runs it (as root) for the
// fixture's unprivileged user: it must write with that user's rights only.
// Needs root and the scheduler fixture (for the user and its home); skips
// otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>

#include "platform/settings_store.h"

namespace fs = std::filesystem;

namespace {

const std::string kPdf = "%PDF-1.4\n% job of the privilege test\n%%EOF\n";
// The job's options as the scheduler passes them: nothing in them proves
// anything (every local user can read them).
const std::string kOptions = "job-uuid=urn:uuid:1 page-ranges=1";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::map<std::string, std::string> fixtureEnv() {
    std::map<std::string, std::string> values;
    const char* dir = std::getenv("QUILLORA_CUPS_DIR");
    if (dir == nullptr) return values;
    std::ifstream in(std::string(dir) + "/env");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

void chownTree(const std::string& root, uid_t uid, gid_t gid) {
    ::lchown(root.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ::lchown(entry.path().c_str(), uid, gid);
    }
}

class BackendPrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        const auto env = fixtureEnv();
        if (!env.count("QUILLORA_PRINT_USER")) GTEST_SKIP() << "no scheduler fixture";
        user = env.at("QUILLORA_PRINT_USER");
        home = env.at("QUILLORA_PRINT_HOME");
        const passwd* pw = ::getpwnam(user.c_str());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        work = home + "/privilege-test";
        fs::remove_all(work);
        fs::create_directories(work + "/mine");
        chownTree(work, uid, gid);
        // Places the user may not write: root's own folder and a shared
        // sticky folder holding root's file.
        const std::string cupsDir = std::getenv("QUILLORA_CUPS_DIR");
        rootOnly = cupsDir + "/root-only";
        fs::remove_all(rootOnly);
        fs::create_directory(rootOnly);
        ::chmod(rootOnly.c_str(), 0700);
        writeFile(rootOnly + "/secret", "root's");
        sticky = cupsDir + "/sticky";
        fs::remove_all(sticky);
        fs::create_directory(sticky);
        ::chmod(sticky.c_str(), 01777);
        writeFile(sticky + "/roots.pdf", "root's file");
        jobFile = rootOnly + "/job";  // like the spool file: only root can read it
        writeFile(jobFile, kPdf);
    }

    void TearDown() override {
        if (!work.empty()) fs::remove_all(work);
        if (!rootOnly.empty()) fs::remove_all(rootOnly);
        if (!sticky.empty()) fs::remove_all(sticky);
    }

    // The user's settings: OutputFile, and the job the user's Formetta
    // approved (none when empty).
    void setOutputFile(const std::optional<std::string>& path, const std::string& approvedJob) {
        const std::string folder = platform::userSettingsFolder(home, "");
        fs::remove_all(folder);
        if (path) {
            auto store = platform::openSettingsStoreAt(folder);
            ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "OutputFile", *path));
            ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "BypassSaveAs", "1"));
        }
        auto store = platform::openSettingsStoreAt(folder);
        if (!approvedJob.empty()) {
            ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "ApprovedJob", approvedJob));
        }
        chownTree(home + "/.config", uid, gid);
    }

    // Runs the backend as the scheduler would; stdin from stdinFile (or
    // /dev/null). Returns its exit code, -1 when it did not exit normally.
    int runBackend(const std::vector<std::string>& args, const std::string& stdinFile = "",
                   const std::string& stderrFile = "") {
        std::vector<std::string> argv{"QuilloraPDF"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY);
            ::dup2(in, 0);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            if (!stderrFile.empty()) {
                const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(err, 2);
            }
            ::umask(077);
            std::vector<char*> raw;
            for (auto& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(QUILLORA_BACKEND_PATH, raw.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string user, home, work, rootOnly, sticky, jobFile;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(BackendPrivilegeTest, WritesTheJobAsTheUserIntoTheirOutputFile) {
    const std::string out = work + "/mine/WS1-3.PDF";
    setOutputFile(out, "12");
    // The job file is readable by root only, like the scheduler's spool file.
    ASSERT_EQ(runBackend({"12", user, "Consent", "1", kOptions, jobFile}), 0);
    EXPECT_EQ(readFile(out), kPdf);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_gid, gid);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(BackendPrivilegeTest, ReadsTheJobFromStandardInputWithoutAFileArgument) {
    const std::string out = work + "/mine/stdin.pdf";
    setOutputFile(out, "13");
    ASSERT_EQ(runBackend({"13", user, "Consent", "1", kOptions}, jobFile), 0);
    EXPECT_EQ(readFile(out), kPdf);
}

TEST_F(BackendPrivilegeTest, WithoutOutputFileWritesIntoTheUsersQuilloraPdfFolder) {
    setOutputFile(std::nullopt, "14");
    fs::remove_all(home + "/QuilloraPDF");
    ASSERT_EQ(runBackend({"14", user, "../Consent form.pdf", "1", kOptions, jobFile}), 0);
    const std::string out = home + "/QuilloraPDF/_Consent form.pdf";
    EXPECT_EQ(readFile(out), kPdf);
    struct stat info {};
    ASSERT_EQ(::stat((home + "/QuilloraPDF").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    fs::remove_all(home + "/QuilloraPDF");
}

TEST_F(BackendPrivilegeTest, RefusesPathsTheUserMayNotWrite) {
    struct Case {
        const char* name;
        std::string outputFile;
        std::string untouched;  // a file that must keep its content
        std::string content;
    };
    const Case cases[] = {
        {"root's folder", rootOnly + "/new.pdf", rootOnly + "/secret", "root's"},
        {"over root's file", rootOnly + "/secret", rootOnly + "/secret", "root's"},
        {"root's file in a shared folder", sticky + "/roots.pdf", sticky + "/roots.pdf",
         "root's file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOutputFile(c.outputFile, "15");
        EXPECT_EQ(runBackend({"15", user, "Consent", "1", kOptions, jobFile}), 1);
        EXPECT_EQ(readFile(c.untouched), c.content);
        EXPECT_FALSE(fs::exists(rootOnly + "/new.pdf"));
    }
    // Nothing was left behind in the shared folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(sticky), fs::directory_iterator()), 1);
}

TEST_F(BackendPrivilegeTest, ALinkInTheUsersFolderIsReplacedNotFollowed) {
    const std::string out = work + "/mine/link.pdf";
    fs::create_symlink(rootOnly + "/secret", out);
    ::lchown(out.c_str(), uid, gid);
    setOutputFile(out, "16");
    ASSERT_EQ(runBackend({"16", user, "Consent", "1", kOptions, jobFile}), 0);
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(readFile(out), kPdf);
    EXPECT_EQ(readFile(rootOnly + "/secret"), "root's");
}

TEST_F(BackendPrivilegeTest, RefusesJobsItCannotServeSafely) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"job of root", {"17", "root", "Consent", "1", kOptions, jobFile}},
        {"job of a system account", {"17", "daemon", "Consent", "1", kOptions, jobFile}},
        {"unknown user", {"18", "no-such-user-quillora", "Consent", "1", kOptions, jobFile}},
        {"missing job file", {"19", user, "Consent", "1", kOptions, work + "/none"}},
        {"too few arguments", {"20", user, "Consent"}},
    };
    setOutputFile(work + "/mine/refused.pdf", "19");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runBackend(c.args), 1);
    }
    EXPECT_FALSE(fs::exists(work + "/mine/refused.pdf"));
}

// Any local user can send a job in another user's name: only the job that
// the user's own Formetta approved in the user's store is written, only once,
// and the backend records which file it wrote.
TEST_F(BackendPrivilegeTest, WritesOnlyTheJobTheUsersFormettaApproved) {
    const std::string out = work + "/mine/WS1-5.PDF";
    struct Case {
        const char* name;
        std::string approved;
        std::string options;
    };
    const Case forged[] = {
        {"another job approved", "20", kOptions},
        {"nothing approved", "", kOptions},
        {"an old token option", "", "quillora-job-token=t0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : forged) {
        SCOPED_TRACE(c.name);
        setOutputFile(out, c.approved);
        EXPECT_EQ(runBackend({"21", user, "Consent", "1", c.options, jobFile}), 1);
        EXPECT_FALSE(fs::exists(out));
    }
    // The approved job: written, its number and file recorded, the approval
    // used up.
    setOutputFile(out, "22");
    ASSERT_EQ(runBackend({"22", user, "Consent", "1", kOptions, jobFile}), 0);
    EXPECT_EQ(readFile(out), kPdf);
    auto store = platform::openSettingsStoreAt(platform::userSettingsFolder(home, ""));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "WrittenJob"), "22");
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "WrittenFile"),
              std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "ApprovedJob"), std::nullopt);
    fs::remove(out);
    // The same job once more (restarted in the queue) is refused.
    EXPECT_EQ(runBackend({"22", user, "Consent", "1", kOptions, jobFile}), 1);
    EXPECT_FALSE(fs::exists(out));
}

// Two users on one workstation name save into one shared folder: the
// backend, as the job's user, may rename over any name in a folder the user
// can write, but never replaces a file that is not the user's own.
TEST_F(BackendPrivilegeTest, NeverReplacesAnotherUsersFileInAFolderTheUserCanWrite) {
    const std::string out = work + "/mine/WS1-4.PDF";
    writeFile(out, "%PDF-1.4\n% the colleague's form\n");  // root's, in the user's folder
    setOutputFile(out, "25");
    EXPECT_EQ(runBackend({"25", user, "Consent", "1", kOptions, jobFile}), 1);
    EXPECT_EQ(readFile(out), "%PDF-1.4\n% the colleague's form\n");
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(work + "/mine"), fs::directory_iterator()), 1);
}

// The scheduler reads the backend's standard error as control lines.
TEST_F(BackendPrivilegeTest, TheUsersTextsCannotWriteControlLines) {
    setOutputFile(work + "/mine/x\nSTATE: +media-empty-error\nATTR: printer-info=forged", "24");
    const std::string log = rootOnly + "/stderr";
    runBackend({"24", user, "Consent", "1", kOptions, jobFile}, "", log);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("INFO: Writing "), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.rfind("STATE:", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("ATTR:", 0), std::string::npos) << line;
    }
}

TEST_F(BackendPrivilegeTest, IsInstalledRootOwnedForRootOnly) {
    // Mode 0700 and owner root make the scheduler run it as root, which it
    // needs to become each job's user. The fixture's scheduler has a backend
    // folder of its own.
    const auto env = fixtureEnv();
    const std::string installed = env.count("QUILLORA_CUPS_BACKEND")
                                      ? env.at("QUILLORA_CUPS_BACKEND")
                                      : "/usr/lib/cups/backend/quillorapdf";
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0) << installed;
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(BackendPrivilegeTest, WithoutArgumentsListsItsDevice) {
    EXPECT_EQ(runBackend({}), 0);
}

}  // namespace
