// What the main window's model asks of its widgets and of the desktop: dialogs,
// message boxes, the log window, the window's place and its end. The Qt window
// implements it; the tests and the run without a display have their own.
#pragma once

#include <cstdint>
#include <string>

#include "quirebind/merge/merge_window.h"
#include "quirebind/shell/settings.h"

namespace quirebind::shell {

// One open or save dialog of ComDlgPdf.
struct FileDialogRequest {
    std::string title;
    std::string defaultExtension = "pdf";
    // Pairs of description and pattern, separated by "|".
    std::string filter = std::string("PDF Files (*.pdf)|*.pdf") + "|All Files (*.*)|*.*";
    std::string initialFile;
    bool fileMustExist = false;
    bool overwritePrompt = false;
};

class MainWindowView : public FolderChooser {
public:
    // The model's control state changed: show it (captions, enabled states,
    // default button, ticks, pointer).
    virtual void controlsChanged() = 0;
    // txtDoing(index) has a new text.
    virtual void statusTextChanged(int index) = 0;
    // Lets the window's pending events run once.
    virtual void letPendingEventsRun() = 0;
    // False for a view without any event loop: the model then never calls
    // letPendingEventsRun during a merge (it asks for it at every check for a
    // cancel request, a hundred thousand times in a large directory merge).
    virtual bool hasEventLoop() const { return true; }

    // The chosen file, or empty when the user cancelled.
    virtual std::string openFileDialog(const FileDialogRequest& request) = 0;
    virtual std::string saveFileDialog(const FileDialogRequest& request) = 0;
    // A modal box with an OK button. `icon` is ignored when `plain` is set.
    virtual void messageBox(const std::string& text, const std::string& title, merge::MessageIcon icon,
                            bool plain) = 0;
    // A Yes/No question with No as the default answer; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& title) = 0;
    // The modal dialog SortingOptions, opened with `current`; returns its value.
    virtual int16_t askSortingOption(int16_t current) = 0;

    // The window's outer size in twips (savedWidth, savedHeight).
    virtual void outerSizeTwips(double& width, double& height) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void centreOnScreen() = 0;
    virtual void bringToFront() = 0;
    virtual void focusOk() = 0;
    virtual void focusCancel() = 0;
    // Closes the window; the program ends with it.
    virtual void unload() = 0;
    // Ends the program at once, without questions or further events.
    virtual void endProgram(int exitCode) = 0;
    // How a directory merge ended, in words; the window shows it in the output's
    // status label already, a view without a display says it here.
    virtual void mergeOutcome(const std::string& /*text*/) {}
};

}  // namespace quirebind::shell
