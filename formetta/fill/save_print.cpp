#include "formetta/fill/save_print.h"
#include "drivers/pdf_printer_protocol.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace formetta::fill {

using startup::Failure;
using startup::Procedure;
using startup::Status;
namespace err = startup::err;

namespace {

// VB-style number of the failure an errno gives for a file step.
Failure fileFailure(int error, int notFound) {
    switch (error) {
        case ENOENT: return Failure::of(notFound);
        case ENOTDIR: return Failure::of(err::kPathNotFound);
        case EACCES:
        case EPERM:
        case EROFS: return Failure::of(err::kPermissionDenied);
        case ENOSPC: return Failure::of(61);  // "Disk full"
        case EIO: return Failure::of(57);     // "Device I/O error"
        default: return Failure::of(err::kPathFileAccessError);
    }
}

// Error number and text of a printing-system refusal.
constexpr int kPrinterError = 482;

std::string upperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits, owner and group the saved file takes over from the
// form it replaces, so that a form readable by its owner alone does not
// become readable by others when it is filled.
struct FormIdentity {
    bool known = false;  // false: there was no form; the saved file keeps its own
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

FormIdentity identityOf(const std::string& path) {
    FormIdentity id;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        id.known = true;
        id.mode = info.st_mode & 0777;
        id.uid = info.st_uid;
        id.gid = info.st_gid;
    }
    return id;
}

// Gives the open file the form's owner and group where this user may set
// them, and the form's mode; a group that cannot be kept gets no rights.
void applyIdentity(int fd, const FormIdentity& id) {
    if (!id.known) return;
    mode_t mode = id.mode;
    if (::fchown(fd, id.uid, id.gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), id.gid) != 0) {
        struct stat own {};
        if (::fstat(fd, &own) != 0 || own.st_gid != id.gid) mode &= ~static_cast<mode_t>(0070);
    }
    ::fchmod(fd, mode);
}

// Copies the open file `in` (from its start) into a new temporary file in
// `to`'s folder, gives it the form's identity (or `in`'s mode when there was
// no form), flushes it to disk and renames it over `to`. The temporary file
// is removed on failure; `to` is then unchanged.
Status copyIntoPlace(int in, const std::string& to, const FormIdentity& id) {
    struct stat info {};
    if (::fstat(in, &info) != 0) return fileFailure(errno, err::kFileNotFound);
    std::string temp = folderOf(to) + "/.formetta-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) return fileFailure(errno, err::kPathNotFound);
    if (id.known) {
        applyIdentity(out, id);
    } else {
        ::fchmod(out, info.st_mode & 0777);
    }
    char buffer[65536];
    int error = 0;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(in, buffer, sizeof buffer, offset);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        offset += n;
        if (!platform::writeAll(out, buffer, static_cast<size_t>(n))) {
            error = errno;
            break;
        }
    }
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return fileFailure(error, err::kFileNotFound);
    }
    return Status::success();
}

}  // namespace

namespace files {

Status createEmptyFile(const std::string& path) {
    // TempName lies in the shared data folder under a name anybody can
    // guess: an old result that is this user's own regular file is removed
    // first; anything else there (a link, somebody else's file) is never
    // opened, emptied or written through.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            return Failure::of(err::kPermissionDenied);
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fileFailure(errno, err::kPathNotFound);
        }
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? Failure::of(err::kPermissionDenied)
                               : fileFailure(errno, err::kPathNotFound);
    }
    ::close(fd);
    return Status::success();
}

Status deleteFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return Failure::of(err::kFileNotFound);  // Kill deletes files only
    }
    // Another user's file or link in the shared folder is not ours to remove.
    if (::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
        return Failure::of(err::kPermissionDenied);
    }
    if (::unlink(path.c_str()) != 0) return fileFailure(errno, err::kFileNotFound);
    return Status::success();
}

int openOwnFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

Status replaceFromDescriptor(int fd, const std::string& to) {
    // A copy, never a rename of the saved file's name: what is under that
    // name may have changed since it was checked; the descriptor has not.
    return copyIntoPlace(fd, to, identityOf(to));
}

