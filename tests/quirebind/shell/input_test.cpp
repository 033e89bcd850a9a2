// The command line, drops and the directory-merge entry, with real merges.
#include <unistd.h>

#include "main_window_test_fixture.h"

namespace {

using shelltest::MainWindowFixture;
using shelltest::pageTexts;

class InputTest : public MainWindowFixture {
protected:
    // a.pdf (A, 1 page) and b.pdf (B, 2 pages) in dir/in.
    void twoDocuments() {
        pdf("in/a.pdf", "A");
        pdf("in/b.pdf", "B", 2);
    }
    std::string in() const { return dir.str() + "/in"; }
    std::string out() const { return dir.str() + "/out.pdf"; }
};

TEST_F(InputTest, CommandLineOutputAndDirectoryMergesAndEnds) {
    twoDocuments();
    load(out() + "|" + in());
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_TRUE(view.fileRequests.empty()) << "no dialog";
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(pageTexts(out()), (std::vector<std::string>{"A page 1", "B page 1", "B page 2"}));
    EXPECT_EQ(stored("MergeCurDir"), std::optional<std::string>(in() + "/"));
    EXPECT_TRUE(logContains("[Quirebind-Form_Activate]=> Command line: " + out() + "|" + in()));
    EXPECT_TRUE(logContains("[Quirebind-MenuPdfMergeDir_Click]"));
}

TEST_F(InputTest, CommandLineWithoutOutputAsksForIt) {
    twoDocuments();
    view.fileAnswers = {out()};
    load("|" + in());
    ASSERT_EQ(view.fileRequests.size(), 1u);
    EXPECT_EQ(view.fileRequests[0].title, "Quirebind: Choose the OUTPUT FILE");
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(pageTexts(out()).size(), 3u);

    SetUp();  // the dialog cancelled: nothing merged, the program still ends
    view = shelltest::FakeView();
    fs::remove(out());
    load("|" + in());
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.exitCode, 1);
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(InputTest, OnlyTheFirstBarSplitsAndAMissingDirectoryIsReportedWithExitOne) {
    twoDocuments();
    const std::string a = dir.str() + "/a-result.pdf";
    // The directory is "in|c", which does not exist: the program says so and
    // ends with the status of an output that was not made.
    load(a + "|" + in() + "|c");
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.exitCode, 1);
    EXPECT_EQ(model->commandLineOutputValue(), a);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "The directory\r\n\"" + in() + "|c\"\r\n does not exist: nothing was merged.");
    EXPECT_TRUE(view.fileRequests.empty());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(model->flags().dirMergeRunning);
}

TEST_F(InputTest, RelativeCommandLinePathsAreReadFromTheStartingDirectory) {
    twoDocuments();
    const std::string before = fs::current_path().string();
    fs::current_path(dir.path());
    load("rel-out.pdf|in");
    fs::current_path(before);
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_EQ(pageTexts(dir.path() / "rel-out.pdf").size(), 3u);
}

TEST_F(InputTest, MenuEntryOnAFreshInstallationMergesTheCurrentDirectory) {
    twoDocuments();
    load();
    const std::string before = fs::current_path().string();
    fs::current_path(in());
    view.fileAnswers = {out()};
    model->MenuPdfMergeDir_Click();
    fs::current_path(before);
    EXPECT_EQ(pageTexts(out()).size(), 3u);
}

TEST_F(InputTest, StoredDirectoryThatVanishedIsReplacedByTheCurrentOne) {
    load();
    storeSetting("MergeCurDir", dir.str() + "/vanished/");
    view.fileAnswers = {""};
    model->MenuPdfMergeDir_Click();
    EXPECT_EQ(stored("MergeCurDir"), std::optional<std::string>(fs::current_path().string() + "/"));
}

