// The display of the result: the desktop's reader for application/pdf, found
// through association files in a temporary XDG_DATA_HOME / XDG_CONFIG_HOME,
// started with the output's path, waited for, and closed by the Cancel button.
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "main_window_test_fixture.h"
#include "platform/pdf_reader.h"

namespace {

using shelltest::MainWindowFixture;

class DisplayTest : public MainWindowFixture {
protected:
    void SetUp() override {
        desktop = dir.path() / "desktop";
        fs::create_directories(desktop / "config");
        fs::create_directories(desktop / "data/applications");
        fs::create_directories(desktop / "bin");
        saveEnv("XDG_CONFIG_HOME", (desktop / "config").string());
        saveEnv("XDG_CONFIG_DIRS", (desktop / "none").string());
        saveEnv("XDG_DATA_HOME", (desktop / "data").string());
        saveEnv("XDG_DATA_DIRS", (desktop / "none").string());
        saveEnv("PATH", (desktop / "bin").string() + ":/usr/bin:/bin");
        MainWindowFixture::SetUp();
        model->setReaderLookup([] { return platform::FindAssociatedProgram("pdf"); });
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void saveEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // A reader that writes its arguments, one per line, and then stays open.
    void installReader(const std::string& body) {
        const fs::path program = desktop / "bin/fake-reader";
        shelltest::writeText(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + argsFile() + "'\n" +
                                          body + "\n");
        fs::permissions(program, fs::perms::owner_all);
        shelltest::writeText(desktop / "data/applications/fake-reader.desktop",
                             "[Desktop Entry]\nType=Application\nName=Fake\nExec=fake-reader %f\n"
                             "MimeType=application/pdf;\n");
        shelltest::writeText(desktop / "config/mimeapps.list",
                             "[Default Applications]\napplication/pdf=fake-reader.desktop\n");
    }
    std::string argsFile() const { return (desktop / "args").string(); }
    std::vector<std::string> readerArgs() const {
        std::ifstream in(argsFile());
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) {
            args.push_back(line);
        }
        return args;
    }
    void chooseTwoAndOutput(const std::string& outputName) {
        slot(1) = pdf("a.pdf", "A");
        slot(2) = pdf("b.pdf", "B");
        slot(3) = dir.str() + "/" + outputName;
        model->RefreshControls();
    }

    fs::path desktop;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DisplayTest, ReaderShowsTheOutputUntilCloseDisplayWindow) {
    installReader("exec sleep 60");
    load();
    ASSERT_EQ(model->readerPath, (desktop / "bin/fake-reader").string());
    ASSERT_TRUE(model->flags().displayOutput);
    // A name with a quote and a blank reaches the reader as one argument.
    chooseTwoAndOutput("out \"x\".pdf");
    std::string captionDuringDisplay;
    bool choosersDuringDisplay = true;
    bool clicked = false;
    view.onPump = [&] {
        if (!clicked && model->flags().displayRunning && fs::exists(argsFile()) && readerArgs().size() == 1) {
            captionDuringDisplay = c().cmdCancelCaption;
            choosersDuringDisplay = c().cmdInput1 || c().cmdOutput || c().cmdOK || c().menusEnabled;
            clicked = true;
            model->cmdCancel_Click();  // "Close display window"
        }
    };
    model->cmdOK_Click();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(readerArgs(), (std::vector<std::string>{dir.str() + "/out \"x\".pdf"}));
    EXPECT_EQ(captionDuringDisplay, "Close display window");
    EXPECT_FALSE(choosersDuringDisplay);
    EXPECT_FALSE(model->flags().displayRunning);
    EXPECT_FALSE(model->status().abortRequested);
    EXPECT_EQ(c().cmdCancelCaption, "Exit");
    EXPECT_FALSE(c().hourglass);
    EXPECT_TRUE(c().cmdOK);
    EXPECT_EQ(shelltest::pageTexts(slot(3)).size(), 2u);
}

TEST_F(DisplayTest, ReaderThatEndsByItselfEndsTheWait) {
    installReader("exit 0");
    load();
    chooseTwoAndOutput("out.pdf");
    model->cmdOK_Click();
    EXPECT_EQ(readerArgs(), (std::vector<std::string>{dir.str() + "/out.pdf"}));
    EXPECT_FALSE(model->flags().displayRunning);
    EXPECT_EQ(c().cmdCancelCaption, "Exit");
}

TEST_F(DisplayTest, NothingIsShownWhenSwitchedOffOrDuringADirectoryMerge) {
    installReader("exit 0");
    storeSetting("DisplayOutputAfterMerge", "0");
    load();
    chooseTwoAndOutput("out.pdf");
    model->cmdOK_Click();
    EXPECT_FALSE(fs::exists(argsFile()));

    model->MenuOptViewYes_Click();
    fs::create_directories(dir.path() / "in");
    pdf("in/c.pdf", "C");
    storeSetting("MergeCurDir", dir.str() + "/in/");
    view.fileAnswers = {dir.str() + "/all.pdf"};
    model->MenuPdfMergeDir_Click();
    EXPECT_EQ(shelltest::pageTexts(dir.path() / "all.pdf").size(), 1u);
    EXPECT_FALSE(fs::exists(argsFile())) << "a directory merge's result is not shown";
    EXPECT_TRUE(model->flags().displayOutput) << "and the option stays on for later merges";
}

}  // namespace
