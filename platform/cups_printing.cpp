// CUPS side of the printing interface. Every call opens the user's default
// connection (CUPS_HTTP_DEFAULT), so CUPS_SERVER and ~/.cups/client.conf are
// honoured and a scheduler restarted between calls is found again.
#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/printing.h"

namespace platform {
namespace {

// Owns a destination list from cupsGetDests2 / cupsGetNamedDest.
class DestList {
public:
    DestList() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
    ~DestList() { cupsFreeDests(count_, dests_); }
    DestList(const DestList&) = delete;
    DestList& operator=(const DestList&) = delete;

    int count() const { return count_; }
    cups_dest_t* dests() const { return dests_; }
    cups_dest_t& at(int i) const { return dests_[i]; }

private:
    cups_dest_t* dests_ = nullptr;
    int count_ = 0;
};

class CupsPrinting final : public Printing {
public:
    std::vector<std::string> installedPrinters() override {
        DestList list;
        std::vector<std::string> names;
        for (int i = 0; i < list.count(); ++i) {
            if (list.at(i).instance == nullptr) names.emplace_back(list.at(i).name);
        }
        return names;
    }

    std::string defaultPrinter() override {
        // LPDEST/PRINTER, then the user's lpoptions, then the server's default.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        if (dest == nullptr) return {};
        std::string name = dest->name;
        cupsFreeDests(1, dest);
        return name;
    }

    bool setDefaultPrinter(const std::string& name) override {
        DestList list;
        bool found = false;
        for (int i = 0; i < list.count(); ++i) {
            cups_dest_t& dest = list.at(i);
            bool mine = dest.instance == nullptr && name == dest.name;
            dest.is_default = mine ? 1 : 0;
            found = found || mine;
        }
        if (!found && !name.empty()) {
            lastError_ = "no printer named " + name;
            return false;
        }
        // Written to ~/.cups/lpoptions (for root: the server's lpoptions).
        if (cupsSetDests2(CUPS_HTTP_DEFAULT, list.count(), list.dests()) != 0) {
            lastError_ = "unable to store the default printer: " + std::string(std::strerror(errno));
            return false;
        }
        lastError_.clear();
        return true;
    }

    PrintJobResult printPdf(const std::string& printer, const std::string& title,
                            const std::string& pdf, const JobOptions& options,
                            const JobCreated& onCreated = {}) override {
        cups_option_t* cupsOptions = nullptr;
        int optionCount = 0;
        for (const auto& [name, value] : options) {
            optionCount = cupsAddOption(name.c_str(), value.c_str(), optionCount, &cupsOptions);
        }
        int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), optionCount,
                                  cupsOptions);
        cupsFreeOptions(optionCount, cupsOptions);
        if (jobId <= 0) return fail(printer, 0);
        if (onCreated) onCreated(jobId);
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), jobId, title.c_str(),
                              CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
            return fail(printer, jobId);
        }
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
            cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
            return fail(printer, jobId);
        }
        if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            return fail(printer, jobId);
        }
        lastError_.clear();
        return {true, jobId, {}};
    }

    int activeJobs(const std::string& printer) override {
        cups_job_t* jobs = nullptr;
        int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 1,
                                 CUPS_WHICHJOBS_ACTIVE);
        if (count < 0) {
            lastError_ = cupsLastErrorString();
            return 0;
        }
        cupsFreeJobs(count, jobs);
        return count;
    }

    std::string lastError() const override { return lastError_; }

private:
    // Keeps the scheduler's reason and cancels a job that was created but
    // could not be completed, so no half-sent job stays held in the queue.
    PrintJobResult fail(const std::string& printer, int jobId) {
        lastError_ = cupsLastErrorString();
        if (jobId > 0) cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), jobId, 0);
        return {false, 0, lastError_};
    }

    std::string lastError_;
};

}  // namespace

std::unique_ptr<Printing> openCupsPrinting() { return std::make_unique<CupsPrinting>(); }

}  // namespace platform