Status replaceFile(const std::string& from, const std::string& to) {
    const int fd = openOwnFile(from);
    if (fd < 0) return Failure::of(err::kFileNotFound);
    const Status replaced = replaceFromDescriptor(fd, to);
    ::close(fd);
    if (replaced) ::unlink(from.c_str());
    return replaced;
}

bool takenBySomebodyElse(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 &&
           (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid());
}

}  // namespace files

Status ControlPrintableDocument::result(bool ok) const {
    if (ok) return Status::success();
    return Failure::of(kPrinterError, "Printer error: " + control_.lastError());
}

Status ControlPrintableDocument::setPrintSetting(int value) {
    control_.setPrintSetting(value);
    return Status::success();
}

startup::Result<int> ControlPrintableDocument::pageCount() {
    if (!control_.isOpen()) return Failure::of(err::kObjectVariableNotSet);
    return control_.pageCount();
}

Status ControlPrintableDocument::startPrintJob(const std::string& printer, int confirm) {
    return result(control_.startPrintJob(printer, confirm));
}

Status ControlPrintableDocument::printPage(int page) { return result(control_.printPage(page)); }

Status ControlPrintableDocument::endPrintJob() { return result(control_.endPrintJob()); }

Status ControlPrintableDocument::closeDocument() {
    control_.closeDocument();
    return Status::success();
}

std::unique_ptr<platform::SettingsStore> openPdfPrinterSettingsStore() {
    const struct passwd* pw = ::getpwuid(::getuid());
    const char* envHome = std::getenv("HOME");
    const std::string home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir
                             : envHome != nullptr                      ? envHome
                                                                       : "";
    return platform::openSettingsStoreAt(platform::userSettingsFolder(home, ""));
}

