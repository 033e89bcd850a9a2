// The directory merge: ordering, pairwise levels through temporary files, logs.
#include "quirebind/merge/directory_merge.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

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
    pdf("in/a.pdf", "a");
    pdf("in/b.pdf", "b");
    pdf("in/all.pdf", "old result", 3);
    storeSetting("MergeTmpDir", tmp.slash());
    load(in() + "all.pdf|" + in());
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_EQ(pageTexts(in() + "all.pdf"), (std::vector<std::string>{"a page 1", "b page 1"}));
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
