#include "formetta/shell/password_prompt.h"

#include <QInputDialog>
#include <QLineEdit>

#include "formetta/shell/qt_user_interface.h"

namespace formetta::shell {

std::optional<std::string> askPasswordDialog(QWidget* parent, std::string_view prompt) {
    QInputDialog dialog(parent);
    dialog.setObjectName("passwordPrompt");
    dialog.setWindowTitle(kMessageTitle);
    dialog.setLabelText(QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

}  // namespace formetta::shell
