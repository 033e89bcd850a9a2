#include <sys/stat.h>

#include "main_window_test_fixture.h"

namespace {

using quirebind::merge::DefaultButton;
using quirebind::merge::MessageIcon;
using quirebind::shell::MainControls;
using quirebind::shell::UnloadMode;
using shelltest::MainWindowFixture;

class MainWindowModelTest : public MainWindowFixture {};

TEST_F(MainWindowModelTest, RefreshControlsDerivesTheSixStates) {
    load();
    struct Row {
        const char* name;
        bool first, second, output;
        const char* markers[3];
        // cmdInput2/cmdOutput/CmdClr1, CmdClr2, PictToggle, CmdClrOut/cmdOK
        bool withFirst, withSecond, swap, withOutput;
        DefaultButton defaultButton;
    };
    const Row rows[] = {
        {"nothing", false, false, false, {"", "", ""}, false, false, false, false, DefaultButton::Cancel},
        {"output only", false, false, true, {"", "", ">"}, false, false, false, true, DefaultButton::Ok},
        {"first input", true, false, false, {"1<", "", ""}, true, false, false, false, DefaultButton::Cancel},
        {"first input and output", true, false, true, {"1<", "", ">"}, true, false, false, true, DefaultButton::Ok},
        {"both inputs", true, true, false, {"1<", "2<", ""}, true, true, true, false, DefaultButton::Cancel},
        {"everything", true, true, true, {"1<", "2<", ">"}, true, true, true, true, DefaultButton::Ok},
        {"second without first is dropped", false, true, false, {"", "", ""}, false, false, false, false,
         DefaultButton::Cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        slot(1) = row.first ? "/x/a.pdf" : "";
        slot(2) = row.second ? "/x/b.pdf" : "";
        slot(3) = row.output ? "/x/out.pdf" : "";
        model->RefreshControls();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(model->status().doing(i), row.markers[i]) << "marker " << i;
        }
        EXPECT_TRUE(c().cmdInput1);
        EXPECT_EQ(c().cmdInput2, row.withFirst);
        EXPECT_EQ(c().cmdOutput, row.withFirst);
        EXPECT_EQ(c().CmdClr1, row.withFirst);
        EXPECT_EQ(c().CmdClr2, row.withSecond);
        EXPECT_EQ(c().PictToggle, row.swap);
        EXPECT_TRUE(c().pictToggleVisible);
        EXPECT_EQ(c().CmdClrOut, row.withOutput);
        EXPECT_EQ(c().cmdOK, row.withOutput);
        EXPECT_EQ(c().defaultButton, row.defaultButton);
        EXPECT_TRUE(c().menusEnabled);
        EXPECT_EQ(slot(2).empty(), !row.second || !row.first);
    }
}

TEST_F(MainWindowModelTest, RunsLockTheControlsThatChangeTheirState) {
    load();
    slot(1) = "/x/a.pdf";
    slot(2) = "/x/b.pdf";
    slot(3) = "/x/out.pdf";
    model->flags().mergeRunning = true;
    model->RefreshControls();
    const MainControls& k = c();
    EXPECT_FALSE(k.cmdInput1 || k.cmdInput2 || k.cmdOutput || k.CmdClr1 || k.CmdClr2 || k.CmdClrOut || k.PictToggle ||
                 k.cmdOK || k.menusEnabled);
    // The handlers themselves refuse too (a key press must not get through).
    model->CmdClr1_Click();
    model->PictToggle_Click();
    EXPECT_EQ(slot(1), "/x/a.pdf");
    EXPECT_EQ(slot(2), "/x/b.pdf");
    model->flags().mergeRunning = false;

    model->flags().displayRunning = true;
    model->LockForDisplay();
    EXPECT_EQ(k.cmdCancelCaption, "Close display window");
    EXPECT_TRUE(k.hourglass);
    model->RefreshControls();
    EXPECT_FALSE(k.cmdInput1 || k.cmdOK || k.menusEnabled) << "the display's lock stays";
    EXPECT_EQ(k.defaultButton, DefaultButton::Cancel);
}

TEST_F(MainWindowModelTest, FileNamesAreShortenedAt116Characters) {
    load();
    const std::string n116 = "/" + std::string(115, 'a');
    const std::string n117 = "/" + std::string(56, 'b') + std::string(60, 'c');
    slot(1) = n116;
    slot(3) = n117;
    model->RefreshControls();
    EXPECT_EQ(c().txtFileName[0], n116);
    EXPECT_EQ(c().txtFileName[2], n117.substr(0, 55) + " ... " + n117.substr(117 - 55));
}

TEST_F(MainWindowModelTest, LoadCaptionDefaultsAndStoredSortOrders) {
    struct Row {
        const char* name;
        std::optional<std::string> menuSort;
        int16_t sortOption;
        std::string storedAfter;
    };
    const Row rows[] = {
        {"first start", std::nullopt, 1, "1"},
        {"zero", "0", 1, "1"},
        {"out of range", "7", 1, "1"},
        {"not a number", "abc", 1, "1"},
        {"by date reversed", "-2", -2, "-2"},
        {"lexical reversed with blanks", " -1 ", -1, "-1"},
        {"half rounds to even", "2.5", 2, "2"},
        {"negative half rounds to even", "-1.5", -2, "-2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store = platform::MemorySettingsStore();
        if (row.menuSort) {
            storeSetting("MenuSort", *row.menuSort);
        }
        SetUp();
        load();
        EXPECT_EQ(model->sortOptionValue(), row.sortOption);
        EXPECT_EQ(stored("MenuSort"), std::optional<std::string>(row.storedAfter));
        EXPECT_EQ(c().MenuSortLexical, row.sortOption == 1);
        EXPECT_EQ(c().MenuSortByDateRev, row.sortOption == -2);
    }
    EXPECT_EQ(model->caption(), "Quirebind (version 1.1.9)");
    EXPECT_EQ(view.caption, "Quirebind (version 1.1.9)");
    EXPECT_EQ(stored("MenuShowLogWindow"), std::optional<std::string>("1"));
    EXPECT_EQ(stored("DisplayOutputAfterMerge"), std::optional<std::string>("1"));
    EXPECT_TRUE(c().MnuLogShow);
    EXPECT_GT(view.centred, 0);
}

TEST_F(MainWindowModelTest, EmptyDisplaySettingMeansOffAndNoReaderDisablesTheMenu) {
    storeSetting("DisplayOutputAfterMerge", "");
    reader = "/usr/bin/some-reader";
    load();
    EXPECT_FALSE(model->flags().displayOutput);
    EXPECT_TRUE(c().MenuOptViewNo);
    EXPECT_TRUE(c().MenuOptViewOutput);

    reader.clear();
    storeSetting("DisplayOutputAfterMerge", "1");
    SetUp();
    load();
    EXPECT_FALSE(c().MenuOptViewOutput);
    EXPECT_FALSE(model->flags().displayOutput) << "no reader: nothing is displayed";
    EXPECT_EQ(stored("DisplayOutputAfterMerge"), std::optional<std::string>("1")) << "the setting stays";
    model->MenuPdfReader_Click();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "\rOn this computer, there is no reader for portable documents!");
}

TEST_F(MainWindowModelTest, InputChooser) {
    load();
    const std::string a = pdf("a.pdf", "A");
    const std::string text = (dir.path() / "notes.pdf").string();
    shelltest::writeText(text, "just text\n");

    view.fileAnswers = {a};
    model->cmdInput1_Click();
    EXPECT_EQ(slot(1), a);
    ASSERT_EQ(view.fileRequests.size(), 1u);
    const auto& r = view.fileRequests[0];
    EXPECT_EQ(r.title, "Quirebind - Please choose 1st input file");
    EXPECT_EQ(r.defaultExtension, "pdf");
    EXPECT_EQ(r.filter, "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*");
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_FALSE(r.overwritePrompt);

    view.fileAnswers = {text};
    model->cmdInput2_Click();
    EXPECT_EQ(view.fileRequests[1].title, "Quirebind - Please choose 2nd input file");
    EXPECT_EQ(slot(2), "");
    ASSERT_EQ(view.messages.size(), 1u);
    // The reason is the box's second paragraph.
    EXPECT_EQ(view.messages[0].text, "\"" + text +
                                         "\"\r\n is not a suitable PDF document for this program\r\n\r\n"
                                         "the first line does not begin with \"%PDF-\"");
    EXPECT_EQ(view.messages[0].title, "Quirebind");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(logContains("]=> ")) << "the reason of the refusal is logged with its routine's tag";

    view.fileAnswers = {""};  // cancelled
    model->cmdInput1_Click();
    EXPECT_EQ(view.fileRequests[2].initialFile, a);
    EXPECT_EQ(slot(1), a);
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(MainWindowModelTest, OutputChooserRefusesAnyFormOfAnInputAndDeletesOtherFiles) {
    load();
    const std::string a = pdf("a.pdf", "A");
    const std::string b = pdf("sub/b.pdf", "B");
    slot(1) = a;
    slot(2) = b;
    fs::create_symlink(a, dir.path() / "link.pdf");
    const std::string old = (dir.path() / "old.pdf").string();
    shelltest::writeText(old, "previous result");
    struct Row {
        const char* name;
        std::string chosen;
        std::string messageStart;  // empty: no message
        std::string slotAfter;
    };
    const Row rows[] = {
        {"same text as the first input", a, "The output file\r\n\"" + a + "\"\r\n is also an input file.", ""},
        {"a link to the first input", (dir.path() / "link.pdf").string(), "The output file\r\n\"", ""},
        {"the second input through ..", dir.str() + "/sub/../sub/b.pdf", "The output file\r\n\"", ""},
        {"a folder that does not exist", dir.str() + "/none/out.pdf", "The output file\r\n\"", ""},
        {"an existing other file", old, "", old},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.messages.clear();
        slot(3).clear();
        view.fileAnswers = {row.chosen};
        model->cmdOutput_Click();
        EXPECT_EQ(slot(3), row.slotAfter);
        if (row.messageStart.empty()) {
            EXPECT_TRUE(view.messages.empty());
        } else {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text.rfind(row.messageStart, 0), 0u) << view.messages[0].text;
        }
    }
    EXPECT_TRUE(fs::exists(a)) << "no form of an input path reached the deletion";
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(old)) << "choosing an existing file as output deletes it at once";
    EXPECT_EQ(view.fileRequests.back().title, "Quirebind - Please choose output file");
    EXPECT_TRUE(view.fileRequests.back().overwritePrompt);
}

