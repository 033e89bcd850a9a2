#include "formetta/shell/sql_settings_window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "formetta/data/file_lookup.h"
#include "formetta/shell/qt_user_interface.h"

namespace formetta::shell {

std::string sqlFilePath(const std::string& dataPath) {
    return data::findEntryNoCase(dataPath, "sql.txt").value_or(dataPath + "sql.txt");
}

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string readConnectionText(const std::string& path) {
    const std::string text = readAll(path);
    return text.substr(0, text.find_first_of("\r\n"));
}

bool writeConnectionText(const std::string& path, const std::string& connectionText) {
    const std::string old = readAll(path);
    const std::size_t end = old.find_first_of("\r\n");
    // The rest of the file, from the first line's end on; a new file gets CR LF.
    const std::string rest = end == std::string::npos ? std::string("\r\n") : old.substr(end);
    const std::string content = connectionText + rest;

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(content.data(), static_cast<qint64>(content.size()));
    return file.commit();
}

SqlSettingsWindow::SqlSettingsWindow(std::string dataPath, QWidget* parent)
    : QDialog(parent), dataPath_(std::move(dataPath)) {
    setObjectName("sqlSettingsWindow");
    setWindowTitle(QStringLiteral("%1 - SQL server").arg(kMessageTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Connection to the database server (ODBC connection text):"), this));
    txtConnection_ = new QLineEdit(this);
    txtConnection_->setObjectName("txtConnection");
    txtConnection_->setEchoMode(QLineEdit::Password);
    txtConnection_->setMinimumWidth(420);
    layout->addWidget(txtConnection_);
    chkShow_ = new QCheckBox(tr("Show the text"), this);
    chkShow_->setObjectName("chkShow");
    layout->addWidget(chkShow_);
    lblError_ = new QLabel(this);
    lblError_->setObjectName("lblError");
    layout->addWidget(lblError_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);

    connect(chkShow_, &QCheckBox::toggled, this, [this](bool show) {
        txtConnection_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &SqlSettingsWindow::cmdOK_Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setConnectionText(QString::fromStdString(readConnectionText(sqlFilePath(dataPath_))));
}

QString SqlSettingsWindow::connectionText() const { return txtConnection_->text(); }

void SqlSettingsWindow::setConnectionText(const QString& text) { txtConnection_->setText(text); }

void SqlSettingsWindow::cmdOK_Click() {
    if (!writeConnectionText(sqlFilePath(dataPath_), connectionText().toStdString())) {
        lblError_->setText(tr("Unable to write sql.txt in the data folder."));
        return;
    }
    accept();
}

}  // namespace formetta::shell
