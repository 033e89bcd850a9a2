#include "formetta/shell/sql_settings_window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formetta/data/file_lookup.h"
#include "formetta/shell/qt_user_interface.h"
#include "platform/file_io.h"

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

namespace {

// The new file's permission bits: the old file's, so a text that holds a
// password never becomes readable to more users than before; a new file is
// readable by its owner and group only (within the user's umask).
mode_t modeForNewText(const struct stat* old) {
    if (old != nullptr) return old->st_mode & 0777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0660 & ~mask;
}

// Gives the temporary file the old file's owner and group where this user
// may; a group that cannot be kept loses its read and write bits.
void keepOwnerAndGroup(int fd, const struct stat& old, mode_t& mode) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
    mode &= ~static_cast<mode_t>(0070);
}

bool writeTempFile(int fd, const std::string& content, mode_t mode) {
    return platform::writeAll(fd, content.data(), content.size()) && fchmod(fd, mode) == 0 &&
           fsync(fd) == 0;
}

}  // namespace

bool writeConnectionText(const std::string& path, const std::string& connectionText) {
    const std::string old = readAll(path);
    const std::size_t end = old.find_first_of("\r\n");
    // The rest of the file, from the first line's end on; a new file gets CR LF.
    const std::string rest = end == std::string::npos ? std::string("\r\n") : old.substr(end);
    const std::string content = connectionText + rest;

    struct stat st {};
    const bool hadFile = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    mode_t mode = modeForNewText(hadFile ? &st : nullptr);

    // mkstemp creates the file exclusively, mode 0600, never through a link.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    if (hadFile) keepOwnerAndGroup(fd, st, mode);
    const bool written = writeTempFile(fd, content, mode);
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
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