TEST_F(MainWindowModelTest, ClearAndSwap) {
    load();
    struct Row {
        const char* name;
        std::array<std::string, 3> before;
        void (quirebind::shell::MainWindowModel::*handler)();
        std::array<std::string, 3> after;
    };
    using M = quirebind::shell::MainWindowModel;
    const Row rows[] = {
        {"clear first moves the second up", {"a", "b", "o"}, &M::CmdClr1_Click, {"b", "", "o"}},
        {"clear first alone keeps the output", {"a", "", "o"}, &M::CmdClr1_Click, {"", "", "o"}},
        {"clear second", {"a", "b", ""}, &M::CmdClr2_Click, {"a", "", ""}},
        {"clear output", {"a", "b", "o"}, &M::CmdClrOut_Click, {"a", "b", ""}},
        {"swap both inputs", {"a", "b", "o"}, &M::PictToggle_Click, {"b", "a", "o"}},
        {"swap with one input does nothing", {"a", "", "o"}, &M::PictToggle_Click, {"a", "", "o"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int s = 1; s <= 3; ++s) {
            slot(s) = row.before[static_cast<size_t>(s - 1)];
        }
        (model.get()->*row.handler)();
        for (int s = 1; s <= 3; ++s) {
            EXPECT_EQ(slot(s), row.after[static_cast<size_t>(s - 1)]) << "slot " << s;
        }
    }
    EXPECT_EQ(c().txtFileName[0], "a");
    EXPECT_TRUE(c().cmdOK) << "the output alone keeps Go enabled";
}

TEST_F(MainWindowModelTest, LeavingTheWindow) {
    load();
    view.answerYes = false;
    model->MenuFilExit_Click();
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0], "Do you want to leave Quirebind?");
    EXPECT_EQ(view.unloads, 0);
    EXPECT_TRUE(model->Form_QueryUnload(UnloadMode::UserCloseBox)) << "No refuses the close box";

    model->flags().mergeRunning = true;
    EXPECT_TRUE(model->Form_QueryUnload(UnloadMode::UserCloseBox));
    EXPECT_TRUE(model->status().abortRequested) << "the close box during a merge cancels it";
    EXPECT_EQ(view.questions.size(), 2u) << "and asks nothing";
    model->cmdCancel_Click();
    EXPECT_EQ(view.unloads, 0) << "Cancel during a merge does not leave";
    model->flags().mergeRunning = false;
    model->ResetDocuments();
    EXPECT_FALSE(model->status().abortRequested);

    EXPECT_FALSE(model->Form_QueryUnload(UnloadMode::SystemShutdown));
    model->cmdCancel_Click();
    EXPECT_EQ(view.unloads, 1) << "Exit leaves at once";
    EXPECT_EQ(view.questions.size(), 2u);
}

