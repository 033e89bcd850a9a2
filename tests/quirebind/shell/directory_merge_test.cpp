// The directory merge: ordering, pairwise levels through temporary files, logs.
#include "quirebind/merge/directory_merge.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "quirebind/shell/headless_view.h"

#include "main_window_test_fixture.h"

namespace {

using quirebind::merge::PrefixWithFileDate;
using quirebind::merge::QuickSortNames;
using shelltest::MainWindowFixture;
using shelltest::pageTexts;

TEST(QuickSortNames, BinaryOrderOfTable) {
    quirebind::reading::HeadlessPort port;
    quirebind::reading::MergeStatus status(port);
    struct Row {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> sorted;
    };
    const Row rows[] = {
        {"upper case before lower case", {"a.pdf", "B.pdf", "c.pdf", "A.pdf"}, {"A.pdf", "B.pdf", "a.pdf", "c.pdf"}},
        {"already sorted", {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}},
        {"reversed with duplicates", {"e", "d", "d", "b", "a", "a"}, {"a", "a", "b", "d", "d", "e"}},
        {"bytes above 127 after ASCII", {"\xC3\xA9", "z", "Z"}, {"Z", "z", "\xC3\xA9"}},
        {"one", {"x"}, {"x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> names = row.in;
        QuickSortNames(names, 0, static_cast<int>(names.size()) - 1, status);
        EXPECT_EQ(names, row.sorted);
    }
}

TEST(QuickSortNames, CancelStopsTheSort) {
    quirebind::reading::HeadlessPort port;
    quirebind::reading::MergeStatus status(port);
    status.abortRequested = true;
    std::vector<std::string> names{"b", "a"};
    QuickSortNames(names, 0, 1, status);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
}

void setModified(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(PrefixWithFileDate, KeyOfLocalTimeOrBlanks) {
    shelltest::TempDir dir;
    const std::string f = dir.str() + "/f.pdf";
    shelltest::writeText(f, "x");
    setModified(f, 2021, 3, 4, 5, 6, 7);
    EXPECT_EQ(PrefixWithFileDate(f, 16), "20210304050607  " + f);
    EXPECT_EQ(PrefixWithFileDate(f, 10), "2021030405" + f);
    EXPECT_EQ(PrefixWithFileDate(dir.str() + "/missing", 16), std::string(16, ' ') + dir.str() + "/missing");
}

class DirectoryMergeTest : public MainWindowFixture {
protected:
    std::string in() const { return dir.str() + "/in/"; }
    std::string out() const { return dir.str() + "/out.pdf"; }
    void mergeWithSort(int16_t sort) {
        storeSetting("MenuSort", std::to_string(sort));
        storeSetting("MergeTmpDir", tmp.slash());
        load(out() + "|" + in());
        ASSERT_TRUE(view.ended);
    }
};

TEST_F(DirectoryMergeTest, CompatibilityOptionTakesTheDocumentsTheStandardReaderRefuses) {
    pdf("in/a.pdf", "a");
    pdf("in/b.pdf", "b");
    pdf("in/c.pdf", "c", 2);
    // b with cross-reference and object streams, which only the compatibility reader reads.
    ASSERT_EQ(std::system(("qpdf --object-streams=generate --replace-input '" + in() + "b.pdf'").c_str()), 0);
    for (const char* setting : {"0", "1"}) {
        SCOPED_TRACE(setting);
        SetUp();
        view = shelltest::FakeView();
        storeSetting("CompatReader", setting);
        mergeWithSort(1);
        const std::vector<std::string> expected =
            setting == std::string("1") ? std::vector<std::string>{"a page 1", "b page 1", "c page 1", "c page 2"}
                                        : std::vector<std::string>{"a page 1", "c page 1", "c page 2"};
        EXPECT_EQ(pageTexts(out()), expected);
    }
}

TEST_F(DirectoryMergeTest, SortOrders) {
    struct Row {
        const char* name;
        int16_t sort;
        std::vector<std::string> pages;
    };
    const Row rows[] = {
        {"by name, binary", 1, {"B page 1", "C page 1", "a page 1"}},
        {"by name reversed", -1, {"a page 1", "C page 1", "B page 1"}},
        {"by date, ties by path", 2, {"B page 1", "C page 1", "a page 1"}},
        {"by date reversed", -2, {"a page 1", "C page 1", "B page 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "in");
        pdf("in/a.pdf", "a");
        pdf("in/B.pdf", "B");
        pdf("in/C.pdf", "C");
        setModified(in() + "a.pdf", 2021, 3, 4, 5, 6, 7);
        setModified(in() + "B.pdf", 2020, 12, 31, 23, 59, 59);
        setModified(in() + "C.pdf", 2020, 12, 31, 23, 59, 59);
        SetUp();
        view = shelltest::FakeView();
        mergeWithSort(row.sort);
        EXPECT_EQ(pageTexts(out()), row.pages);
    }
}

TEST_F(DirectoryMergeTest, PairwiseLevels) {
    struct Row {
        const char* name;
        int files;
        std::vector<std::string> logged;  // lines that must appear
        int kills;
    };
    const Row rows[] = {
        {"one file: the document rewritten", 1, {"sPdfM(1)= \"" + in() + "f0.pdf\"  +  sPdfM(2)= \"\"  -> sPdfM(3)= \"out.pdf\""}, 0},
        {"two files: straight into the output", 2, {"  -> sPdfM(3)= \"out.pdf\""}, 0},
        {"three files: one temporary", 3, {"sTmpFiles(1) = filesToMerge(2) = f2.pdf"}, 1},
        {"five files: three levels",
         5,
         {"iNumFilesToMerge: 5   indBaseTmp: 0   iLastIndex: 2   indMaxTmp: -1",
          "sTmpFiles(2) = filesToMerge(4) = f4.pdf",
          "iNumFilesToMerge: 3   indBaseTmp: 3   iLastIndex: 1   indMaxTmp: 2",
          "sTmpFiles(4) = filesToMerge(2) = f4.pdf",
          "iNumFilesToMerge: 2   indBaseTmp: 5   iLastIndex: 0   indMaxTmp: 4"},
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "in");
        std::vector<std::string> expected;
        for (int i = 0; i < row.files; ++i) {
            pdf("in/f" + std::to_string(i) + ".pdf", "f" + std::to_string(i), 1 + i % 2);
            for (int p = 1; p <= 1 + i % 2; ++p) {
                expected.push_back("f" + std::to_string(i) + " page " + std::to_string(p));
            }
        }
        logged.clear();
        SetUp();
        view = shelltest::FakeView();
        mergeWithSort(1);
        EXPECT_EQ(pageTexts(out()), expected);
        for (const std::string& line : row.logged) {
            EXPECT_TRUE(logContains(line)) << line;
        }
        int kills = 0;
        for (const std::string& line : logged) {
            kills += line.find("]=> Kill \"" + tmp.slash() + "quirebind-") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(kills, row.kills) << "intermediate files live in the merge's own folder";
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "temporary files and their folder are gone";
        EXPECT_EQ(view.exitCode, 0);
    }
}

TEST_F(DirectoryMergeTest, UnacceptableFilesAreLoggedAndLeftOut) {
    pdf("in/a.pdf", "a");
    shelltest::writeText(in() + "x.pdf", "plain text, not a PDF\n");
    fs::create_directories(in() + "sub.pdf");
    mergeWithSort(1);
    EXPECT_EQ(pageTexts(out()), (std::vector<std::string>{"a page 1"}));
    EXPECT_TRUE(logContains("[Quirebind-MergeDirectory]=>File: \"" + in() + "x.pdf\"  is not acceptable for merging"));
    EXPECT_TRUE(logContains("[Quirebind-MergeDirectory]=>File: \"" + in() + "sub.pdf\"  is not acceptable for merging"));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(DirectoryMergeTest, AFailedPairStopsTheMergeInsteadOfLeavingDocumentsOut) {
    // Detection accepts an encrypted document, the reading passes refuse it: its
    // pair fails, and a result without that pair's documents must not be made.
    pdf("in/a.pdf", "a");
    pdf("in/b.pdf", "b");
    fs::copy_file(std::string(QUILLORA_MERGE_FIXTURES) + "/encrypted.pdf", in() + "c.pdf");
    pdf("in/d.pdf", "d");
    pdf("in/e.pdf", "e");
    storeSetting("MergeTmpDir", tmp.slash());
    load(out() + "|" + in());
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(logContains("The merge of \"" + in() + "c.pdf\" and \"" + in() + "d.pdf\" failed"));
    EXPECT_TRUE(logContains("encrypted document"));
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, "Unable to Merge and Create " + out());
    EXPECT_EQ(view.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "temporary files are gone";
}

TEST_F(DirectoryMergeTest, AnEarlierResultInTheDirectoryIsReplacedNotMerged) {
    struct Row {
        const char* name;
        std::string output;
        bool linkToOldResult;  // the output is a link to in/all.pdf, which stays
    };
    const Row rows[] = {
        {"its own name", in() + "all.pdf", false},
        {"another spelling of its path", dir.str() + "/in/./all.pdf", false},
        {"a link to it outside the directory", dir.str() + "/link.pdf", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path() / "in");
        fs::remove(dir.path() / "link.pdf");
        pdf("in/a.pdf", "a");
        pdf("in/b.pdf", "b");
        pdf("in/all.pdf", "old result", 3);
        if (row.linkToOldResult) {
            fs::create_symlink(in() + "all.pdf", row.output);
        }
        storeSetting("MergeTmpDir", tmp.slash());
        SetUp();
        view = shelltest::FakeView();
        load(row.output + "|" + in());
        EXPECT_EQ(view.exitCode, 0);
        EXPECT_EQ(pageTexts(row.output), (std::vector<std::string>{"a page 1", "b page 1"}));
        EXPECT_EQ(pageTexts(in() + "all.pdf").size(), row.linkToOldResult ? 3U : 2U);
    }
}

TEST_F(DirectoryMergeTest, MessagesOfTheDirectoryMerge) {
    fs::create_directories(dir.path() / "empty");
    struct Row {
        const char* name;
        std::string commandLine;
        std::string message;
        std::string title;
    };
    const Row rows[] = {
        {"no usable file", out() + "|" + dir.str() + "/empty", "NO INPUT FILE!  I DIDN'T DO ANYTHING", "Quirebind"},
        {"output folder missing", dir.str() + "/nowhere/out.pdf|" + in(),
         "The output file\r\n\"" + dir.str() + "/nowhere/out.pdf\"\r\n cannot be created.\r\nI cannot do this operation!",
         "Quirebind"},
    };
    pdf("in/a.pdf", "a");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        view = shelltest::FakeView();
        load(row.commandLine);
        ASSERT_FALSE(view.messages.empty());
        EXPECT_EQ(view.messages[0].text, row.message);
        EXPECT_EQ(view.messages[0].title, row.title);
        EXPECT_EQ(view.exitCode, 1);
        EXPECT_FALSE(model->flags().dirMergeRunning);
    }
}

TEST_F(DirectoryMergeTest, CancelDuringTheSecondLevelDeletesTheTemporaries) {
    for (int i = 0; i < 5; ++i) {
        pdf("in/f" + std::to_string(i) + ".pdf", "f" + std::to_string(i));
    }
    storeSetting("MergeTmpDir", tmp.slash());
    load();
    storeSetting("MergeCurDir", in());
    // Cancel is clicked as soon as the second level starts.
    bool clicked = false;
    std::string captionWhenClicked;
    view.onPump = [this, &clicked, &captionWhenClicked] {
        if (!clicked && logContains("iNumFilesToMerge: 3")) {
            clicked = true;
            captionWhenClicked = c().cmdCancelCaption;
            model->cmdCancel_Click();
        }
    };
    view.fileAnswers = {out()};
    model->MenuPdfMergeDir_Click();
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(logContains("]=> Kill \""));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_FALSE(model->flags().dirMergeRunning);
    EXPECT_EQ(captionWhenClicked, "CANCEL (abort)") << "between pairs the button still cancels";
    EXPECT_EQ(c().cmdCancelCaption, "Exit");
    EXPECT_EQ(view.unloads, 0) << "the click cancelled the merge, it did not leave";
}

}  // namespace

namespace {

using shelltest::MainWindowFixture;

// Directory merges started from the window's menu, one after the other on one
// model, as a user runs them.
class DirectoryMergeSequenceTest : public MainWindowFixture {
protected:
    // A folder of documents f0.. with 1, 2, 1, 2, ... pages.
    std::string folder(const std::string& name, int files) {
        for (int i = 0; i < files; ++i) {
            pdf(name + "/f" + std::to_string(i) + ".pdf", name + std::to_string(i), 1 + i % 2);
        }
        return dir.str() + "/" + name + "/";
    }
    void mergeFromMenu(const std::string& directory, const std::string& output) {
        storeSetting("MergeCurDir", directory);
        view.fileAnswers = {output};
        view.messages.clear();
        model->MenuPdfMergeDir_Click();
    }
    // Every flag and slot as an idle window has them.
    void expectIdle() {
        EXPECT_FALSE(model->flags().dirMergeRunning);
        EXPECT_FALSE(model->flags().mergeRunning);
        EXPECT_FALSE(model->status().abortRequested);
        EXPECT_EQ(c().cmdCancelCaption, "Exit");
        EXPECT_TRUE(c().menusEnabled);
        EXPECT_TRUE(c().cmdInput1);
    }
};

// A cancelled merge leaves the window as a finished one does: the next merge runs.
TEST_F(DirectoryMergeSequenceTest, CancelAtEveryStageLeavesTheNextMergeWorking) {
    struct Row {
        const char* name;
        // True when Cancel is to be clicked at this pump of the first merge.
        std::function<bool()> now;
        bool dialogCancelled;  // the output dialog is cancelled instead
    };
    const Row rows[] = {
        {"while the directory is listed",
         [this] { return model->flags().dirMergeRunning && !logContains("Request to merge towards"); }, false},
        {"while the names are sorted",
         [this] { return logContains("Request to merge towards") && !logContains("Sorted file name"); }, false},
        {"during a pair's passes", [this] { return model->flags().mergeRunning; }, false},
        {"between two pairs", [this] { return logContains("iNumFilesToMerge: 3") && !model->flags().mergeRunning; },
         false},
        {"in the output dialog", [] { return false; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        logged.clear();
        SetUp();
        view = shelltest::FakeView();
        storeSetting("MergeTmpDir", tmp.slash());
        load();
        const std::string first = folder("first", 5);
        bool clicked = false;
        view.onPump = [this, &row, &clicked] {
            if (!clicked && row.now()) {
                clicked = true;
                model->cmdCancel_Click();
            }
        };
        mergeFromMenu(first, row.dialogCancelled ? std::string() : dir.str() + "/first.pdf");
        view.onPump = nullptr;
        EXPECT_EQ(clicked, !row.dialogCancelled);
        EXPECT_FALSE(fs::exists(dir.str() + "/first.pdf"));
        EXPECT_EQ(model->status().doing(2), "Merge of documents cancelled");
        // One box after a Cancel; none after the user closed the output dialog.
        EXPECT_EQ(view.messages.size(), row.dialogCancelled ? 0u : 1u);
        expectIdle();

        const std::string second = folder("second", 3);
        mergeFromMenu(second, dir.str() + "/second.pdf");
        EXPECT_EQ(pageTexts(dir.str() + "/second.pdf"),
                  (std::vector<std::string>{"second0 page 1", "second1 page 1", "second1 page 2", "second2 page 1"}));
        EXPECT_EQ(model->status().doing(2), "Merged into \"" + dir.str() + "/second.pdf\": 4 pages");
        expectIdle();
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// After a merge from the window its outcome is in the output's status label and
// in one box; the run without a display says the same on its error stream.
TEST_F(DirectoryMergeSequenceTest, TheOutcomeIsShownOnceTheMergeHasEnded) {
    using Kind = quirebind::merge::MessageIcon;
    struct Row {
        const char* name;
        std::function<std::string()> makeFolder;  // returns the folder to merge
        std::string output;
        std::string label;        // the whole label, or its start when `labelStart`
        bool labelStart;
        std::string needle;       // a further part of the label
        std::string box;          // the text of the one box
        Kind icon;
    };
    const std::string out = dir.str() + "/out.pdf";
    const std::string outDir = dir.str() + "/out-is-a-folder";
    const Row rows[] = {
        {"made", [this] { return folder("good", 3); }, out, "Merged into \"" + out + "\": 4 pages", false, "",
         "Merged into \"" + out + "\": 4 pages", Kind::Information},
        {"a pair fails",
         [this] {
             const std::string f = folder("bad", 4);
             fs::copy_file(std::string(QUILLORA_MERGE_FIXTURES) + "/encrypted.pdf", f + "f2.pdf",
                           fs::copy_options::overwrite_existing);
             return f;
         },
         out, "Merge of documents failed:\r\nthe merge of \"" + dir.str() + "/bad/f2.pdf\" and \"" + dir.str() +
                  "/bad/f3.pdf\" failed: \"" + dir.str() + "/bad/f2.pdf\": ",
         true, "encrypted", "", Kind::Exclamation},
        {"the output is a folder", [this] { return folder("good", 2); }, outDir,
         "Merge of documents failed:\r\nthe output file \"" + outDir + "\" is not a writable file: it is left as it is",
         false, "", "", Kind::Exclamation},
        {"no document in the folder",
         [this] {
             fs::create_directories(dir.path() / "empty");
             return dir.str() + "/empty/";
         },
         out, "Merge of documents failed:\r\nno PDF document in \"" + dir.str() + "/empty/\" can be merged", false, "",
         "NO INPUT FILE!  I DIDN'T DO ANYTHING", Kind::Exclamation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.path());
        fs::create_directories(outDir);
        SetUp();
        view = shelltest::FakeView();
        storeSetting("MergeTmpDir", tmp.slash());
        load();
        const std::string folderPath = row.makeFolder();
        mergeFromMenu(folderPath, row.output);
        const std::string label = model->status().doing(2);
        if (row.labelStart) {
            EXPECT_EQ(label.substr(0, row.label.size()), row.label);
        } else {
            EXPECT_EQ(label, row.label);
        }
        EXPECT_NE(label.find(row.needle), std::string::npos) << label;
        ASSERT_EQ(view.messages.size(), 1u) << "one box, after the merge";
        EXPECT_EQ(view.messages[0].text, row.box.empty() ? label : row.box);
        EXPECT_EQ(view.messages[0].icon, row.icon);
        EXPECT_EQ(view.outcomes, std::vector<std::string>{label});
        expectIdle();

        // The same merge without a display, ordered by the command line.
        std::ostringstream err;
        quirebind::shell::HeadlessView headless(err);
        quirebind::shell::MainWindowModel unattended(headless, settings, log, quirebind::shell::ProgramVersion{1, 1, 9});
        unattended.setReaderLookup([] { return std::string(); });
        unattended.setCommandLine(row.output + "|" + folderPath);
        unattended.Form_Load();
        unattended.Form_Activate();
        EXPECT_TRUE(headless.ended);
        EXPECT_EQ(headless.exitCode, label.rfind("Merged into", 0) == 0 ? 0 : 1);
        std::string said = label;
        for (size_t at = said.find("\r\n"); at != std::string::npos; at = said.find("\r\n")) {
            said.replace(at, 2, "\n");
        }
        EXPECT_NE(err.str().find("quirebind: " + said + "\n"), std::string::npos) << err.str();
    }
}

}  // namespace
