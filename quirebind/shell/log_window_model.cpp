#include "quirebind/shell/log_window_model.h"

namespace quirebind::shell {

LogWindowModel::LogWindowModel(ViewFactory makeView, std::function<void()> letPendingEventsRun)
    : makeView_(std::move(makeView)), buffer_(std::move(letPendingEventsRun)) {}

LogWindowModel::~LogWindowModel() = default;

void LogWindowModel::load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    activatedOnce_ = false;
    if (makeView_) {
        view_ = makeView_(*this);
    }
    ClearLogScreen();
    buffer_.refreshBusy = false;
    buffer_.bufferBusy = false;
    buffer_.shownIndex = buffer_.newestIndex;
}

void LogWindowModel::DisplayLog() {
    buffer_.bufferBusy = true;
    const std::string& text = buffer_.prepareDisplay();
    if (view_) {
        view_->showText(text);
    }
    buffer_.bufferBusy = false;
}

void LogWindowModel::ClearLogScreen() {
    load();
    buffer_.ClearLogBuffer();
    DisplayLog();
}

void LogWindowModel::AddLogLine(const std::string& logString) {
    load();
    buffer_.AddLogLine(logString);
    if (echo) {
        echo(logString);
    }
}

void LogWindowModel::ExitLogWindow() {
    load();
    buffer_.ClearLogBuffer();
    // Unloading: the widgets go, the next use loads a new window.
    activatedOnce_ = false;
    view_.reset();
    loaded_ = false;
}

void LogWindowModel::displayLogByteArray(const std::string& header, const std::vector<std::uint8_t>& buf, long ind,
                                         long lgr) {
    load();
    shell::displayLogByteArray(buffer_, header, buf, ind, lgr);
}

void LogWindowModel::show() {
    load();
    if (view_ && !view_->isShown()) {
        view_->showWindow();
    }
    Form_Activate();
}

bool LogWindowModel::isShown() const { return loaded_ && view_ && view_->isShown(); }

void LogWindowModel::timerLog1_Timer() {
    if (buffer_.bufferBusy || buffer_.refreshBusy) {
        return;
    }
    buffer_.refreshBusy = true;
    if (buffer_.shownIndex != buffer_.newestIndex) {
        DisplayLog();
    }
    buffer_.shownIndex = buffer_.newestIndex;
    buffer_.refreshBusy = false;
}

void LogWindowModel::Form_Activate() {
    if (activatedOnce_) {
        return;
    }
    // Lines logged before the window was first shown are discarded.
    buffer_.ClearLogBuffer();
    DisplayLog();
    activatedOnce_ = true;
}

}  // namespace quirebind::shell
