// The data-location window: the user picks the clinic's data folder (the one
// that holds zep.mdb); OK stores it as the setting Paths/DataPath, which the
// program reads again right after the window closes.
#pragma once

#include <QDialog>

#include "formetta/startup/zep_settings.h"

class QLabel;
class QLineEdit;

namespace formetta::shell {

class DataLocationWindow final : public QDialog {
    Q_OBJECT
public:
    DataLocationWindow(startup::ZepSettings& settings, QWidget* parent = nullptr);

    QString folder() const;
    void setFolder(const QString& folder);

public slots:
    void cmdBrowse_Click();
    void cmdOK_Click();

private:
    void refreshHint();

    startup::ZepSettings& settings_;
    QLineEdit* txtFolder_;
    QLabel* lblHint_;
};

// True when the folder holds a file zep.mdb in any letter case.
bool holdsClinicDatabase(const QString& folder);

}  // namespace formetta::shell