TEST_F(MainWindowModelTest, OptionMenusStoreTheirSettings) {
    load();
    model->MenuSortByDate_Click();
    EXPECT_TRUE(c().MenuSortByDate);
    EXPECT_FALSE(c().MenuSortLexical || c().MenuSortLexicalRev || c().MenuSortByDateRev);
    EXPECT_EQ(stored("MenuSort"), std::optional<std::string>("2"));
    model->MenuOptViewNo_Click();
    EXPECT_FALSE(model->flags().displayOutput);
    EXPECT_TRUE(c().MenuOptViewNo && !c().MenuOptViewYes);
    EXPECT_EQ(stored("DisplayOutputAfterMerge"), std::optional<std::string>("0"));
    // The compatibility reader: off by default, toggled by its menu entry.
    EXPECT_FALSE(model->flags().compatReader || c().MenuCompatReader);
    model->MenuCompatReader_Click();
    EXPECT_TRUE(model->flags().compatReader && c().MenuCompatReader);
    EXPECT_EQ(stored("CompatReader"), std::optional<std::string>("1"));
    model->MenuCompatReader_Click();
    EXPECT_FALSE(model->flags().compatReader || c().MenuCompatReader);
    EXPECT_EQ(stored("CompatReader"), std::optional<std::string>("0"));
    storeSetting("CompatReader", "1");
    load();
    EXPECT_TRUE(model->flags().compatReader && c().MenuCompatReader) << "the stored setting is read at load";
    model->MnuLogHide_Click();
    EXPECT_EQ(stored("MenuShowLogWindow"), std::optional<std::string>("0"));
    EXPECT_TRUE(c().MnuLogHide && !c().MnuLogShow);
    view.sortAnswer = -1;
    model->AskSortingOption();
    EXPECT_EQ(model->sortOptionValue(), -1);
    EXPECT_EQ(stored("MenuSort"), std::optional<std::string>("-1"));
    model->MenuAboutMerger_Click();
    EXPECT_EQ(view.messages.back().text.rfind("\rQuirebind\rversion # 1.1.9\r\r", 0), 0u);
}

}  // namespace

