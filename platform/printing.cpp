#include "platform/printing.h"

#include <algorithm>

namespace platform {

std::vector<std::string> FakePrinting::installedPrinters() { return printers; }

std::string FakePrinting::defaultPrinter() { return defaultName; }

bool FakePrinting::setDefaultPrinter(const std::string& name) {
    const bool known = name.empty() ||
                       std::find(printers.begin(), printers.end(), name) != printers.end();
    if (failSetDefault || !known) {
        lastError_ = "no printer named " + name;
        return false;
    }
    if (!ignoreSetDefault) defaultName = name;
    lastError_.clear();
    return true;
}

PrintJobResult FakePrinting::printPdf(const std::string& printer, const std::string& title,
                                      const std::string& pdf, const JobOptions& options,
                                      const JobCreated& onCreated) {
    if (failPrint || std::find(printers.begin(), printers.end(), printer) == printers.end()) {
        lastError_ = "The printer or class does not exist.";
        return {false, 0, lastError_};
    }
    if (onCreated) onCreated(static_cast<int>(jobs.size()) + 1);
    jobs.push_back({printer, title, pdf, options});
    lastError_.clear();
    if (onJob) onJob(jobs.back());
    return {true, static_cast<int>(jobs.size()), {}};
}

int FakePrinting::activeJobs(const std::string&) {
    if (onActiveJobs) onActiveJobs();
    return pendingJobs;
}

}  // namespace platform
