// The user as the window system shows him: message boxes titled "Formetta",
// the password input box that hides what is typed, the data-location window,
// the SQL settings window and the hourglass pointer.
#pragma once

#include <QCoreApplication>

#include "formetta/startup/program_state.h"
#include "formetta/startup/runtime.h"
#include "formetta/startup/zep_settings.h"

class QWidget;

namespace formetta::shell {

inline constexpr const char* kMessageTitle = "Formetta";

class QtUserInterface final : public startup::UserInterface {
public:
    // `state` gives the data folder whose "sql.txt" the SQL settings window edits.
    QtUserInterface(startup::ZepSettings& settings, const startup::ProgramState& state)
        : settings_(settings), state_(state) {}

    void message(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void showDataLocationWindow() override;
    bool showSqlSettingsWindow() override;
    void setBusyPointer(bool busy) override;

    // The window that message boxes belong to (the viewer once it is shown).
    void setParentWindow(QWidget* parent) { parent_ = parent; }

private:
    startup::ZepSettings& settings_;
    const startup::ProgramState& state_;
    QWidget* parent_ = nullptr;
    bool busy_ = false;
};

// "Let pending events run".
class QtEventPump final : public startup::EventPump {
public:
    void processEvents() override { QCoreApplication::processEvents(); }
};

}  // namespace formetta::shell
