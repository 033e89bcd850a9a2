// The main window's view for a run without any display (a server, a timer, CI):
// no widgets; message boxes are written to the error stream and answered with
// OK, every file or folder dialog counts as cancelled, the sorting dialog keeps
// the stored order.
//
// Log lines for the error stream are gathered and written in blocks (a merge logs
// hundreds of short lines): a block goes out when it reaches kLogBlockSize, before
// any other text this view writes (so the stream keeps the order of events), when
// a status label changes and its oldest line has waited kLogDelay, and with
// flushLog, which the program calls before it ends in any way (a signal included).
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "quirebind/shell/event_pump.h"

#include "quirebind/shell/main_window_view.h"

namespace quirebind::shell {

class HeadlessView final : public MainWindowView {
public:
    static constexpr std::size_t kLogBlockSize = 8192;
    static constexpr std::chrono::milliseconds kLogDelay{250};

    explicit HeadlessView(std::ostream& messages) : messages_(messages) {}
    ~HeadlessView() override;
    HeadlessView(const HeadlessView&) = delete;
    HeadlessView& operator=(const HeadlessView&) = delete;

    // One log line for the error stream (a line feed is added).
    void logLine(const std::string& line);
    // Writes the gathered log lines.
    void flushLog();

    void controlsChanged() override {}
    void statusTextChanged(int index) override;
    void letPendingEventsRun() override {}
    bool hasEventLoop() const override { return false; }
    std::string openFileDialog(const FileDialogRequest& /*request*/) override { return {}; }
    std::string saveFileDialog(const FileDialogRequest& /*request*/) override { return {}; }
    void messageBox(const std::string& text, const std::string& title, merge::MessageIcon icon, bool plain) override;
    bool askYesNo(const std::string& /*text*/, const std::string& /*title*/) override { return true; }
    int16_t askSortingOption(int16_t current) override { return current; }
    void outerSizeTwips(double& width, double& height) override { width = height = 0; }
    void setCaption(const std::string& /*caption*/) override {}
    void centreOnScreen() override {}
    void bringToFront() override {}
    void focusOk() override {}
    void focusCancel() override {}
    void unload() override { ended = true; }
    void endProgram(int code) override {
        ended = true;
        exitCode = code;
    }
    void mergeOutcome(const std::string& text) override;
    std::string BrowseForFolder(const std::string& /*start*/, const std::string& /*title*/, bool /*includeFiles*/,
                                bool /*centre*/) override {
        return {};
    }

    bool ended = false;
    int exitCode = 0;

private:
    std::ostream& messages_;
    std::string logBlock_;
    // When the oldest line of logBlock_ was gathered.
    CoarseClock::time_point oldestLine_;
};

}  // namespace quirebind::shell