namespace {

// A second document that the run refuses: the Part's run writes the first alone,
// and the user is told so in the second input's label and in a box.
TEST_F(MainWindowModelTest, ASecondDocumentRefusedDuringTheRunIsReported) {
    load();
    model->MenuOptViewNo_Click();
    const std::string a = pdf("a.pdf", "A", 2);
    const std::string b = pdf("b.pdf", "B");
    const std::string out = dir.str() + "/out.pdf";
    slot(1) = a;
    slot(2) = b;
    slot(3) = out;
    model->RefreshControls();
    // Replaced before Go with a file only the compatibility reader reads.
    ASSERT_EQ(std::system(("qpdf --object-streams=generate --replace-input '" + b + "'").c_str()), 0);
    model->cmdOK_Click();
    EXPECT_EQ(shelltest::pageTexts(out), (std::vector<std::string>{"A page 1", "A page 2"}));
    const std::string label = model->status().doing(1);
    const std::string start = "The output holds the first document alone: the second, \"" + b + "\", was left out (";
    EXPECT_EQ(label.substr(0, start.size()), start);
    EXPECT_NE(label.find("(the compatibility reader would accept it"), std::string::npos) << label;
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, label);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Exclamation);

    // Both documents merged: no such note.
    view.messages.clear();
    slot(2) = pdf("c.pdf", "C");
    model->RefreshControls();
    model->cmdOK_Click();
    EXPECT_EQ(shelltest::pageTexts(out), (std::vector<std::string>{"A page 1", "A page 2", "C page 1"}));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(model->status().doing(1).find("alone"), std::string::npos);
}

// Escape is the Exit button while nothing runs; during a merge it asks first,
// and on Yes cancels the merge and leaves once it has stopped.
TEST_F(MainWindowModelTest, EscapeDuringAMergeAsksBeforeLeaving) {
    struct Row {
        const char* name;
        bool yes;
        bool cancelled;
        int unloads;
    };
    const Row rows[] = {{"No: the merge goes on", false, false, 0}, {"Yes: cancelled, then left", true, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        view = shelltest::FakeView();
        load();
        model->MenuOptViewNo_Click();
        slot(1) = pdf("a.pdf", "A");
        slot(2) = pdf("b.pdf", "B");
        slot(3) = dir.str() + "/out.pdf";
        fs::remove(slot(3));
        model->RefreshControls();
        view.answerYes = row.yes;
        bool pressed = false;
        view.onPump = [this, &pressed] {
            if (!pressed && model->flags().mergeRunning) {
                pressed = true;
                model->EscapePressed();
            }
        };
        model->cmdOK_Click();
        view.onPump = nullptr;
        ASSERT_TRUE(pressed);
        EXPECT_EQ(view.questions, std::vector<std::string>{"Do you want to leave Quirebind?"});
        EXPECT_EQ(fs::exists(dir.str() + "/out.pdf"), !row.cancelled);
        EXPECT_EQ(view.unloads, row.unloads);
    }
    // Idle, Escape is Exit: no question.
    SetUp();
    view = shelltest::FakeView();
    load();
    model->EscapePressed();
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(view.unloads, 1);
}

}  // namespace
