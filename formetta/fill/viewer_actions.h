// What the viewer window's buttons and closing do: print, save, the closing
// question and the unload that saves and puts the result in place of the form
// file. The window owns none of this; it calls these handlers, under their
// given names, and reports the control's change event through setModified.
#pragma once

namespace formetta::fill {

class ViewerActions {
public:
    virtual ~ViewerActions() = default;
    virtual void cmdPrint_Click() = 0;
    virtual void cmdSave_Click() = 0;
    // Any close request (the window is then always closed).
    virtual void Form_QueryUnload() = 0;
    // The window unloads: saves when modified, closes the document, replaces
    // the form file with the saved one.
    virtual void Form_Unload() = 0;
    // The Modified flag: set after the fill pass and by the control's change
    // event.
    virtual void setModified(bool modified) = 0;
    virtual bool isModified() const = 0;
};

}  // namespace formetta::fill
