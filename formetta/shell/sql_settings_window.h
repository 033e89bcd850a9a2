// The SQL settings window: the user edits the connection text of SQL mode,
// the first line of "sql.txt" in the data folder. OK writes the file back
// (through a temporary file and a rename, so the old file stays whole when
// the write fails); lines after the first are kept as they were.
// The text is shown as dots until the user asks to see it, since it usually
// carries the server's password.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace formetta::shell {

class SqlSettingsWindow final : public QDialog {
    Q_OBJECT
public:
    // `dataPath` ends with "/".
    explicit SqlSettingsWindow(std::string dataPath, QWidget* parent = nullptr);

    QString connectionText() const;
    void setConnectionText(const QString& text);

public slots:
    void cmdOK_Click();

private:
    std::string dataPath_;
    QLineEdit* txtConnection_;
    QCheckBox* chkShow_;
    QLabel* lblError_;
};

// The path of "sql.txt" in the data folder (found in any letter case).
std::string sqlFilePath(const std::string& dataPath);
// The first line of the file (empty when missing).
std::string readConnectionText(const std::string& path);
// Replaces the first line of the file with `connectionText`, keeping later
// lines; written to a temporary file beside it and renamed over it. The file
// keeps its permission bits (and its owner and group where this user may set
// them); a new file is readable by owner and group only. False when the file
// could not be written (the old one is then untouched).
bool writeConnectionText(const std::string& path, const std::string& connectionText);

}  // namespace formetta::shell
