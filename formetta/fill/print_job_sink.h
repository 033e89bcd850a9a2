// Where the document control's finished print jobs go: the printing system
// (CUPS on Linux), after the print dialog when the job asks for confirmation.
#pragma once

#include <string>
#include <vector>

#include "formetta/fill/pdf_document_control.h"
#include "platform/printing.h"
#include "platform/settings_store.h"

namespace formetta::fill {

// The print dialog: the user's confirmation of a print job.
class PrintDialog {
public:
    virtual ~PrintDialog() = default;
    // Shows the dialog with printer preselected among printers; the user may
    // pick another one (written back into printer). False for Cancel.
    virtual bool confirmPrint(std::string& printer, const std::vector<std::string>& printers) = 0;
};

// A print dialog that confirms at once (runs without a display).
class ConfirmingPrintDialog final : public PrintDialog {
public:
    bool confirmPrint(std::string&, const std::vector<std::string>&) override { return true; }
};

// The title of every job Formetta sends. Every local user can read a job's
// title in the queue, and a form's file name is often a patient's name, so
// the title never names the form.
inline constexpr const char* kJobTitle = "Formetta form";

// Sends each finished job's PDF file to the printing system as one job.
// A job the user cancels in the print dialog is not sent and is no failure.
class PrintingJobSink final : public PrintJobSink {
public:
    // `registry` is the user's settings store: jobs for the PDF printer are
    // approved in it by number before their document is sent (approveJob).
    PrintingJobSink(platform::Printing& printing, PrintDialog& dialog,
                    platform::SettingsStore* registry = nullptr)
        : printing_(printing), dialog_(dialog), registry_(registry) {}

    bool submitPrintJob(const PrintJob& job, std::string& whyNot) override;


private:
    platform::Printing& printing_;
    PrintDialog& dialog_;
    platform::SettingsStore* registry_;
};

// Once a job for the PDF printer (a queue whose name starts with QuilloraPDF)
// exists and before its document is sent: the job's number as ApprovedJob
// (the one job the printer may write for this user) and SentJob (so that the
// saved file can be told to be this job's), under Software\QuilloraPDF.
// Nothing for other printers.
void approveJob(platform::SettingsStore& registry, const std::string& printer, int jobId);

// "1-3,5": the CUPS page-ranges text of the pages (empty when they are every
// page of a document of pageCount pages, in order).
std::string pageRangesText(const std::vector<int>& pages, int pageCount);

}  // namespace formetta::fill
