// The log window "Log of last actions" without its widgets: one per process,
// created (hidden) by the first use of any operation, so lines can be added while
// it is not shown. Unloading empties it; the next use starts a new, empty one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "quirebind/shell/log_buffer.h"

namespace quirebind::shell {

// What the model needs from the window's widgets.
class LogView {
public:
    virtual ~LogView() = default;
    // Puts the text into logText and scrolls it to its end.
    virtual void showText(const std::string& text) = 0;
    virtual bool isShown() const = 0;
    // Shows the window (modeless, without owner) at the top left of the screen.
    virtual void showWindow() = 0;
};

class LogWindowModel {
public:
    // makeView creates the widgets (hidden) when the window loads; it may return
    // nullptr (no display: the lines are kept, and echoed when echo is set).
    using ViewFactory = std::function<std::unique_ptr<LogView>(LogWindowModel&)>;
    LogWindowModel(ViewFactory makeView, std::function<void()> letPendingEventsRun);
    ~LogWindowModel();

    void ClearLogScreen();
    void AddLogLine(const std::string& logString);
    void ExitLogWindow();
    void displayLogByteArray(const std::string& header, const std::vector<std::uint8_t>& buf, long ind, long lgr);

    // Shows the window; its first activation clears what was logged before.
    void show();
    bool isShown() const;
    bool isLoaded() const { return loaded_; }

    // Handlers of the window.
    void timerLog1_Timer();
    void Form_Activate();
    // True when the unload may proceed: the user's close box is refused.
    bool Form_QueryUnload(bool fromUserCloseBox) const { return !fromUserCloseBox; }

    // Called with every added line (a run without a display prints them).
    std::function<void(const std::string&)> echo;

    const LogBuffer& buffer() const { return buffer_; }

private:
    void load();
    void DisplayLog();

    ViewFactory makeView_;
    LogBuffer buffer_;
    std::unique_ptr<LogView> view_;
    bool loaded_ = false;
    bool activatedOnce_ = false;
};

}  // namespace quirebind::shell
