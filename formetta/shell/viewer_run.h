// The viewer part of a Formetta run: once start-up has located the patient,
// builds the document control, the print and save side and frmMain, shows the
// window and runs it until it unloads.
#pragma once

#include "formetta/data/clinic_connections.h"
#include "formetta/fill/save_print.h"
#include "formetta/fill/viewer_actions.h"
#include "formetta/startup/result_names.h"
#include "platform/settings_store.h"

namespace formetta::shell {

// The window's buttons and closing over SaveAndPrint (Printed and Modified
// live there).
class SaveAndPrintActions final : public fill::ViewerActions {
public:
    explicit SaveAndPrintActions(fill::SaveAndPrint& saveAndPrint) : sp_(saveAndPrint) {}
    void cmdPrint_Click() override { sp_.cmdPrint_Click(); }
    void cmdSave_Click() override { sp_.cmdSave_Click(); }
    void Form_QueryUnload() override { sp_.Form_QueryUnload(); }
    void Form_Unload() override { sp_.Form_Unload(); }
    void setModified(bool modified) override { sp_.Modified = modified; }
    bool isModified() const override { return sp_.Modified; }

private:
    fill::SaveAndPrint& sp_;
};

struct ViewerRunServices {
    data::ClinicConnections& db;
    data::ClinicServices clinic;         // what the clinic records read through
    platform::SettingsStore& registry;   // the current user's store (printer settings)
    const startup::Clock& clock;
    bool hasDisplay = true;              // false: no print dialog, jobs confirmed at once
    startup::ResultNames* results = nullptr;  // where Save finds a free name
};

// Shows frmMain and runs the application's event loop until the window has
// unloaded; returns the loop's exit code, or, when that is 0,
// startup::kExitNotSaved unless the filled form was saved in place of the
// form file.
int runViewer(ViewerRunServices services);

}  // namespace formetta::shell
