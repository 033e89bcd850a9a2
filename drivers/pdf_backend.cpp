#include "drivers/pdf_backend.h"
#include "drivers/pdf_printer_protocol.h"
#include "platform/file_io.h"
#include "platform/text_escape.h"

#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace drivers {
namespace {

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to size bytes, fewer only at the end of the input.
ssize_t readFull(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// "name.pdf" -> "name (2).pdf".
std::string numberedName(const std::string& path, int number) {
    std::string stem = path;
    std::string extension;
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".pdf") == 0) {
        extension = ".pdf";
        stem.resize(stem.size() - 4);
    }
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Renames from to to only when no file of that name exists (-1 with EEXIST
// otherwise). Where the file system cannot rename that way, a second name
// made with link() (which never replaces either) stands in for the rename.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

// Starts and ends a printer job language section.
constexpr const char* kUniversalExit = "\x1b%-12345X";

void logLine(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, escapeForLog(text).c_str());
}

// The job's overall time limit. A backend that hangs (a file system that does
// not answer, a path the user made to block) would hold the shared queue for
// every user; on the alarm the job fails and the queue goes on.
constexpr unsigned kTimeLimitSeconds = 300;

void onTimeLimit(int) {
    static const char line[] = "ERROR: the job took too long and was stopped\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(CUPS_BACKEND_FAILED);
}

}  // namespace

std::string escapeForLog(const std::string& text) {
    return platform::escapeControls(text, true);
}

std::string deviceLine() {
    return std::string("direct ") + kBackendScheme +
           ":/ \"Quillora PDF printer\" \"QuilloraPDF (writes PDF files)\"";
}

std::string fileNameFromTitle(const std::string& title, const std::string& jobId) {
    std::string name;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f) {
            name += '_';
        } else {
            name += c;
        }
    }
    const auto firstKept = name.find_first_not_of(". ");
    name = firstKept == std::string::npos ? std::string() : name.substr(firstKept);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) {
        name.resize(name.size() - 4);
    }
    if (name.size() > 200) {
        name.resize(200);
        // Do not leave half a UTF-8 sequence at the cut.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) {
            name.pop_back();
        }
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0) name.pop_back();
    }
    if (name.empty()) name = "job-" + jobId;
    return name;
}

StepResult chooseOutputPath(const platform::SettingsStore& settings, const std::string& home,
                            const std::string& title, const std::string& jobId,
                            std::string& path, bool& usedDefault) {
    const auto outputFile = settings.readValue(kSettingsKey, "OutputFile");
    if (outputFile && !outputFile->empty()) {
        if ((*outputFile)[0] != '/') {
            return {"OutputFile is not an absolute path: " + *outputFile};
        }
        if (outputFile->back() == '/') return {"OutputFile names a folder: " + *outputFile};
        path = *outputFile;
        usedDefault = false;
        return {};
    }
    if (home.empty() || home[0] != '/') return {"the user has no home folder"};
    path = home + "/QuilloraPDF/" + fileNameFromTitle(title, jobId) + ".pdf";
    usedDefault = true;
    return {};
}

std::string jobOptionValue(const std::string& options, const std::string& name) {
    // "name=value name2='a b' name3" as the scheduler writes argv[5].
    size_t i = 0;
    while (i < options.size()) {
        while (i < options.size() && options[i] == ' ') ++i;
        size_t j = i;
        while (j < options.size() && options[j] != ' ' && options[j] != '=') ++j;
        const std::string key = options.substr(i, j - i);
        std::string value;
        if (j < options.size() && options[j] == '=') {
            ++j;
            char quote = 0;
            while (j < options.size() && (quote != 0 || options[j] != ' ')) {
                const char c = options[j++];
                if (quote == 0 && (c == '\'' || c == '"')) {
                    quote = c;
                } else if (c == quote) {
                    quote = 0;
                } else if (c == '\\' && j < options.size()) {
                    value += options[j++];
                } else {
                    value += c;
                }
            }
        }
        if (key == name) return value;
        i = j;
    }
    return {};
}

StepResult takeApproval(platform::SettingsStore& settings, const std::string& jobId) {
    const auto approved = settings.readValue(kSettingsKey, kApprovedJobValue);
    if (!approved || approved->empty()) {
        return {"no save of the user's is waiting for a job (no approved job in the user's "
                "settings)"};
    }
    if (jobId.empty() || *approved != jobId) {
        return {"the job is not the one the user's save approved (job " + *approved + ")"};
    }
    // An approval serves one job: taken out before anything is written.
    if (!settings.deleteValue(kSettingsKey, kApprovedJobValue) ||
        settings.readValue(kSettingsKey, kApprovedJobValue)) {
        return {"the approval could not be taken out of the user's settings"};
    }
    return {};
}

