#include "headless_merge.h"

#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"

namespace quirebind::merge::test {

MergeOutcome RunHeadlessMerge(const std::string& first, const std::string& second, const std::string& output,
                              bool compat) {
    HeadlessMergeWindow window;
    window.flags().compatReader = compat;
    window.status().sPdfM = {"", first, second, output};
    TwoDocumentMerge run(window);
    run.cmdOK_Click();
    MergeOutcome outcome;
    outcome.written = run.lastOutputLength() >= 0;
    for (const auto& reason : window.status().refusals()) {
        outcome.reasons += std::to_string(reason.slot) + " " + reason.routine + ": " + reason.text + "\n";
    }
    for (const auto& line : window.logLines()) {
        outcome.log += line + "\n";
    }
    for (int i = 0; i < 3; ++i) {
        outcome.labels[i] = window.status().doing(i);
    }
    outcome.secondDropped = !second.empty() && window.status().sPdfM[2].empty();
    return outcome;
}

}  // namespace quirebind::merge::test
