// A two-document merge run without a window, as the tests drive it: what was
// written, refused and logged.
#pragma once

#include <string>
#include <utility>

#include "quirebind/reading/merge_status.h"

namespace quirebind::merge::test {

struct MergeOutcome {
    bool written = false;
    std::string reasons;   // refusals, one per line: "slot routine: text"
    std::string log;       // log lines
    std::string labels[3];
    bool secondDropped = false;  // a second document was given and left out
};

// Merges `first` and `second` (empty: none) into `output`, the compatibility
// reader on or off.
MergeOutcome RunHeadlessMerge(const std::string& first, const std::string& second, const std::string& output,
                              bool compat);

// A window without widgets whose user presses Cancel as soon as the output's
// status label shows `text` (set `status` before the run).
class CancelWhenOutputLabelShows final : public reading::WindowPort {
public:
    explicit CancelWhenOutputLabelShows(std::string text) : text_(std::move(text)) {}
    reading::MergeStatus* status = nullptr;
    void letPendingEventsRun() override {
        if (status != nullptr && status->doing(2).find(text_) != std::string::npos) {
            status->abortRequested = true;
        }
    }
    void addLogLine(const std::string& /*line*/) override {}
    void statusTextChanged(int /*labelIndex*/) override {}

private:
    std::string text_;
};

}  // namespace quirebind::merge::test
