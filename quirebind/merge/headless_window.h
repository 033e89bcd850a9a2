// A merge window without widgets, for the command-line tool and the tests: no
// events to pump, message boxes and log lines collected in order, and the state of
// the controls the run drives kept as plain values so that a test can read it.
#pragma once

#include <string>
#include <vector>

#include "quirebind/merge/merge_window.h"

namespace quirebind::merge {

class HeadlessMergeWindow final : public MergeWindow {
public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon = MessageIcon::Exclamation;
    };

    HeadlessMergeWindow() : status_(port_) {}
    // With a port of the caller's (log lines then go to that port).
    explicit HeadlessMergeWindow(reading::WindowPort& port) : status_(port) {}

    reading::MergeStatus& status() override { return status_; }
    MergeFlags& flags() override { return flags_; }
    void RefreshControls() override { ++refreshCount; }
    void ShowFileName(int /*index*/) override {}
    void LockForDisplay() override {}
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        messages.push_back(Message{text, title, icon});
    }
    void setHourglass(bool on) override { hourglass = on; }
    void setCancelCaption(const std::string& caption) override { cancelCaption = caption; }
    void setOkEnabled(bool enabled) override { okEnabled = enabled; }
    void setInputChoosersEnabled(bool enabled) override { inputChoosersEnabled = enabled; }
    void setDefaultButton(DefaultButton button) override { defaultButton = button; }
    void focusOk() override {}
    void displayOutputDocument() override { ++displayRequests; }

    const std::vector<std::string>& logLines() const { return port_.logLines; }

    std::vector<Message> messages;
    bool hourglass = false;
    std::string cancelCaption = "Exit";
    bool okEnabled = true;
    bool inputChoosersEnabled = true;
    DefaultButton defaultButton = DefaultButton::Ok;
    int refreshCount = 0;
    int displayRequests = 0;

private:
    reading::HeadlessPort port_;
    reading::MergeStatus status_;
    MergeFlags flags_;
};

}  // namespace quirebind::merge
