// The names of the saved results of this user's runs in the shared data
// folder: what a killed run left is removed by the next start, what a run
// still going holds is not, and two runs never share a name.
#include "formetta/startup/result_names.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "formetta/startup/startup.h"
#include "tests/formetta/startup/temp_folder.h"

namespace formetta::startup {
namespace {

class ResultNamesTest : public ::testing::Test {
protected:
    ResultNamesTest() {
        data = root.path() + "Data/";
        locks = root.path() + "home/.config/quillora/running";
        std::filesystem::create_directory(data);
    }
    testing::TempFolder root;
    std::string data;
    std::string locks;
};

// A Formetta of the same user is killed after its save (its filled form
// still under WS1-N.PDF); another one is still running with its own saved
// result. The next start removes the first and keeps the second, and takes
// neither name.
TEST_F(ResultNamesTest, TheNextStartRemovesWhatAKilledRunLeftAndKeepsARunningOnes) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::string killedName(256, '\0');
    const pid_t killed = ::fork();
    if (killed == 0) {
        ResultNames names(locks);
        const std::string name = names.claim(data, "WS1", 6);
        root.write("Data/" + name.substr(data.size()), "%PDF-1.4\n% filled, never put in place\n");
        (void)!::write(ready[1], name.data(), name.size());
        ::pause();
        ::_exit(0);
    }
    const ssize_t n = ::read(ready[0], killedName.data(), killedName.size());
    ASSERT_GT(n, 0);
    killedName.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(killedName, data + "WS1-6.PDF");

    ResultNames running(locks);
    const std::string runningName = running.claim(data, "WS1", 6);
    EXPECT_EQ(runningName, data + "WS1-7.PDF");  // WS1-6 is held
    root.write("Data/WS1-7.PDF", "%PDF-1.4\n% saved, the window still open\n");
    EXPECT_TRUE(std::filesystem::exists(killedName));  // its run is still going

    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    root.write("Data/WS2-6.PDF", "another workstation's");
    root.write("Data/WS1-6.PDF.txt", "not a result");

    ResultNames next(locks);
    const std::string nextName = next.claim(data, "WS1", 7);
    EXPECT_EQ(next.removed(), std::vector<std::string>{killedName});
    EXPECT_FALSE(std::filesystem::exists(killedName));
    EXPECT_EQ(root.read("Data/WS1-7.PDF"), "%PDF-1.4\n% saved, the window still open\n");
    EXPECT_TRUE(std::filesystem::exists(data + "WS2-6.PDF"));
    EXPECT_TRUE(std::filesystem::exists(data + "WS1-6.PDF.txt"));
    EXPECT_NE(nextName, runningName);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A name taken by something that is not this user's own is never claimed;
// when it is taken after the start, Save asks for another.
TEST_F(ResultNamesTest, ANameTakenBySomebodyElseIsPassedOver) {
    std::filesystem::create_symlink(root.path() + "elsewhere", data + "WS1-3.PDF");
    ResultNames names(locks);
    EXPECT_EQ(names.claim(data, "WS1", 3), data + "WS1-4.PDF");
    std::filesystem::create_symlink(root.path() + "elsewhere", data + "WS1-4.PDF");
    const auto other = names.claimAnother();
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(*other, data + "WS1-3.PDF");
    EXPECT_NE(*other, data + "WS1-4.PDF");
    // The lock files stay in the user's private folder.
    struct stat info {};
    ASSERT_EQ(::stat(locks.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700U);
}

}  // namespace
}  // namespace formetta::startup
