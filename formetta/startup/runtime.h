// The outside world as Formetta's routines see it: the clock, the window
// system's event queue, the user (message boxes, input boxes, the modal
// windows) and the immediate end of the program. Everything is injected so
// that tests can hand fakes and a run without a display can answer on stderr.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formetta::startup {

// A local calendar date and time of day.
struct LocalTime {
    int year = 1900;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in the local time zone: log records, today's date,
    // the folders of the month, the random seed.
    virtual LocalTime now() const = 0;
    // Seconds on a clock that only moves forward (it does not restart at
    // midnight or jump when the wall clock is set); waits measure with it.
    virtual double monotonicSeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() const override;
    double monotonicSeconds() const override;
};

// A clock that stands still until told; every event pump call on a
// ManualEventPump can advance it.
class ManualClock final : public Clock {
public:
    LocalTime now() const override { return wall; }
    double monotonicSeconds() const override { return monotonic; }
    LocalTime wall;
    double monotonic = 0.0;
};

// "Let pending events run".
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processEvents() = 0;
};

class NoEventPump final : public EventPump {
public:
    void processEvents() override {}
};

// Counts the calls and runs an optional action on each (tests move a
// ManualClock forward here).
class ManualEventPump final : public EventPump {
public:
    void processEvents() override {
        ++calls;
        if (onProcess) onProcess();
    }
    int calls = 0;
    std::function<void()> onProcess;
};

// Ending the program at once: no further routine runs, nothing is closed or
// saved. The process implementation never returns; the recording one does,
// so every caller returns right after asking for the end.
class ProgramExit {
public:
    virtual ~ProgramExit() = default;
    virtual void endNow(int exitCode) = 0;
};

class ProcessExit final : public ProgramExit {
public:
    [[noreturn]] void endNow(int exitCode) override;
};

class RecordingExit final : public ProgramExit {
public:
    void endNow(int exitCode) override {
        ended = true;
        code = exitCode;
    }
    bool ended = false;
    int code = 0;
};

// Exit code of every end that follows a refusal or failure.
inline constexpr int kExitFailure = 1;
// Exit code of a run whose window closed without the filled form being saved
// in place of the form file (the form file is unchanged).
inline constexpr int kExitNotSaved = 3;

// The user: message boxes with OK or Yes/No, the password input box, the
// modal windows that start-up and SQL mode show, and the mouse pointer.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Message box with a single OK button.
    virtual void message(std::string_view text) = 0;
    // Yes/No message box; true for Yes.
    virtual bool askYesNo(std::string_view text) = 0;
    // Input box that hides what is typed; std::nullopt for Cancel.
    virtual std::optional<std::string> askPassword(std::string_view prompt) = 0;
    // The data-location window, shown modally; returns when it is closed.
    virtual void showDataLocationWindow() = 0;
    // The SQL settings window, shown modally; true when the user left it with
    // OK (try again), false for Cancel or a window closed otherwise (give up).
    virtual bool showSqlSettingsWindow() = 0;
    // Hourglass (true) or normal mouse pointer (false).
    virtual void setBusyPointer(bool busy) = 0;
};

// For runs without a display: messages go to the stream, every Yes/No box
// is answered No, the password box is cancelled, the windows cannot be
// shown (a line says so; the SQL settings window counts as cancelled).
class StreamUserInterface final : public UserInterface {
public:
    explicit StreamUserInterface(std::ostream& out) : out_(out) {}
    void message(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void showDataLocationWindow() override;
    bool showSqlSettingsWindow() override;
    void setBusyPointer(bool) override {}

private:
    std::ostream& out_;
};

// For tests: records what was shown, in order, and answers from queues.
// Entries read "message: <text>", "yesno: <text>", "password: <prompt>",
// "window: data location", "window: sql settings".
class RecordingUserInterface final : public UserInterface {
public:
    void message(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void showDataLocationWindow() override;
    bool showSqlSettingsWindow() override;
    void setBusyPointer(bool busy) override { busyPointer = busy; }

    std::vector<std::string> shown;
    // Answers to the Yes/No boxes in order; No once the queue is empty.
    std::deque<bool> yesNoAnswers;
    // Answers to the password box in order; Cancel once the queue is empty.
    std::deque<std::optional<std::string>> passwordAnswers;
    // How the SQL settings window is left, in order: true = OK, false =
    // Cancel; Cancel once the queue is empty.
    std::deque<bool> sqlSettingsAnswers;
    // Run while the window is "shown" (a test changes settings here).
    std::function<void()> onDataLocationWindow;
    std::function<void()> onSqlSettingsWindow;
    bool busyPointer = false;
};

}  // namespace formetta::startup
