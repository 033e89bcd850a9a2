#include "formetta/shell/print_confirm_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace formetta::shell {

bool QtPrintDialog::confirmPrint(std::string& printer, const std::vector<std::string>& printers) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("printDialog"));
    dialog.setWindowTitle(QStringLiteral("Print"));
    auto* layout = new QFormLayout(&dialog);
    auto* choice = new QComboBox(&dialog);
    choice->setObjectName(QStringLiteral("printer"));
    for (const auto& name : printers) choice->addItem(QString::fromStdString(name));
    if (choice->findText(QString::fromStdString(printer)) < 0 && !printer.empty())
        choice->addItem(QString::fromStdString(printer));
    choice->setCurrentText(QString::fromStdString(printer));
    layout->addRow(QStringLiteral("Printer:"), choice);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    printer = choice->currentText().toStdString();
    return true;
}

}  // namespace formetta::shell
