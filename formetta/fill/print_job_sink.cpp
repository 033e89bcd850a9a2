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
    if (registry_) {
        for (auto& option : pdfPrinterJobOptions(*registry_, printer)) options.push_back(option);
    }
    const platform::PrintJobResult sent = printing_.printPdf(printer, title_, pdf, options);
    if (!sent.ok) {
        whyNot = printer.empty() ? "no printer chosen" : sent.error;
        return false;
    }
    if (registry_) recordSentJob(*registry_, printer, sent.jobId);
    whyNot.clear();
    return true;
}

namespace {

// The PDF printer's queues: QuilloraPDF, and variants of it an administrator
// adds with a printer description (QuilloraPDFFiltered, ...). No other
// printer ever sees the token.
bool isPdfPrinterQueue(const std::string& printer) {
    return printer.rfind(kPdfPrinterName, 0) == 0;
}

}  // namespace

platform::Printing::JobOptions pdfPrinterJobOptions(const platform::SettingsStore& registry,
                                                    const std::string& printer) {
    platform::Printing::JobOptions options;
    if (!isPdfPrinterQueue(printer)) return options;
    const auto token = registry.readValue(kPdfPrinterKey, drivers::kJobTokenValue);
    if (token && !token->empty()) options.emplace_back(drivers::kJobTokenOption, *token);
    return options;
}

void recordSentJob(platform::SettingsStore& registry, const std::string& printer, int jobId) {
    if (!isPdfPrinterQueue(printer)) return;
    (void)registry.writeValue(kPdfPrinterKey, drivers::kSentJobValue, std::to_string(jobId));
}

}  // namespace formetta::fill
