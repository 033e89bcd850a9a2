// The modal dialog "Directory merge sorting option" without its widgets. Its four
// option buttons are not grouped by the toolkit (two lie in the frame, two on the
// form), so the model keeps exactly one of them selected.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quirebind::shell {

class SortingOptionsModel {
public:
    // The SortOption property.
    void setSortOption(int16_t sorting);
    int16_t sortOption() const { return value_; }

    void Option1_Click(int index);
    // "I choose this option": the value of the selected button; the dialog closes.
    void cmdOK_Click();
    // Cancel and the close box keep the value that was written into the dialog.
    void cmdCancel_Click() {}

    int selectedIndex() const { return selectedIndex_; }
    const std::array<bool, 4>& selected() const { return selected_; }

private:
    void select(int index);

    int16_t value_ = 0;
    int selectedIndex_ = 0;
    bool clickBusy_ = false;
    std::array<bool, 4> selected_{true, false, false, false};
};

}  // namespace quirebind::shell