void SaveAndPrint::wait(double seconds) {
    if (s_.waitSeconds) {
        s_.waitSeconds(seconds);
        return;
    }
    const double start = s_.clock.monotonicSeconds();
    do {
        s_.events.processEvents();
        if (s_.clock.monotonicSeconds() - start >= seconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (s_.clock.monotonicSeconds() - start < seconds);
}

// The PDF printer writes its file when the scheduler runs the job, which can
// take longer than the fixed wait on a busy machine: keep waiting while the
// queue still holds our job, so a slow job is not counted as a failed one
// (and printed once more).
void SaveAndPrint::waitForQueue(const std::string& printer) {
    const double start = s_.clock.monotonicSeconds();
    while (s_.printing.activeJobs(printer) > 0 &&
           s_.clock.monotonicSeconds() - start < s_.queueWaitLimitSeconds) {
        wait(0.25);
    }
}

// Each step that fails is reported and the next one runs, as in every
// reporting procedure: a job that did not start makes the page and end steps
// fail (and be reported) too.
void SaveAndPrint::printAllPages(Procedure& proc, const std::string& printer, int confirm) {
    proc.ok(s_.document.startPrintJob(printer, confirm));
    const auto pages = s_.document.pageCount();
    if (proc.ok(pages)) {
        for (int page = 1; page <= pages.value(); ++page) proc.ok(s_.document.printPage(page));
    }
    proc.ok(s_.document.endPrintJob());
}

void SaveAndPrint::cmdPrint_Click() {
    Procedure proc(s_.reporter, startup::tags::cmdPrint_Click);
    const std::string printer = s_.printing.defaultPrinter();
    proc.ok(s_.document.setPrintSetting(3));
    printAllPages(proc, printer, 1);
    Printed = true;
}

void SaveAndPrint::cmdSave_Click() {
    Procedure proc(s_.reporter, startup::tags::cmdSave_Click);
    std::string previous = s_.printing.defaultPrinter();
    int attempts = 0;
    for (;;) {
        std::string printer = kPdfPrinterName;
        // A colleague's file (or anything not this user's own) under the
        // name is never touched, and the printer would not replace it: the
        // save goes to a free name instead.
        if (files::takenBySomebodyElse(tempName_) && s_.otherTempName) {
            if (auto other = s_.otherTempName()) tempName_ = *other;
        }
        const std::string& tempName = tempName_;
        // Proves the folder is writable and removes an old result.
        // What is there under the name and is not this user's own is left
        // alone (both steps report it): never deleted, never written.
        proc.ok(files::createEmptyFile(tempName));
        proc.ok(files::deleteFile(tempName));
        wait(0.5);
        SaveRegistryEntry(s_.registry, kPdfPrinterKey, "OutputFile", tempName);
        SaveRegistryEntry(s_.registry, kPdfPrinterKey, "BypassSaveAs", "1");
        forgetEarlierJobs();
        proc.ok(setTheDefault(printer));
        wait(0.5);
        if (s_.printing.defaultPrinter() != printer) {
            std::vector<std::string> lines{"Unable to set Printer to " + printer +
                                           " - Unable to continue",
                                           ""};
            for (const std::string& line : pdfPrinterProblem(printer)) lines.push_back(line);
            s_.reporter.showMessageLines(lines);
            return;
        }
        proc.ok(s_.document.setPrintSetting(3));
        printAllPages(proc, printer, 0);
        wait(1.0);
        waitForQueue(printer);
        const int result = openOurResult();
        if (result >= 0) {
            ::close(result);
            saved_ = true;
            break;
        }
        ++attempts;
        if (attempts < 4) {
            s_.reporter.showMessage("Error printing - retry #" + startup::numberText(attempts));
            continue;
        }
        s_.reporter.showMessage("Formetta - cmdSave - Failed to save " + tempName + " - retrying");
        break;
    }
    if (previous.empty()) {
        // There was no default printer before: take the user's choice away
        // again instead of leaving the PDF printer as the default.
        if (!s_.printing.setDefaultPrinter(""))
            proc.fail(Failure::of(kPrinterError, "Printer error"));
    } else {
        proc.ok(setTheDefault(previous));
    }
    Modified = false;
}

std::vector<std::string> SaveAndPrint::pdfPrinterProblem(const std::string& printer) {
    const std::vector<std::string> installed = s_.printing.installedPrinters();
    if (std::find(installed.begin(), installed.end(), printer) == installed.end()) {
        return {"The form was not saved: the printer " + printer +
                    ", through which Formetta saves, is not set up on this computer (its queue is "
                    "missing, or the printing system is not running). An administrator adds it, "
                    "as root, with:",
                kPdfPrinterQueueCommand};
    }
    // The queue is there, but the user's default stays another printer: the
    // variables LPDEST and PRINTER name the default before the user's choice.
    return {"The form was not saved: the printer " + printer +
            " could not be made the default printer (LPDEST or PRINTER may name another one)."};
}

void SaveAndPrint::forgetEarlierJobs() {
    // What an earlier attempt (or an earlier run) left must not pass for
    // this attempt's job: the printer writes only the job approved next
    // (print_job_sink.h, approveJob), and records it anew.
    for (const char* value : {drivers::kApprovedJobValue, drivers::kSentJobValue,
                              drivers::kWrittenJobValue, drivers::kWrittenFileValue}) {
        (void)s_.registry.deleteValue(kPdfPrinterKey, value);
    }
}

std::string SaveAndPrint::writtenIdentity() const {
    const auto sent = s_.registry.readValue(kPdfPrinterKey, drivers::kSentJobValue);
    const auto written = s_.registry.readValue(kPdfPrinterKey, drivers::kWrittenJobValue);
    const auto file = s_.registry.readValue(kPdfPrinterKey, drivers::kWrittenFileValue);
    if (!sent || sent->empty() || written != sent || !file) return {};
    return *file;
}

int SaveAndPrint::openOurResult() const {
    const std::string identity = writtenIdentity();
    if (identity.empty()) return -1;
    const int fd = files::openOwnFile(tempName_);
    if (fd < 0) return -1;
    struct stat info {};
    char head[5] = {};
    if (::fstat(fd, &info) != 0 || drivers::fileIdentityText(info.st_dev, info.st_ino) != identity ||
        ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::string_view(head, sizeof head) != "%PDF-") {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SaveAndPrint::removeLeftResult() {
    // Only the very file the printer wrote is removed; anything else under
    // the name (a file of the user's that somebody moved there) is left.
    struct stat info {};
    const std::string identity = s_.registry.readValue(kPdfPrinterKey, drivers::kWrittenFileValue)
                                     .value_or(std::string{});
    if (!identity.empty() && ::lstat(tempName_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid() &&
        drivers::fileIdentityText(info.st_dev, info.st_ino) == identity) {
        ::unlink(tempName_.c_str());
    }
}

Status SaveAndPrint::setTheDefault(const std::string& name) {
    for (const std::string& installed : s_.printing.installedPrinters()) {
        if (installed != name) continue;
        if (!s_.printing.setDefaultPrinter(installed)) {
            return Failure::of(kPrinterError, "Printer error");
        }
        s_.events.processEvents();
        if (s_.printing.defaultPrinter() != name) {
            s_.reporter.showMessage("Unable to set printer to " + name);
        }
        return Status::success();
    }
    s_.reporter.showMessage("Unable to set default printer to: " + name);
    return Status::success();
}

std::int16_t SaveAndPrint::SetTheDefaultByName(std::string& ThePrinterName) {
    // Failures are reported by the caller; callers that ignore the result
    // ignore them too, as the routine has no error handling of its own.
    (void)setTheDefault(ThePrinterName);
    return 0;
}

void SaveAndPrint::SaveRegistryEntry(platform::SettingsStore& hKey, const std::string& strPath,
                                     const std::string& strvalue, const std::string& strData) {
    Procedure proc(s_.reporter, startup::tags::SaveRegistryEntry);
    if (!hKey.createKey(strPath)) {
        proc.fail(Failure::of(err::kPathFileAccessError));
        return;
    }
    if (!hKey.writeValue(strPath, strvalue, strData)) {
        proc.fail(Failure::of(err::kPathFileAccessError));
    }
}

void SaveAndPrint::Form_QueryUnload() {
    if (Printed) return;
    if (upperAscii(s_.state.ViewFile).find("VALID") == std::string::npos) return;
    if (s_.reporter.askYesNo("You have not printed this file yet.  Print it now?")) {
        cmdPrint_Click();
    }
}

void SaveAndPrint::Form_Unload() {
    Procedure proc(s_.reporter, startup::tags::Form_Unload);
    const std::string& viewFile = s_.state.ViewFile;
    proc.line(10);
    proc.line(20);
    if (Modified) {
        proc.line(30);
        cmdSave_Click();
    }
    proc.line(50);
    proc.ok(s_.document.closeDocument());
    proc.line(60);
    s_.events.processEvents();
    // Only the very file the printer wrote for this run's own job takes the
    // form's place: opened without following a link, checked on the open
    // file (the device and inode the printer recorded, a PDF document), and
    // copied from that descriptor. Whatever was put under the name instead
    // (an old result, a job sent by somebody else in the user's name,
    // another file of the user's moved there) never does.
    const int result = saved_ ? openOurResult() : -1;
    if (result < 0) {
        removeLeftResult();
        s_.reporter.showMessage("Unable to create " + tempName_);
        return;
    }
    // The saved file takes the form's place in one step; the form is never
    // emptied or deleted first, so a failed replacement keeps it intact.
    proc.line(110);
    const Status replaced = files::replaceFromDescriptor(result, viewFile);
    ::close(result);
    formSaved_ = replaced.ok();
    if (!replaced) {
        s_.reporter.showMessageLines({"TempName$ " + tempName_, "ViewFile$ " + viewFile});
        proc.fail(replaced.failure());
    } else {
        removeLeftResult();
    }
    proc.line(190);
}

}  // namespace formetta::fill
