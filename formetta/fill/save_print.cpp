#include "formetta/fill/save_print.h"
#include "drivers/pdf_printer_protocol.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Copies `from` into a new temporary file in `to`'s folder, flushes it to
// disk and renames it over `to`. The temporary file is removed on failure.
Status copyThenRename(const std::string& from, const std::string& to, const FormIdentity& id) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return fileFailure(errno, err::kFileNotFound);
    struct stat info {};
    ::fstat(in, &info);
    std::string temp = folderOf(to) + "/.formetta-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return fileFailure(error, err::kPathNotFound);
    }
    if (id.known) {
        applyIdentity(out, id);
    } else {
        ::fchmod(out, info.st_mode & 0777);
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (!platform::writeAll(out, buffer, static_cast<size_t>(n))) {
            error = errno;
            break;
        }
    }
    if (error == 0 && ::fsync(out) != 0) error = errno;
    ::close(in);
    if (::close(out) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return fileFailure(error, err::kFileNotFound);
    }
    ::unlink(from.c_str());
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

bool fileExists(const std::string& path) {
    // Only this user's own regular file counts: a link or another user's
    // file under the name is not the printer's result.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

Status replaceFile(const std::string& from, const std::string& to) {
    if (!fileExists(from)) return Failure::of(err::kFileNotFound);
    const FormIdentity id = identityOf(to);
    if (id.known) {
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return fileFailure(errno, err::kFileNotFound);
        applyIdentity(fd, id);
        ::close(fd);
    }
    // rename(2) swaps the name over in one step: a reader sees the old form or
    // the saved one, and a failure leaves the old form where it was.
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::success();
    if (errno == EXDEV) return copyThenRename(from, to, id);
    return fileFailure(errno, err::kFileNotFound);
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
    const std::string& tempName = s_.state.TempName;
    std::string previous = s_.printing.defaultPrinter();
    int attempts = 0;
    for (;;) {
        std::string printer = kPdfPrinterName;
        // Proves the folder is writable and removes an old result.
        // What is there under the name and is not this user's own is left
        // alone (both steps report it): never deleted, never written.
        proc.ok(files::createEmptyFile(tempName));
        proc.ok(files::deleteFile(tempName));
        wait(0.5);
        SaveRegistryEntry(s_.registry, kPdfPrinterKey, "OutputFile", tempName);
        SaveRegistryEntry(s_.registry, kPdfPrinterKey, "BypassSaveAs", "1");
        prepareJobToken();
        proc.ok(setTheDefault(printer));
        wait(0.5);
        if (s_.printing.defaultPrinter() != printer) {
            s_.reporter.showMessage("Unable to set Printer to " + printer +
                                    " - Unable to continue" + pdfPrinterProblem(printer));
            return;
        }
        proc.ok(s_.document.setPrintSetting(3));
        printAllPages(proc, printer, 0);
        wait(1.0);
        waitForQueue(printer);
        if (files::fileExists(tempName) && writtenByOurJob()) {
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

std::string SaveAndPrint::pdfPrinterProblem(const std::string& printer) {
    const std::vector<std::string> installed = s_.printing.installedPrinters();
    if (std::find(installed.begin(), installed.end(), printer) == installed.end()) {
        return "\n\nThe form was not saved: the printer " + printer +
               ", through which Formetta saves, is not set up on this computer (its queue is "
               "missing, or the printing system is not running). An administrator adds it, as "
               "root, with:\n" + kPdfPrinterQueueCommand;
    }
    // The queue is there, but the user's default stays another printer: the
    // variables LPDEST and PRINTER name the default before the user's choice.
    return "\n\nThe form was not saved: the printer " + printer +
           " could not be made the default printer (LPDEST or PRINTER may name another one).";
}

void SaveAndPrint::prepareJobToken() {
    // 16 bytes from the kernel's random source, as hex after a letter (a
    // job option of digits only would travel as a number).
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string token;
    if (got == sizeof bytes) {
        static const char kHex[] = "0123456789abcdef";
        token = "t";
        for (const unsigned char b : bytes) {
            token += kHex[b >> 4];
            token += kHex[b & 15];
        }
    }
    // Without a token (no random source) the printer writes nothing: Save
    // then fails as with a printer that produces no file.
    (void)s_.registry.deleteValue(kPdfPrinterKey, drivers::kSentJobValue);
    (void)s_.registry.deleteValue(kPdfPrinterKey, drivers::kWrittenJobValue);
    SaveRegistryEntry(s_.registry, kPdfPrinterKey, drivers::kJobTokenValue, token);
}

bool SaveAndPrint::writtenByOurJob() const {
    const auto sent = s_.registry.readValue(kPdfPrinterKey, drivers::kSentJobValue);
    const auto written = s_.registry.readValue(kPdfPrinterKey, drivers::kWrittenJobValue);
    return sent && !sent->empty() && written == sent;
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
    const std::string& tempName = s_.state.TempName;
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
    if (!saved_ || !files::fileExists(tempName) || !writtenByOurJob()) {
        // A file there that this run's job did not write (an old result, a
        // job sent by somebody else in the user's name) never takes the
        // form's place; when it is the user's own it is not needed either.
        if (files::fileExists(tempName)) (void)files::deleteFile(tempName);
        s_.reporter.showMessage("Unable to create " + tempName);
        return;
    }
    // The saved file takes the form's place in one step; the form is never
    // emptied or deleted first, so a failed replacement keeps it intact.
    proc.line(110);
    const Status replaced = files::replaceFile(tempName, viewFile);
    formSaved_ = replaced.ok();
    if (!replaced) {
        s_.reporter.showMessage("TempName$ " + tempName + "\r\n" + "ViewFile$ " + viewFile);
        proc.fail(replaced.failure());
    }
    proc.line(190);
}

}  // namespace formetta::fill
