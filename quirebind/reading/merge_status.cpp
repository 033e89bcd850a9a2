#include "merge_status.h"

namespace quirebind::reading {

void MergeStatus::setDoing(int labelIndex, const std::string& text) {
    txtDoing_.at(static_cast<size_t>(labelIndex)) = text;
    port_->statusTextChanged(labelIndex);
}

void MergeStatus::appendDoing(int labelIndex, const std::string& text) {
    txtDoing_.at(static_cast<size_t>(labelIndex)) += text;
    port_->statusTextChanged(labelIndex);
}

bool MergeStatus::CheckAbort() {
    port_->letPendingEventsRun();
    port_->letPendingEventsRun();
    return abortRequested;
}

void MergeStatus::noteRefusal(int slot, std::string routine, std::string text) {
    refusals_.push_back(RefusalReason{slot, std::move(routine), std::move(text)});
}

std::vector<RefusalReason> MergeStatus::takeRefusals(int slot) {
    std::vector<RefusalReason> taken;
    std::vector<RefusalReason> kept;
    for (RefusalReason& r : refusals_) {
        (r.slot == slot ? taken : kept).push_back(std::move(r));
    }
    refusals_ = std::move(kept);
    return taken;
}

void MergeStatus::appendToRefusals(int slot, const std::string& text) {
    for (RefusalReason& r : refusals_) {
        if (r.slot == slot) {
            r.text += text;
        }
    }
}

void MergeStatus::noteWarning(int slot, std::string routine, std::string text) {
    port_->addLogLine("[" + routine + "]=>warning: " + text);
    warnings_.push_back(RefusalReason{slot, std::move(routine), std::move(text)});
}

std::string MergeStatus::refusalText(int slot) const {
    std::string out;
    for (const RefusalReason& r : refusals_) {
        if (r.slot == slot) {
            if (!out.empty()) {
                out += '\n';
            }
            out += r.routine + ": " + r.text;
        }
    }
    return out;
}

std::string ShortenForDisplay(const std::string& text, int16_t n) {
    if (n < 0 || text.size() <= static_cast<size_t>(n)) {
        return text;
    }
    // Below 5 characters there is no room for the text around " ... ": only the
    // marker remains.
    const auto k = static_cast<size_t>(n < 5 ? 0 : (n - 5) / 2);
    return text.substr(0, k) + " ... " + text.substr(text.size() - k);
}

}  // namespace quirebind::reading
