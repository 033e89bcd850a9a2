// A two-document merge run without a window, as the tests drive it: what was
// written, refused and logged.
#pragma once

#include <string>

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

}  // namespace quirebind::merge::test
