// The compatibility reader's module: found in the build tree by the programs of
// the build tree, refused with a reason (never loaded) when it is missing, not a
// regular file, writable by others, of another version or no such module; and a
// merge that needs a missing module refuses the input with that reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "quirebind/merge/compat_module.h"
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#include "headless_merge.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

class CompatModuleTest : public ::testing::Test {
protected:
    void TearDown() override { SetCompatModulePath(""); }
    test::TempDir dir{"compat-module"};
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    std::string copyOfModule(const std::string& name, mode_t mode) const {
        test::WriteFile(path(name), test::ReadFile(CompatModulePath()));
        EXPECT_EQ(::chmod(path(name).c_str(), mode), 0);
        return path(name);
    }
};

TEST_F(CompatModuleTest, TheBuildTreesModuleIsFoundAndLoads) {
    const std::string where = CompatModulePath();
    EXPECT_TRUE(where.ends_with("/quirebind/compat/quirebind-compat.so")) << where;
    const CompatModule module = LoadCompatModule(where);
    ASSERT_NE(module.api, nullptr) << module.problem;
    EXPECT_EQ(module.api->version, QB_COMPAT_API_VERSION);
    // A copy that only its owner may change loads as well.
    EXPECT_NE(LoadCompatModule(copyOfModule("copy.so", 0644)).api, nullptr);
}

