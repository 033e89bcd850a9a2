#include "formetta/cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace formetta::cli {

namespace {

std::string reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Holds back the signals that end a run (interrupt, hang-up, terminate, quit)
// for as long as it lives; one that arrived meanwhile is delivered then.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int s : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) sigaddset(&ending, s);
        held_ = pthread_sigmask(SIG_BLOCK, &ending, &before_) == 0;
    }
    ~SignalsHeld() {
        if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
    bool held_ = false;
};

// A random suffix for a temporary name.
std::string randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += kChars[b % 36];
    return suffix;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OutputFolder::open(const std::string& path, bool create) {
    path_ = path;
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return reason("cannot make the folder " + path, errno);
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return reason("cannot open the folder " + path, errno);
    return {};
}

std::string OutputFolder::write(const std::string& name, std::string_view bytes, bool durable) {
    const std::string shown = path_ + "/" + name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return shown + ": not a file name";

    // What stands under the name now: nothing, or the user's own file.
    struct stat old {};
    bool replacing = false;
    if (::fstatat(fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode)) return shown + ": is a symbolic link; not written through it";
        if (!S_ISREG(old.st_mode)) return shown + ": exists and is not a file";
        if (old.st_uid != ::geteuid()) return shown + ": belongs to another user; not replaced";
        replacing = true;
    } else if (errno != ENOENT) {
        return reason(shown, errno);
    }

    // Ctrl-C, a hang-up or a kill while the temporary file exists would leave
    // a part of a patient's document behind: those signals wait until the file
    // has its name or is gone.
    const SignalsHeld held;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name + "." + randomSuffix() + ".tmp";
        fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST) return reason("cannot write into " + path_, errno);
    }
    if (fd < 0) return "cannot make a temporary file in " + path_;

    std::string failed;
    if (!platform::writeAll(fd, bytes.data(), bytes.size())) failed = reason(shown, errno);
    if (failed.empty() && replacing) {
        // The replaced file's group and mode; a group that cannot be kept
        // loses its rights.
        mode_t mode = old.st_mode & 07777;
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_gid != old.st_gid &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
        if (::fchmod(fd, mode) != 0) failed = reason(shown, errno);
    }
    if (failed.empty() && durable && ::fsync(fd) != 0) failed = reason(shown, errno);
    if (::close(fd) != 0 && failed.empty()) failed = reason(shown, errno);
    if (failed.empty() && ::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0)
        failed = reason(shown, errno);
    if (!failed.empty()) ::unlinkat(fd_, temp.c_str(), 0);
    return failed;
}

std::string OutputFolder::read(const std::string& name, std::string& bytes) const {
    const std::string shown = path_ + "/" + name;
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return reason(shown, errno);
    struct stat st {};
    std::string failed;
    if (::fstat(fd, &st) != 0) {
        failed = reason(shown, errno);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        failed = shown + ": not a file of this user's own";
    } else {
        bytes.clear();
        if (!platform::readAll(fd, bytes)) failed = reason(shown, errno);
    }
    ::close(fd);
    return failed;
}

std::string OutputFolder::sync() {
    if (::syncfs(fd_) != 0) return reason("cannot write " + path_ + " to disk", errno);
    return {};
}

bool OutputFolder::isSameFile(const std::string& name, const std::string& path) const {
    struct stat a {};
    struct stat b {};
    return ::fstatat(fd_, name.c_str(), &a, 0) == 0 && ::stat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string writeOutputFile(const std::string& path, std::string_view bytes) {
    OutputFolder folder;
    if (std::string failed = folder.open(folderOf(path), false); !failed.empty()) return failed;
    return folder.write(nameOf(path), bytes);
}

}  // namespace formetta::cli
