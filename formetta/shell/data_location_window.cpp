#include "formetta/shell/data_location_window.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "formetta/shell/qt_user_interface.h"

namespace formetta::shell {

bool holdsClinicDatabase(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& f : files)
        if (f.compare(QStringLiteral("zep.mdb"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

DataLocationWindow::DataLocationWindow(startup::ZepSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName("dataLocationWindow");
    setWindowTitle(QStringLiteral("%1 - Data location").arg(kMessageTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Folder of the clinic's data (the one that holds zep.mdb):"), this));

    auto* row = new QHBoxLayout;
    txtFolder_ = new QLineEdit(this);
    txtFolder_->setObjectName("txtFolder");
    txtFolder_->setMinimumWidth(360);
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName("cmdBrowse");
    row->addWidget(txtFolder_);
    row->addWidget(browse);
    layout->addLayout(row);

    lblHint_ = new QLabel(this);
    lblHint_->setObjectName("lblHint");
    layout->addWidget(lblHint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &DataLocationWindow::cmdBrowse_Click);
    connect(buttons, &QDialogButtonBox::accepted, this, &DataLocationWindow::cmdOK_Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(txtFolder_, &QLineEdit::textChanged, this, [this] { refreshHint(); });

    setFolder(QString::fromStdString(settings_.get("Paths", "DataPath")));
}

QString DataLocationWindow::folder() const { return txtFolder_->text().trimmed(); }

void DataLocationWindow::setFolder(const QString& folder) {
    txtFolder_->setText(folder);
    refreshHint();
}

void DataLocationWindow::refreshHint() {
    lblHint_->setText(holdsClinicDatabase(folder()) ? tr("zep.mdb found in this folder.")
                                                    : tr("No zep.mdb in this folder."));
}

void DataLocationWindow::cmdBrowse_Click() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("Data folder"), folder(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) setFolder(chosen);
}

void DataLocationWindow::cmdOK_Click() {
    QString chosen = folder();
    if (!chosen.isEmpty() && !chosen.endsWith('/')) chosen += '/';
    settings_.save("Paths", "DataPath", chosen.toStdString());
    accept();
}

}  // namespace formetta::shell
