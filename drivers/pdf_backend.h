// The PDF printer "QuilloraPDF": a CUPS backend that writes each job's PDF
// document into a file of the user who printed it.
//
// The scheduler runs the backend as root when it is installed root-owned with
// mode 0700. The backend then becomes the job's user (argv[2]) before it
// reads any of that user's settings or touches any path they name, so every
// file operation has exactly that user's rights. The only path opened as root
// is the scheduler's own spool file (argv[6]), read-only.
//
// Where the file goes, from the user's settings store (the same store the
// programs write; ~/.config/quillora/registry of the user's home, as the
// scheduler does not pass the user's XDG_CONFIG_HOME):
//   Software\QuilloraPDF  OutputFile    absolute path of the file to write
//                         BypassSaveAs  "1": write without asking. The backend
//                                       has no display to ask on, so it never
//                                       shows a dialog in any case.
// A job is written only when the user's own Formetta approved it by number in
// the user's settings store before the job could run (pdf_printer_protocol.h):
// the scheduler believes the user name any local client claims, and every
// local user can read a job's attributes, so nothing the job carries proves
// anything.
// Without an OutputFile the file is ~/QuilloraPDF/<job title>.pdf (the folder
// is created with mode 0700; an existing file of that name is kept and the
// new one gets " (2)", " (3)", ... before ".pdf").
//
// The file is written to a temporary file in the target folder and renamed
// into place, so the target is either the old file or the complete new one.
// The rename never replaces a file that is not the user's own (a colleague's
// file in a shared data folder stays as it is; the job fails). Its mode is
// 0600: the document is a filled patient form, often written into a folder
// that other users share; Formetta gives the saved form the mode of the form
// it replaces. The file's device and inode go into the user's store
// (WrittenFile), so that Formetta takes that very file.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/settings_store.h"

namespace drivers {

inline constexpr const char* kBackendScheme = "quillorapdf";
inline constexpr const char* kSettingsKey = "Software\\QuilloraPDF";
inline constexpr mode_t kOutputMode = 0600;

// Outcome of one step: empty error = success.
struct StepResult {
    std::string error;
    bool ok() const { return error.empty(); }
};

// Text for one line of the scheduler's log: the scheduler reads the
// backend's standard error as control lines ("STATE: ...", "ATTR: ..."), so
// every control character (line breaks included) and the backslash are
// written as escapes (\x0A, \\) and a text can never start a line of its own.
std::string escapeForLog(const std::string& text);

// The device line printed when the scheduler asks which devices exist.
std::string deviceLine();

// A job title made safe as a file name: no "/", no control characters, no
// leading dots, at most 200 bytes; "job-<id>" when nothing is left.
std::string fileNameFromTitle(const std::string& title, const std::string& jobId);

// The output path from the user's settings: OutputFile when set (it must be an
// absolute path), else home + "/QuilloraPDF/" + the title's file name + ".pdf".
// usedDefault tells which.
StepResult chooseOutputPath(const platform::SettingsStore& settings, const std::string& home,
                            const std::string& title, const std::string& jobId,
                            std::string& path, bool& usedDefault);

// The value of one option in the scheduler's options text (argv[5]:
// "name=value name2='a b' ..."); empty when the option is missing.
std::string jobOptionValue(const std::string& options, const std::string& name);

// The job may be written only when the user's own Formetta approved it: the
// store's ApprovedJob must name jobId (see pdf_printer_protocol.h). On
// success the approval is taken out of the store, so that it serves this one
// job. Called as the job's user.
StepResult takeApproval(platform::SettingsStore& settings, const std::string& jobId);

// The first user id of normal (login) accounts: UID_MIN of the login
// definitions file, 1000 when it does not say.
uid_t firstNormalUid(const std::string& loginDefs);
// A normal account somebody logs in with: a user id from firstNormal on and
// a login shell (not nologin or false). Jobs of other accounts (system
// accounts, services) are never written: nobody saves forms as them.
bool isLoginAccount(uid_t uid, const std::string& shell, uid_t firstNormal);

// Becomes the given user for good (supplementary groups, group, user) and
// checks that root cannot be regained. Refuses root itself and accounts that
// are no login accounts (isLoginAccount).
StepResult becomeUser(const std::string& userName, uid_t& uid, std::string& home);

// Copies the document read from `in` into a temporary file in path's folder,
// sets kOutputMode and renames it to path, never over a file that is not
// the user's own (a file of the user's own there is replaced). With
// keepExisting, no existing file is replaced at all: " (2)", " (3)", ... are
// tried before ".pdf", and path is updated to the name written. identity, when
// given, receives the written file's "device:inode". The input must be a PDF document,
// possibly wrapped in printer job language lines (queues with a printer
// description add them); the file gets the PDF document alone.
StepResult writeDocument(int in, std::string& path, bool keepExisting,
                         std::string* identity = nullptr);

// The whole backend; argv as the scheduler passes it. Returns a CUPS backend
// exit code.
int runBackend(int argc, char** argv);

}  // namespace drivers