TEST_F(CompatModuleTest, ModulesThatMustNotBeLoadedAreRefusedWithAReason) {
    test::WriteFile(path("text.so"), "not a shared object\n");
    ASSERT_EQ(::chmod(path("text.so").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(CompatModulePath().c_str(), path("link.so").c_str()), 0);
    ASSERT_EQ(::mkdir(path("folder.so").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("open").c_str(), 0700), 0);
    const std::string inOpenFolder = copyOfModule("open/module.so", 0644);
    // A folder of this user's inside the open one, reached through a link: the
    // link's target looks safe, the folder above it is not.
    ASSERT_EQ(::mkdir(path("open/sub").c_str(), 0755), 0);
    copyOfModule("open/sub/module.so", 0644);
    ASSERT_EQ(::symlink(path("open/sub").c_str(), path("via").c_str()), 0);
    ASSERT_EQ(::chmod(path("open").c_str(), 0777), 0);
    struct Row {
        const char* name;
        std::string file;
        const char* reason;
    };
    std::vector<Row> rows = {
        {"missing", path("missing.so"), "the compatibility reader is not installed (no file "},
        {"relative path", "quirebind-compat.so", "the compatibility reader cannot be used (\"quirebind-compat.so\" is "
                                                 "not an absolute path)"},
        {"group may write", copyOfModule("group.so", 0664), "may be changed by other users"},
        {"others may write", copyOfModule("others.so", 0646), "may be changed by other users"},
        {"symbolic link", path("link.so"), "cannot be opened"},
        {"folder", path("folder.so"), "is not a regular file"},
        {"in a folder others may write to", inOpenFolder, "/open may be changed by other users"},
        {"through a link into a folder below one others may write to", path("via/module.so"),
         "/open may be changed by other users"},
        {"not a shared object", path("text.so"), "cannot be loaded"},
        {"no entry point", QB_FAKE_MODULE_NO_ENTRY, "is not the compatibility reader's module"},
        {"another version", QB_FAKE_MODULE_OTHER_VERSION, "is of another version (999, this program needs "},
    };
    if (::geteuid() == 0) {
        const std::string foreign = copyOfModule("foreign.so", 0644);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        rows.push_back({"another user's file", foreign, "belongs to another user"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CompatModule module = LoadCompatModule(row.file);
        EXPECT_EQ(module.api, nullptr);
        EXPECT_NE(module.problem.find(row.reason), std::string::npos) << module.problem;
    }
}

// The file loaded is the file that was checked: a module put in its place after
// the checks (here: one of another version) is never loaded.
TEST_F(CompatModuleTest, TheCheckedFileIsLoadedEvenWhenItsNameIsReplacedInBetween) {
    const std::string module = copyOfModule("module.so", 0644);
    const std::string intruder = copyOfModule("intruder.so", 0644);
    test::WriteFile(intruder, test::ReadFile(QB_FAKE_MODULE_OTHER_VERSION));
    std::string seen;
    SetCompatModuleLoadHook([&](const std::string& checked) {
        seen = checked;
        ASSERT_EQ(::rename(intruder.c_str(), checked.c_str()), 0);
    });
    const CompatModule loaded = LoadCompatModule(module);
    SetCompatModuleLoadHook(nullptr);
    EXPECT_EQ(seen, module);
    ASSERT_NE(loaded.api, nullptr) << loaded.problem;
    EXPECT_EQ(loaded.api->version, QB_COMPAT_API_VERSION);
    // The name now stands for the other module, which is refused when it is loaded.
    EXPECT_NE(LoadCompatModule(module).problem.find("is of another version (999"), std::string::npos);
}

using RunOutcome = test::MergeOutcome;

RunOutcome merge(const std::string& first, const std::string& second, const std::string& output, bool compat) {
    return test::RunHeadlessMerge(first, second, output, compat);
}

TEST_F(CompatModuleTest, AMergeThatNeedsAMissingModuleRefusesTheInputWithTheReason) {
    SetCompatModulePath(path("missing.so"));
    const std::string alpha = test::Fixture("alpha.pdf");
    const std::string refused = std::string(QB_READING_FIXTURES) + "/xref-stream.pdf";
    const std::string notInstalled = "the compatibility reader is not installed (no file " + path("missing.so") + ")";

    const RunOutcome first = merge(refused, alpha, path("out.pdf"), true);
    EXPECT_FALSE(first.written);
    EXPECT_NE(first.reasons.find("; " + notInstalled), std::string::npos) << first.reasons;
    EXPECT_FALSE(test::Exists(path("out.pdf")));

    // The second document is dropped as without the option: the first is written alone.
    const RunOutcome second = merge(alpha, refused, path("out.pdf"), true);
    EXPECT_TRUE(second.written) << second.reasons;
    EXPECT_TRUE(second.secondDropped);
    EXPECT_NE(second.reasons.find(notInstalled), std::string::npos) << second.reasons;
    EXPECT_EQ(test::PageTexts(path("out.pdf")), "Alpha page one|Alpha page two|");

    // Off: the refusal gives no hint of a reader that is not there.
    const RunOutcome off = merge(refused, alpha, path("off.pdf"), false);
    EXPECT_FALSE(off.written);
    EXPECT_EQ(off.reasons.find("compatibility reader"), std::string::npos) << off.reasons;

    // The input test of the file choosers and the directory merge says why in the log.
    HeadlessMergeWindow window;
    EXPECT_FALSE(IsAcceptableInput(refused, &window.status(), true));
    EXPECT_TRUE(IsAcceptableInput(alpha, &window.status(), true));
    std::string log;
    for (const auto& line : window.logLines()) {
        log += line + "\n";
    }
    EXPECT_NE(log.find(notInstalled), std::string::npos) << log;

    // Once it is back, the same merge goes through.
    SetCompatModulePath("");
    EXPECT_TRUE(merge(refused, alpha, path("out.pdf"), true).written);
}

// A document checked for the merge that follows is read once; a file that changed
// in between is read again, so the merge takes what the file holds then.
TEST_F(CompatModuleTest, AFileChangedAfterItsCheckIsReadAgainForTheMerge) {
    const std::string alpha = test::Fixture("alpha.pdf");
    const std::string fileA = std::string(QB_READING_FIXTURES) + "/xref-stream.pdf";
    const std::string fileB = test::Fixture("gamma.pdf");
    ASSERT_NE(test::PageTexts(fileA), test::PageTexts(fileB));
    struct Row {
        const char* name;
        bool replace;  // by a new file under the same name (else rewritten in place)
        bool change;
    };
    const Row rows[] = {
        {"unchanged", false, false},
        {"replaced by another file", true, true},
        {"rewritten in place", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = path("input.pdf");
        test::WriteFile(input, test::ReadFile(fileA));
        ASSERT_TRUE(CompatCheckDocument(input, true).ok);
        if (row.change && row.replace) {
            test::WriteFile(path("new.pdf"), test::ReadFile(fileB));
            ASSERT_EQ(::rename(path("new.pdf").c_str(), input.c_str()), 0);
        } else if (row.change) {
            test::WriteFile(input, test::ReadFile(fileB));
        }
        const int fd = ::open(path("out.pdf").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        compat::MergeRequest request;
        request.first = input;
        request.second = alpha;
        request.outputFd = fd;
        const compat::MergeResult result = CompatMergeDocuments(request);
        ::close(fd);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(test::PageTexts(path("out.pdf")), test::PageTexts(row.change ? fileB : fileA) + test::PageTexts(alpha));
    }
}

}  // namespace
}  // namespace quirebind::merge
