// The main window "Quirebind" in Qt Widgets: builds its controls at the places
// the window has always had them, forwards every event to the model's handler of
// the same name, and shows the model's control state after each change.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <array>
#include <chrono>

#include "quirebind/shell/event_pump.h"
#include "quirebind/shell/main_window_model.h"
#include "quirebind/shell/main_window_view.h"

class QAction;
class QMenu;

namespace quirebind::shell {

class SwapButton;

// A label that takes files dropped from the desktop's file manager.
class DropLabel : public QLabel {
    Q_OBJECT
public:
    enum class Kind { FileName, Doing };
    DropLabel(Kind kind, int index, QWidget* parent);
    void setModel(MainWindowModel* model) { model_ = model; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void dragOver(QDragMoveEvent* event);

    Kind kind_;
    int index_;
    MainWindowModel* model_ = nullptr;
};

class QuirebindWindow : public QMainWindow, public MainWindowView {
    Q_OBJECT
public:
    QuirebindWindow();
    ~QuirebindWindow() override;

    // Connects the controls to the model; call once, before Form_Load.
    void setModel(MainWindowModel* model);
    MainWindowModel* model() const { return model_; }

    // MainWindowView
    void controlsChanged() override;
    void statusTextChanged(int index) override;
    void letPendingEventsRun() override;
    std::string openFileDialog(const FileDialogRequest& request) override;
    std::string saveFileDialog(const FileDialogRequest& request) override;
    void messageBox(const std::string& text, const std::string& title, merge::MessageIcon icon, bool plain) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    int16_t askSortingOption(int16_t current) override;
    void outerSizeTwips(double& width, double& height) override;
    void setCaption(const std::string& caption) override;
    void centreOnScreen() override;
    void bringToFront() override;
    void focusOk() override;
    void focusCancel() override;
    void unload() override;
    void endProgram(int exitCode) override;
    std::string BrowseForFolder(const std::string& start, const std::string& title, bool includeFiles,
                                bool centre) override;

    // Whether this window becoming active after `previous` had the focus is an
    // activation by another window of the program (the log window, the sorting
    // dialog), which runs Form_Activate. Returning from a message box or a file
    // dialog, or from another application (previous empty), is not. `previous` is
    // the object name of the window that had the focus.
    static bool activatedByProgramWindow(const QString& previous);
    // The object name of the top-level widget that owns the window ("" for none).
    static QString windowName(const QWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    // Puts the kept texts of the status labels on screen.
    void showPendingStatusTexts();
    void buildMenus();
    std::string runFileDialog(const FileDialogRequest& request, bool save);

    MainWindowModel* model_ = nullptr;
    bool closingFromCode_ = false;
    // The object names of the windows of this program that had the focus before
    // the current one and now (empty while the focus is outside the program); the
    // names, because a dialog's window is gone by the time the focus comes back.
    QString previousFocus_;
    QString currentFocus_;
    // Status texts changed faster than the pump runs wait here for the next one.
    std::array<bool, 3> statusPending_{};
    bool statusFlushQueued_ = false;
    CoarseClock::time_point lastStatusUpdate_{};

    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdInput1_ = nullptr;
    QPushButton* cmdInput2_ = nullptr;
    QPushButton* cmdOutput_ = nullptr;
    QPushButton* CmdClr1_ = nullptr;
    QPushButton* CmdClr2_ = nullptr;
    QPushButton* CmdClrOut_ = nullptr;
    SwapButton* PictToggle_ = nullptr;
    std::array<DropLabel*, 3> txtFileName_{};
    std::array<DropLabel*, 3> txtDoing_{};

    QMenu* MenuFile0_ = nullptr;
    QMenu* MenuOpt0_ = nullptr;
    QMenu* MenuOptViewOutput_ = nullptr;
    QAction* MenuSortLexical_ = nullptr;
    QAction* MenuSortLexicalRev_ = nullptr;
    QAction* MenuSortByDate_ = nullptr;
    QAction* MenuSortByDateRev_ = nullptr;
    QAction* MnuLogShow_ = nullptr;
    QAction* MnuLogHide_ = nullptr;
    QAction* MenuOptViewYes_ = nullptr;
    QAction* MenuOptViewNo_ = nullptr;
    QAction* MenuCompatReader_ = nullptr;
};

// "\r\n" and a lone "\r" as line ends of a Qt text.
QString displayText(const std::string& text);
// The text with every word wider than `room` shortened in its middle.
QString fitMessageText(const QString& text, const QFontMetrics& fm, int room);
// Fits the shown box's text to the room the box gives it; the whole text goes to
// its details when a word had to be shortened.
void fitMessageBox(QMessageBox& box, const QString& full);
// A file name in its box: the whole name when it fits, else its end.
void showFileNameText(QLabel& label, const QString& name);
// A status text in its label: lines too wide for it lose their middle.
void showStatusText(QLabel& label, const QString& text);

}  // namespace quirebind::shell
