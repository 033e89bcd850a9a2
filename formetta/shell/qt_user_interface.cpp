#include "formetta/shell/qt_user_interface.h"

#include <QApplication>
#include <QMessageBox>

#include "formetta/shell/data_location_window.h"
#include "formetta/shell/password_prompt.h"
#include "formetta/shell/sql_settings_window.h"

namespace formetta::shell {

namespace {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Boxes are shown with the normal pointer, even during a busy routine.
class NormalPointer {
public:
    explicit NormalPointer(bool busy) : busy_(busy) {
        if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalPointer() {
        if (busy_) QApplication::restoreOverrideCursor();
    }
    NormalPointer(const NormalPointer&) = delete;
    NormalPointer& operator=(const NormalPointer&) = delete;

private:
    bool busy_;
};

// Much of what a box shows comes from outside (file names, driver and
// database texts): it is always shown as plain text, never read as markup
// (a name holding "<img src=...>" or a link shows as typed).
int showBox(QWidget* parent, QMessageBox::Icon icon, std::string_view text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, kMessageTitle, qText(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void QtUserInterface::message(std::string_view text) {
    NormalPointer pointer(busy_);
    showBox(parent_, QMessageBox::Information, text, QMessageBox::Ok);
}

bool QtUserInterface::askYesNo(std::string_view text) {
    NormalPointer pointer(busy_);
    return showBox(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<std::string> QtUserInterface::askPassword(std::string_view prompt) {
    NormalPointer pointer(busy_);
    return askPasswordDialog(parent_, prompt);
}

void QtUserInterface::showDataLocationWindow() {
    NormalPointer pointer(busy_);
    DataLocationWindow window(settings_, parent_);
    window.exec();
}

bool QtUserInterface::showSqlSettingsWindow() {
    NormalPointer pointer(busy_);
    SqlSettingsWindow window(state_.DataPath, parent_);
    return window.exec() == QDialog::Accepted;
}

void QtUserInterface::setBusyPointer(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace formetta::shell