uid_t firstNormalUid(const std::string& loginDefs) {
    // "UID_MIN <number>" of the system's login definitions; 1000 otherwise.
    uid_t first = 1000;
    const int fd = ::open(loginDefs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return first;
    std::string text(16384, '\0');
    const ssize_t n = readFull(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("UID_MIN", 0) != 0 || line.size() < 8 || (line[7] != ' ' && line[7] != '\t'))
            continue;
        const size_t digits = line.find_first_of("0123456789", 7);
        if (digits == std::string::npos) continue;
        char* stop = nullptr;
        const unsigned long value = std::strtoul(line.c_str() + digits, &stop, 10);
        if (value > 0 && value < 0x7fffffffUL) first = static_cast<uid_t>(value);
    }
    return first;
}

bool isLoginAccount(uid_t uid, const std::string& shell, uid_t firstNormal) {
    if (uid < firstNormal || shell.empty()) return false;
    const std::string name = baseOf(shell);
    return name != "nologin" && name != "false";
}

StepResult becomeUser(const std::string& userName, uid_t& uid, std::string& home) {
    errno = 0;
    const struct passwd* pw = ::getpwnam(userName.c_str());
    if (pw == nullptr) return {"unknown user " + userName};
    if (pw->pw_uid == 0) return {"jobs of root are not written (the file would be root's)"};
    if (!isLoginAccount(pw->pw_uid, pw->pw_shell != nullptr ? pw->pw_shell : "",
                        firstNormalUid("/etc/login.defs"))) {
        return {"jobs of system accounts are not written (" + userName + ")"};
    }
    const uid_t targetUid = pw->pw_uid;
    const gid_t targetGid = pw->pw_gid;
    home = pw->pw_dir != nullptr ? pw->pw_dir : "";
    const std::string name = pw->pw_name;

    if (::geteuid() == 0) {
        if (::initgroups(name.c_str(), targetGid) != 0) return {errnoText("initgroups", errno)};
        if (::setgid(targetGid) != 0) return {errnoText("setgid", errno)};
        if (::setuid(targetUid) != 0) return {errnoText("setuid", errno)};
    }
    // Without root only the job's own user can be served.
    if (::getuid() != targetUid || ::geteuid() != targetUid || ::getgid() != targetGid ||
        ::getegid() != targetGid) {
        return {"cannot act as user " + name + " (running as uid " +
                std::to_string(::geteuid()) + ")"};
    }
    if (::setuid(0) == 0 || ::seteuid(0) == 0) return {"root could be regained after the switch"};
    uid = targetUid;
    return {};
}

