// The modal dialog SortingOptions ("Directory merge sorting option") shown when a
// directory is dropped on the main window.
#pragma once

#include <QDialog>
#include <QRadioButton>
#include <array>

#include "quirebind/shell/sorting_options_model.h"

namespace quirebind::shell {

class SortingOptions : public QDialog {
    Q_OBJECT
public:
    explicit SortingOptions(QWidget* parent = nullptr);

    void setSortOption(int16_t sorting);
    int16_t sortOption() const { return model_.sortOption(); }

    // Shows the dialog modally; returns the value (unchanged after Cancel).
    static int16_t ask(int16_t current, QWidget* parent);

private slots:
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Option1_Click(int index);
    void render();

    SortingOptionsModel model_;
    std::array<QRadioButton*, 4> option1_{};
    bool activatedOnce_ = false;
};

}  // namespace quirebind::shell
