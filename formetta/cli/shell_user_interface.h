// The user as a run from a shell sees it: every message box becomes one line
// on standard error (control characters escaped); a question that needs an
// answer (Yes/No, the password, the data-location or SQL settings window)
// cannot be asked, so it is written with the reason and the run ends at once
// with status 1 instead of waiting.
//
// While a batch works on one patient, its messages are gathered instead of
// written, and become that patient's failure line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "formetta/startup/runtime.h"

namespace formetta::cli {

// The text on one line: control characters and the backslash written as
// escapes (\n, \r, \t, \\, \xHH).
std::string escapedLine(std::string_view text);

class ShellUserInterface final : public startup::UserInterface {
public:
    ShellUserInterface(std::ostream& err, startup::ProgramExit& exit) : err_(err), exit_(exit) {}

    void message(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void showDataLocationWindow() override;
    bool showSqlSettingsWindow() override;
    void setBusyPointer(bool) override {}

    // Messages shown so far.
    int messageCount() const { return messageCount_; }
    // From now on messages are gathered (gathered() gives them) instead of
    // written; stopGathering writes them again.
    void startGathering() {
        gathering_ = true;
        gathered_.clear();
    }
    void stopGathering() { gathering_ = false; }
    const std::vector<std::string>& gathered() const { return gathered_; }
    // A line of the program's own ("formetta: " + text).
    void say(std::string_view text);

private:
    [[noreturn]] void cannotAsk(std::string_view what);

    std::ostream& err_;
    startup::ProgramExit& exit_;
    int messageCount_ = 0;
    bool gathering_ = false;
    std::vector<std::string> gathered_;
};

}  // namespace formetta::cli
