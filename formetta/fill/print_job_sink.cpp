#include "formetta/fill/print_job_sink.h"

#include <fstream>
#include <sstream>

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
    const platform::PrintJobResult sent = printing_.printPdf(printer, title_, pdf, options);
    if (!sent.ok) {
        whyNot = printer.empty() ? "no printer chosen" : sent.error;
        return false;
    }
    whyNot.clear();
    return true;
}

}  // namespace formetta::fill
