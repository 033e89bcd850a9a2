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

// Sends each finished job's PDF file to the printing system as one job.
// A job the user cancels in the print dialog is not sent and is no failure.
class PrintingJobSink final : public PrintJobSink {
public:
    // `registry` is the user's settings store: jobs for the PDF printer carry
    // the save's token from it and leave their job number in it (see
    // pdfPrinterJobOptions, recordSentJob).
    PrintingJobSink(platform::Printing& printing, PrintDialog& dialog, std::string jobTitle,
                    platform::SettingsStore* registry = nullptr)
        : printing_(printing), dialog_(dialog), title_(std::move(jobTitle)), registry_(registry) {}

    bool submitPrintJob(const PrintJob& job, std::string& whyNot) override;

    // Title of the jobs (the PDF printer names its file after it when it has
    // no output file); the window sets the form's file name.
    void setJobTitle(std::string title) { title_ = std::move(title); }

private:
    platform::Printing& printing_;
    PrintDialog& dialog_;
    std::string title_;
    platform::SettingsStore* registry_;
};

// The options that a job for `printer` carries besides its own: for the PDF
// printer (a queue whose name starts with QuilloraPDF), the save's token (the
// value JobToken of Software\QuilloraPDF).
platform::Printing::JobOptions pdfPrinterJobOptions(const platform::SettingsStore& registry,
                                                    const std::string& printer);
// After a job for the PDF printer was accepted: its number, so that the
// saved file can be told to be this job's (SentJob of Software\QuilloraPDF).
void recordSentJob(platform::SettingsStore& registry, const std::string& printer, int jobId);

// "1-3,5": the CUPS page-ranges text of the pages (empty when they are every
// page of a document of pageCount pages, in order).
std::string pageRangesText(const std::vector<int>& pages, int pageCount);

}  // namespace formetta::fill
