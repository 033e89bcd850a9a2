// What the reading and writing passes of a merge need from whoever drives them:
// the file slots, one status text per slot, the cancel flag, a way to let the
// window's pending events run, and the log. The passes see only this, so they run
// the same with a window (the Qt shell implements WindowPort) and without one
// (the command-line tool and the tests use a port whose pump does nothing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quirebind::reading {

// Document slot numbers: 1 = first input, 2 = second input, 3 = output.
inline constexpr int kFirstInput = 1;
inline constexpr int kSecondInput = 2;
inline constexpr int kOutput = 3;

// The window side of a merge. Every call happens on the one user-interface thread.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    // "Let pending events run": a headless port does nothing here.
    virtual void letPendingEventsRun() = 0;
    // One line for the log window (the window decides whether it keeps it).
    virtual void addLogLine(const std::string& line) = 0;
    // The status text of label `labelIndex` (0..2) was replaced or extended.
    virtual void statusTextChanged(int labelIndex) = 0;
};

// A port for runs without a window: no events, log lines collected in memory.
class HeadlessPort final : public WindowPort {
public:
    void letPendingEventsRun() override {}
    void addLogLine(const std::string& line) override { logLines.push_back(line); }
    void statusTextChanged(int /*labelIndex*/) override {}

    std::vector<std::string> logLines;
};

// Why a document was refused or a pass failed, in plain words, kept so that the
// command-line tool, the log window and the tests can say it. The user-facing
// status texts stay as they are; this is the explanation behind them.
struct RefusalReason {
    int slot = 0;            // document slot 1..3 (0 when not tied to one)
    std::string routine;     // the routine that refused, e.g. "IsThisDocumentApdf"
    std::string text;        // e.g. "no \"xref\" at the startxref offset 1234 (...)"
};

// The merge status shared by the window and the passes: file slots sPdfM(1..3),
// the captions of txtDoing(0..2), abortRequested, and the reasons of refusals.
class MergeStatus {
public:
    explicit MergeStatus(WindowPort& port) : port_(&port) {}

    // sPdfM(slot), slot 1..3; index 0 is unused so that the slot numbers read as given.
    std::array<std::string, 4> sPdfM;
    bool abortRequested = false;
    // The log window is shown (its lines are worth producing).
    bool boViewLogs = false;

    const std::string& doing(int labelIndex) const { return txtDoing_.at(static_cast<size_t>(labelIndex)); }
    void setDoing(int labelIndex, const std::string& text);
    void appendDoing(int labelIndex, const std::string& text);

    // Lets pending window events run twice (so a waiting click on Cancel is
    // delivered and handled), then reports abortRequested.
    bool CheckAbort();
    void letPendingEventsRun() { port_->letPendingEventsRun(); }
    void AddLogLine(const std::string& line) { port_->addLogLine(line); }

    void noteRefusal(int slot, std::string routine, std::string text);
    const std::vector<RefusalReason>& refusals() const { return refusals_; }
    void clearRefusals() {
        refusals_.clear();
        warnings_.clear();
    }
    // Removes the reasons noted for a slot and returns them (a document that another
    // reader then accepted was not refused after all).
    std::vector<RefusalReason> takeRefusals(int slot);
    // Appends the text to every reason noted for the slot.
    void appendToRefusals(int slot, const std::string& text);
    // Something the run left out or repaired while it still wrote the output; it
    // also goes to the log.
    void noteWarning(int slot, std::string routine, std::string text);
    const std::vector<RefusalReason>& warnings() const { return warnings_; }
    void clearWarnings() { warnings_.clear(); }
    // The reasons noted for a slot, one per line ("routine: text"); empty when none.
    std::string refusalText(int slot) const;

    WindowPort& port() { return *port_; }

private:
    WindowPort* port_;
    std::array<std::string, 3> txtDoing_;
    std::vector<RefusalReason> refusals_;
    std::vector<RefusalReason> warnings_;
};

// The text shortened to at most n characters for display: the first k and the last
// k characters around " ... ", k = (n - 5) / 2; texts of n characters or fewer whole.
std::string ShortenForDisplay(const std::string& text, int16_t n);

}  // namespace quirebind::reading
