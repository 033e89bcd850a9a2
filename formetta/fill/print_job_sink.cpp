#include "formetta/fill/print_job_sink.h"

#include <fstream>
#include <sstream>

#include "drivers/pdf_printer_protocol.h"
#include "formetta/fill/save_print.h"

namespace formetta::fill {

std::string pageRangesText(const std::vector<int>& pages, int pageCount) {
    bool everyPage = static_cast<int>(pages.size()) == pageCount;
    for (size_t i = 0; everyPage && i < pages.size(); ++i) {
        everyPage = pages[i] == static_cast<int>(i) + 1;
    }
    if (everyPage) return {};
    std::string text;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(pages[i]);
        if (j > i) text += '-' + std::to_string(pages[j]);
        i = j + 1;
    }
    return text;
}

bool PrintingJobSink::submitPrintJob(const PrintJob& job, std::string& whyNot) {
    std::string printer = job.printer;
    if (job.confirm && !dialog_.confirmPrint(printer, printing_.installedPrinters())) {
        whyNot.clear();
        return true;  // the user chose not to print
    }
    if (job.pages.empty()) {
        whyNot.clear();
        return true;  // nothing was printed into the job
    }
    std::ifstream in(job.pdfPath, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
        whyNot = "cannot read the print file " + job.pdfPath;
        return false;
    }
    const std::string pdf = std::move(bytes).str();
    std::vector<std::pair<std::string, std::string>> options;
    const std::string ranges = pageRangesText(job.pages, job.pageCount);
    if (!ranges.empty()) options.emplace_back("page-ranges", ranges);
    platform::Printing::JobCreated approve;
    if (registry_) approve = [this, &printer](int jobId) { approveJob(*registry_, printer, jobId); };
    const platform::PrintJobResult sent = printing_.printPdf(printer, kJobTitle, pdf, options, approve);
    if (!sent.ok) {
        whyNot = printer.empty() ? "no printer chosen" : sent.error;
        return false;
    }
    whyNot.clear();
    return true;
}

namespace {

// The PDF printer's queues: QuilloraPDF, and variants of it an administrator
// adds with a printer description (QuilloraPDFFiltered, ...).
bool isPdfPrinterQueue(const std::string& printer) {
    return printer.rfind(kPdfPrinterName, 0) == 0;
}

}  // namespace

void approveJob(platform::SettingsStore& registry, const std::string& printer, int jobId) {
    if (!isPdfPrinterQueue(printer)) return;
    const std::string number = std::to_string(jobId);
    (void)registry.writeValue(kPdfPrinterKey, drivers::kSentJobValue, number);
    (void)registry.writeValue(kPdfPrinterKey, drivers::kApprovedJobValue, number);
}

}  // namespace formetta::fill
