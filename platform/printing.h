// The printing system as the programs see it: the installed printers, the
// current user's default printer, making a printer the default, and sending a
// PDF document to a printer as one job.
//
// On Linux this is CUPS (cups_printing.cpp, library quillora_printing): the
// default printer is the user's CUPS default (the lpoptions "Default" line of
// ~/.cups/lpoptions, else the server's default), and setting it writes that
// per-user line. Tests hand a FakePrinting to the code that prints.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Outcome of sending a job: the printing system's job number, or the reason
// why it refused the job.
struct PrintJobResult {
    bool ok = false;
    int jobId = 0;
    std::string error;
};

class Printing {
public:
    virtual ~Printing() = default;

    // Names of the installed printers, in the printing system's own order
    // (CUPS: sorted by name). Printer instances ("name/instance") are left out.
    virtual std::vector<std::string> installedPrinters() = 0;
    // Name of the current default printer; empty when there is none.
    virtual std::string defaultPrinter() = 0;
    // Makes the named printer the current user's default printer (an empty
    // name takes the user's own choice away again). False when
    // no such printer is installed or the choice could not be stored; the
    // reason is then in lastError().
    virtual bool setDefaultPrinter(const std::string& name) = 0;
    // Job options as name/value texts (CUPS: "page-ranges" = "1-3,5", ...).
    using JobOptions = std::vector<std::pair<std::string, std::string>>;

    // Called with a job's number once the job exists and before its
    // document is sent: the printing system cannot start the job before.
    using JobCreated = std::function<void(int jobId)>;

    // Sends pdf (the bytes of one PDF document) to the printer as one job
    // titled title; onCreated (when set) runs between creating the job and
    // sending its document.
    virtual PrintJobResult printPdf(const std::string& printer, const std::string& title,
                                    const std::string& pdf, const JobOptions& options,
                                    const JobCreated& onCreated = {}) = 0;
    // Number of the current user's jobs on the printer that are not finished
    // yet (pending, held or processing); 0 also when the printer is unknown.
    virtual int activeJobs(const std::string& printer) = 0;
    // Why the last call failed (for log lines and messages).
    virtual std::string lastError() const = 0;
};

// The CUPS printing system reached through the user's default connection
// (CUPS_SERVER, ~/.cups/client.conf, or the local scheduler).
std::unique_ptr<Printing> openCupsPrinting();

// Printing without a printing system, for tests: a list of printers, a
// default, and a record of every job. Each kind of call can be told to fail.
class FakePrinting final : public Printing {
public:
    struct Job {
        std::string printer;
        std::string title;
        std::string pdf;
        JobOptions options;
    };

    std::vector<std::string> installedPrinters() override;
    std::string defaultPrinter() override;
    bool setDefaultPrinter(const std::string& name) override;
    PrintJobResult printPdf(const std::string& printer, const std::string& title,
                            const std::string& pdf, const JobOptions& options,
                            const JobCreated& onCreated = {}) override;
    int activeJobs(const std::string& printer) override;
    std::string lastError() const override { return lastError_; }

    std::vector<std::string> printers;
    std::string defaultName;
    std::vector<Job> jobs;
    // setDefaultPrinter reports success but leaves the default unchanged
    // (as when an LPDEST or PRINTER variable overrides the user's choice).
    bool ignoreSetDefault = false;
    bool failSetDefault = false;
    bool failPrint = false;
    // Answer of activeJobs (a test counts it down in onActiveJobs).
    int pendingJobs = 0;
    std::function<void()> onActiveJobs;
    // Called after each accepted job (a test's stand-in for the printer).
    std::function<void(const Job&)> onJob;

private:
    std::string lastError_;
};

}  // namespace platform