TEST_F(InputTest, DroppedFiles) {
    load();
    const std::string a = pdf("a.pdf", "A");
    const std::string b = pdf("b.pdf", "B");
    const std::string c2 = pdf("c.pdf", "C");
    const std::string text = dir.str() + "/t.pdf";
    shelltest::writeText(text, "text\n");
    struct Row {
        const char* name;
        std::array<std::string, 3> before;
        int label;  // 0..2
        bool onFileName;
        std::vector<std::string> dropped;
        bool fileList;
        std::array<std::string, 3> after;
        bool refused = false;  // a box says why the file was refused
    };
    const Row rows[] = {
        {"pdf on the first slot", {"", "", ""}, 0, true, {a}, true, {a, "", ""}},
        {"two files change nothing", {a, "", ""}, 1, true, {b, c2}, true, {a, "", ""}},
        {"no file list changes nothing", {a, "", ""}, 1, false, {b}, false, {a, "", ""}},
        {"pdf on the second slot without a first fills the first", {"", "", ""}, 1, false, {b}, true, {b, "", ""}},
        {"pdf on the second slot", {a, "", ""}, 1, false, {b}, true, {a, b, ""}},
        {"text on the first slot moves the second up", {a, b, ""}, 0, false, {text}, true, {b, "", ""}, true},
        {"text on the second slot empties it", {a, b, ""}, 1, true, {text}, true, {a, "", ""}, true},
        {"output without a first input changes nothing", {"", "", ""}, 2, true, {c2}, true, {"", "", ""}},
        {"output with a first input", {a, "", ""}, 2, false, {c2}, true, {a, "", c2}},
        {"a file that vanished is ignored", {a, "", ""}, 0, true, {dir.str() + "/gone.pdf"}, true, {a, "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int s = 1; s <= 3; ++s) {
            slot(s) = row.before[static_cast<size_t>(s - 1)];
        }
        model->RefreshControls();
        view.messages.clear();
        const int effect = row.onFileName ? model->txtFileName_OLEDragDrop(row.label, row.fileList, row.dropped)
                                          : model->txtDoing_OLEDragDrop(row.label, row.fileList, row.dropped);
        EXPECT_EQ(effect, 0);
        for (int s = 1; s <= 3; ++s) {
            EXPECT_EQ(slot(s), row.after[static_cast<size_t>(s - 1)]) << "slot " << s;
        }
        if (row.refused) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, "\"" + text +
                                                 "\"\r\n is not a suitable PDF document for this program\r\n\r\n"
                                                 "the first line does not begin with \"%PDF-\"");
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
    }
    EXPECT_TRUE(logContains("[Quirebind-ProcessOLEDragDrop]=>Index: 2 * file name: <" + c2 + ">"));
}

TEST_F(InputTest, DragOverAcceptsFileListsAsCopyOnly) {
    load();
    EXPECT_EQ(model->txtDoing_OLEDragOver(2, true, 7), 1);
    EXPECT_EQ(model->dropIndex, 2);
    EXPECT_EQ(model->txtFileName_OLEDragOver(1, false, 7), 0);
    EXPECT_EQ(model->txtFileName_OLEDragOver(0, true, 2), 0);
    model->flags().mergeRunning = true;
    EXPECT_EQ(model->txtFileName_OLEDragOver(0, true, 1), 0) << "nothing is dropped into a running merge";
    model->flags().mergeRunning = false;
}

TEST_F(InputTest, DroppedDirectoryIsStoredSortedAndMerged) {
    twoDocuments();
    load();
    view.sortAnswer = -1;
    view.fileAnswers = {out()};
    model->txtDoing_OLEDragDrop(1, true, {in()});
    EXPECT_EQ(view.sortDialogs, 1);
    EXPECT_EQ(stored("MergeCurDir"), std::optional<std::string>(in() + "/"));
    EXPECT_EQ(stored("MenuSort"), std::optional<std::string>("-1"));
    EXPECT_EQ(pageTexts(out()), (std::vector<std::string>{"B page 1", "B page 2", "A page 1"}));
    EXPECT_TRUE(logContains("[Quirebind-ProcessOLEDragDrop]=>Index: 1 * directory name: <" + in() +
                            "> has been stored for later use"));
    EXPECT_FALSE(model->flags().dirMergeRunning);
    EXPECT_TRUE(c().menusEnabled);
}

}  // namespace
