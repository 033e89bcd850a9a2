// Helpers of the shell tests: a temporary folder, small text PDFs with classic
// cross-reference tables, the text of a PDF by pdftotext, and a main window view
// without widgets that records what the model asked of it.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quirebind/shell/main_window_view.h"

namespace shelltest {

namespace fs = std::filesystem;

// A folder under /tmp that is removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string slash() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

// Writes a PDF document whose pages read "<label> page <n>" (n from 1).
void writeTextPdf(const fs::path& file, const std::string& label, int pages);
void writeText(const fs::path& file, const std::string& text);

// The page texts of a PDF, by pdftotext, each page's text trimmed; empty when
// the file cannot be read.
std::vector<std::string> pageTexts(const fs::path& file);

// Files in a folder whose name starts with the prefix.
std::vector<std::string> filesStartingWith(const fs::path& folder, const std::string& prefix);

struct ShownMessage {
    std::string text;
    std::string title;
    quirebind::merge::MessageIcon icon;
    bool plain;
};

class FakeView final : public quirebind::shell::MainWindowView {
public:
    void controlsChanged() override { ++controlChanges; }
    void statusTextChanged(int /*index*/) override {}
    void letPendingEventsRun() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    std::string openFileDialog(const quirebind::shell::FileDialogRequest& request) override;
    std::string saveFileDialog(const quirebind::shell::FileDialogRequest& request) override;
    void messageBox(const std::string& text, const std::string& title, quirebind::merge::MessageIcon icon,
                    bool plain) override {
        messages.push_back(ShownMessage{text, title, icon, plain});
    }
    bool askYesNo(const std::string& text, const std::string& /*title*/) override {
        questions.push_back(text);
        return answerYes;
    }
    int16_t askSortingOption(int16_t current) override {
        ++sortDialogs;
        return sortAnswer != 0 ? sortAnswer : current;
    }
    void outerSizeTwips(double& width, double& height) override {
        width = 11430;
        height = 7500;
    }
    void setCaption(const std::string& text) override { caption = text; }
    void centreOnScreen() override { ++centred; }
    void bringToFront() override {}
    void focusOk() override {}
    void focusCancel() override {}
    void unload() override { ++unloads; }
    void endProgram(int code) override {
        ended = true;
        exitCode = code;
    }
    void mergeOutcome(const std::string& text) override { outcomes.push_back(text); }
    std::string BrowseForFolder(const std::string& start, const std::string& title, bool /*includeFiles*/,
                                bool centre) override {
        folderStarts.push_back(start);
        folderTitles.push_back(title);
        folderCentred = centre;
        return folderAnswer;
    }

    // Answers of the next file dialogs, in order; an empty answer is a cancel.
    std::deque<std::string> fileAnswers;
    std::vector<quirebind::shell::FileDialogRequest> fileRequests;
    std::vector<ShownMessage> messages;
    std::vector<std::string> outcomes;  // the outcomes of directory merges
    std::vector<std::string> questions;
    bool answerYes = false;
    int16_t sortAnswer = 0;
    int sortDialogs = 0;
    std::string caption;
    int centred = 0;
    int unloads = 0;
    bool ended = false;
    int exitCode = -1;
    std::vector<std::string> folderStarts;
    std::vector<std::string> folderTitles;
    bool folderCentred = false;
    std::string folderAnswer;
    int controlChanges = 0;
    int pumps = 0;
    std::function<void()> onPump;
};

}  // namespace shelltest
