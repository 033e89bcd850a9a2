#include "formetta/shell/viewer_run.h"

#include <QApplication>
#include <QLocale>

#include <memory>

#include "formetta/data/clinic_records.h"
#include "formetta/fill/clinic_fill_sources.h"
#include "formetta/fill/poppler_document_control.h"
#include "formetta/fill/print_job_sink.h"
#include "formetta/shell/frm_main.h"
#include "formetta/shell/print_confirm_dialog.h"
#include "platform/printing.h"

namespace formetta::shell {

int runViewer(ViewerRunServices s) {
    startup::ProgramState& state = s.clinic.state;
    startup::ErrorReporter& reporter = s.clinic.reporter;

    data::ClinicRecords records(s.db, s.clinic);
    fill::ClinicFillSources sources(s.db, records, state);
    fill::PopplerDocumentControl control;

    std::unique_ptr<platform::Printing> printing = platform::openCupsPrinting();
    QtPrintDialog windowDialog;
    fill::ConfirmingPrintDialog noDialog;
    fill::PrintDialog& dialog =
        s.hasDisplay ? static_cast<fill::PrintDialog&>(windowDialog) : noDialog;
    fill::PrintingJobSink sink(*printing, dialog, &s.registry);
    control.setPrintJobSink(&sink);

    fill::ControlPrintableDocument document(control);
    fill::SavePrintServices saveServices{
        state, reporter, s.clinic.events, s.clock, *printing, s.registry, document, {}};
    if (s.results != nullptr) saveServices.otherTempName = [&s] { return s.results->claimAnother(); };
    fill::SaveAndPrint saveAndPrint(saveServices);
    SaveAndPrintActions actions(saveAndPrint);

    const QLocale locale = QLocale::system();
    frmMain window(FrmMainServices{state, reporter, s.clinic.events, control, sources, actions,
                                   [locale](int month) {
                                       return locale.monthName(month, QLocale::ShortFormat)
                                           .toStdString();
                                   }});
    window.show();
    const int code = QApplication::exec();
    control.setPrintJobSink(nullptr);
    // A form that was not saved in place of the form file is a failed run,
    // also when the user closed the window himself.
    return code != 0 ? code : saveAndPrint.exitStatus();
}

}  // namespace formetta::shell
