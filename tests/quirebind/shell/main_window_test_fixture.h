// A main window model on a memory settings store, a log without a window and a
// fake view; PDF documents are written into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "quirebind/shell/main_window_model.h"
#include "shell_test_support.h"

namespace shelltest {

}  // namespace shelltest

namespace fs = std::filesystem;

namespace shelltest {

class MainWindowFixture : public ::testing::Test {
protected:
    const std::string kKey = "Software\\41394021400013\\550919\\Settings";

    void SetUp() override {
        log.echo = [this](const std::string& line) { logged.push_back(line); };
        model = std::make_unique<quirebind::shell::MainWindowModel>(view, settings, log,
                                                                    quirebind::shell::ProgramVersion{1, 1, 9});
        model->setReaderLookup([this] { return reader; });
    }

    void load(const std::string& commandLine = "") {
        model->setCommandLine(commandLine);
        model->Form_Load();
        model->Form_Activate();
    }

    std::string pdf(const std::string& name, const std::string& label, int pages = 1) {
        const fs::path p = dir.path() / name;
        fs::create_directories(p.parent_path());
        writeTextPdf(p, label, pages);
        return p.string();
    }

    std::optional<std::string> stored(const std::string& name) const {
        return store.readValue(kKey + "\\" + name, "");
    }
    void storeSetting(const std::string& name, const std::string& text) {
        store.writeValue(kKey + "\\" + name, "", text);
    }

    bool logContains(const std::string& needle) const {
        for (const std::string& line : logged) {
            if (line.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string& slot(int s) { return model->status().sPdfM.at(static_cast<size_t>(s)); }
    const quirebind::shell::MainControls& c() const { return model->controls(); }

    TempDir dir;
    TempDir tmp;  // the directory for temporary files of directory merges
    std::string reader;
    platform::MemorySettingsStore store;
    quirebind::shell::Settings settings{store, [this] { return tmp.slash(); },
                                        quirebind::shell::DirectoryCanBeEntered};
    quirebind::shell::LogWindowModel log{nullptr, {}};
    FakeView view;
    std::vector<std::string> logged;
    std::unique_ptr<quirebind::shell::MainWindowModel> model;
};

}  // namespace shelltest