StepResult writeDocument(int in, std::string& path, bool keepExisting, std::string* identity) {
    std::vector<char> buffer(65536);
    const ssize_t first = readFull(in, buffer.data(), buffer.size());
    if (first < 0) return {errnoText("reading the job", errno)};
    std::string pending(buffer.data(), static_cast<size_t>(first));
    // Queues with a printer description may wrap the PDF in printer job
    // language (PJL) lines; the file gets the PDF document alone.
    const bool wrapped = pending.rfind(kUniversalExit, 0) == 0;
    const size_t start = wrapped ? pending.find("%PDF-") : 0;
    if (start == std::string::npos || pending.compare(start, 5, "%PDF-") != 0) {
        return {"the job is not a PDF document"};
    }
    pending.erase(0, start);

    const std::string folder = folderOf(path);
    std::string temp = folder + "/." + baseOf(path) + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) return {errnoText("cannot create a file in " + folder, errno)};

    int error = 0;
    std::string failedStep;
    // The last bytes are held back until the end of the input, where the
    // closing PJL lines of a wrapped job are cut off.
    constexpr size_t kHeldBack = 4096;
    for (;;) {
        if (pending.size() > kHeldBack) {
            const size_t ready = pending.size() - kHeldBack;
            if (!platform::writeAll(out, pending.data(), ready)) {
                error = errno;
                failedStep = "writing " + temp;
                break;
            }
            pending.erase(0, ready);
        }
        const ssize_t n = readFull(in, buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            failedStep = "reading the job";
            break;
        }
        if (n == 0) break;
        pending.append(buffer.data(), static_cast<size_t>(n));
    }
    if (error == 0 && wrapped) {
        const size_t end = pending.rfind("%%EOF");
        const size_t exit = end == std::string::npos ? end : pending.find(kUniversalExit, end);
        if (exit != std::string::npos) pending.resize(exit);
    }
    if (error == 0 && !platform::writeAll(out, pending.data(), pending.size())) {
        error = errno;
        failedStep = "writing " + temp;
    }
    if (error == 0 && ::fchmod(out, kOutputMode) != 0) {
        error = errno;
        failedStep = "setting the mode of " + temp;
    }
    if (error == 0 && ::fsync(out) != 0) {
        error = errno;
        failedStep = "writing " + temp;
    }
    struct stat written {};
    if (error == 0 && ::fstat(out, &written) != 0) {
        error = errno;
        failedStep = "writing " + temp;
    }
    if (identity != nullptr) *identity = fileIdentityText(written.st_dev, written.st_ino);
    if (::close(out) != 0 && error == 0) {
        error = errno;
        failedStep = "writing " + temp;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return {errnoText(failedStep, error)};
    }

    if (!keepExisting) {
        // Never over somebody else's file: the name is taken when it is free,
        // or when what is there is the user's own (an old result of theirs).
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (renameNoReplace(temp, path) == 0) return {};
            error = errno;
            if (error != EEXIST) break;
            struct stat there {};
            if (::lstat(path.c_str(), &there) != 0) {
                error = errno;
                if (error == ENOENT) continue;
                break;
            }
            if (there.st_uid != ::getuid() || S_ISDIR(there.st_mode)) {
                ::unlink(temp.c_str());
                return {path + " is somebody else's; it is not replaced"};
            }
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = errno;
                break;
            }
        }
        ::unlink(temp.c_str());
        return {errnoText("cannot put the file in place as " + path, error)};
    }
    // Earlier output is kept: the next free name is taken.
    for (int number = 1; number < 1000; ++number) {
        const std::string candidate = number == 1 ? path : numberedName(path, number);
        if (renameNoReplace(temp, candidate) == 0) {
            path = candidate;
            return {};
        }
        if (errno != EEXIST) {
            error = errno;
            ::unlink(temp.c_str());
            return {errnoText("cannot put the file in place as " + candidate, error)};
        }
    }
    ::unlink(temp.c_str());
    return {"no free file name beside " + path};
}

int runBackend(int argc, char** argv) {
    if (argc == 1) {
        std::printf("%s\n", deviceLine().c_str());
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    struct sigaction onAlarm {};
    onAlarm.sa_handler = onTimeLimit;
    ::sigaction(SIGALRM, &onAlarm, nullptr);
    ::alarm(kTimeLimitSeconds);

    const std::string jobId = argv[1];
    const std::string userName = argv[2];
    const std::string title = argv[3];

    // The spool file is the scheduler's, readable only by root and lp: open it
    // before giving root away. Nothing else is opened as root.
    int in = STDIN_FILENO;
    if (argc == 7) {
        in = ::open(argv[6], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) {
            logLine("ERROR", errnoText("cannot open the job file", errno));
            return CUPS_BACKEND_FAILED;
        }
    }

    uid_t uid = 0;
    std::string home;
    const StepResult became = becomeUser(userName, uid, home);
    if (!became.ok()) {
        logLine("ERROR", became.error);
        return CUPS_BACKEND_FAILED;
    }

    const auto settings = platform::openSettingsStoreAt(platform::userSettingsFolder(home, ""));
    const StepResult allowed = takeApproval(*settings, jobId);
    if (!allowed.ok()) {
        logLine("ERROR", "job " + jobId + " of " + userName + " refused: " + allowed.error);
        return CUPS_BACKEND_FAILED;
    }
    std::string path;
    bool usedDefault = false;
    const StepResult chosen = chooseOutputPath(*settings, home, title, jobId, path, usedDefault);
    if (!chosen.ok()) {
        logLine("ERROR", chosen.error);
        return CUPS_BACKEND_FAILED;
    }
    if (usedDefault) {
        const std::string folder = folderOf(path);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            logLine("ERROR", errnoText("cannot create " + folder, errno));
            return CUPS_BACKEND_FAILED;
        }
    }
    logLine("INFO", "Writing " + path);
    std::string identity;
    const StepResult written = writeDocument(in, path, usedDefault, &identity);
    if (in != STDIN_FILENO) ::close(in);
    if (!written.ok()) {
        logLine("ERROR", written.error);
        return CUPS_BACKEND_FAILED;
    }
    // Tells the user's Formetta that the file is this job's, and which file
    // it is (whatever is put under its name afterwards is not).
    if (!settings->writeValue(kSettingsKey, kWrittenFileValue, identity) ||
        !settings->writeValue(kSettingsKey, kWrittenJobValue, jobId)) {
        logLine("WARNING", "could not record the job in the user's settings");
    }
    logLine("INFO", "Saved " + path);
    return CUPS_BACKEND_OK;
}

}  // namespace drivers
