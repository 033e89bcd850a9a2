// What a two-document merge run needs from the main window besides the merge
// status: its run flags, the display option, and the few controls the run drives
// directly (the choosers, Go, Cancel, the mouse pointer, message boxes). The Qt
// window model implements it; the command-line tool and the tests use a window
// without widgets. Every call happens on the one user-interface thread.
#pragma once

#include <string>

#include "quirebind/reading/merge_status.h"

namespace quirebind::merge {

// Flags of the main window that a merge run reads and sets.
struct MergeFlags {
    bool mergeRunning = false;     // a two-document merge is running
    bool dirMergeRunning = false;  // a directory merge is running: no message boxes, no display
    bool displayRunning = false;   // the output document is being shown in the reader
    bool displayOutput = false;    // the display option (setting DisplayOutputAfterMerge)
    // The compatibility reader option (setting CompatReader): inputs that the
    // standard reader refuses are read by the compatibility reader, and the
    // writer's 16-bit line counter no longer limits the output.
    bool compatReader = false;
    // The program ends when this run is over (the command-line tool): what the run
    // allocated may be left for the end of the process to free.
    bool endsAfterRun = false;
    // The output named in sPdfM(3) is a new file in a folder of this user alone (an
    // intermediate file of a directory merge): the run creates it under that name,
    // exclusively and readable by this user only, instead of writing a file next
    // to it and renaming that over it. A file already of that name is never
    // replaced: the run fails.
    bool outputIsNewPrivateFile = false;
};

enum class MessageIcon { Exclamation, Information, Critical, Question };

// The window's default button (the one Enter presses).
enum class DefaultButton { Ok, Cancel };

class MergeWindow {
public:
    virtual ~MergeWindow() = default;

    // The file slots sPdfM(1..3), the status labels txtDoing(0..2), abortRequested,
    // CheckAbort and the log.
    virtual reading::MergeStatus& status() = 0;
    virtual MergeFlags& flags() = 0;

    // Derives every control's state from the slots and flags.
    virtual void RefreshControls() = 0;
    // Shows sPdfM(index + 1) in txtFileName(index); index 0..2.
    virtual void ShowFileName(int index) = 0;
    // Disables the choosers and Go, captions cmdCancel "Close display window",
    // hourglass, cmdCancel default and focused.
    virtual void LockForDisplay() = 0;

    // A modal message box with an OK button.
    virtual void showMessage(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    // The window's mouse pointer: hourglass (true) or the default pointer (false).
    virtual void setHourglass(bool on) = 0;
    virtual void setCancelCaption(const std::string& caption) = 0;
    virtual void setOkEnabled(bool enabled) = 0;
    // cmdInput1 and cmdInput2 together.
    virtual void setInputChoosersEnabled(bool enabled) = 0;
    virtual void setDefaultButton(DefaultButton button) = 0;
    virtual void focusOk() = 0;

    // Called at the end of a run when the output was kept (sPdfM(3) not empty),
    // displayOutput is set and no directory merge runs: shows the output in the
    // document reader and waits for it (launch, displayRunning, LockForDisplay,
    // wait, restore). A window without a reader does nothing here.
    virtual void displayOutputDocument() = 0;
};

}  // namespace quirebind::merge
