#include "quirebind/shell/sorting_options_model.h"

namespace quirebind::shell {

namespace {

constexpr std::array<int16_t, 4> kValues{1, -1, 2, -2};

}  // namespace

void SortingOptionsModel::select(int index) {
    selected_.fill(false);
    selected_[static_cast<std::size_t>(index)] = true;
}

void SortingOptionsModel::setSortOption(int16_t sorting) {
    value_ = sorting;
    for (std::size_t i = 0; i < kValues.size(); ++i) {
        if (kValues[i] == sorting) {
            selectedIndex_ = static_cast<int>(i);
        }
    }
    clickBusy_ = true;
    select(selectedIndex_);
    clickBusy_ = false;
}

void SortingOptionsModel::Option1_Click(int index) {
    if (clickBusy_ || index < 0 || index > 3) {
        return;
    }
    clickBusy_ = true;
    selectedIndex_ = index;
    select(index);
    clickBusy_ = false;
}

void SortingOptionsModel::cmdOK_Click() { value_ = kValues[static_cast<std::size_t>(selectedIndex_)]; }

}  // namespace quirebind::shell
