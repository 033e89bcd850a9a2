#include "formetta/startup/result_names.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "formetta/startup/startup.h"
#include "platform/settings_store.h"

namespace formetta::startup {

namespace {

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes each missing folder of path (mode 0700: the lock files are nobody
// else's business).
void makeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty()) (void)::mkdir(part.c_str(), 0700);
        if (at == std::string::npos) break;
    }
}

}  // namespace

std::string defaultResultLockFolder() {
    const struct passwd* pw = ::getpwuid(::getuid());
    const char* envHome = std::getenv("HOME");
    const std::string home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir
                             : envHome != nullptr                      ? envHome
                                                                       : "";
    std::string folder = platform::userSettingsFolder(home, "");
    folder.resize(folder.find_last_of('/'));
    return folder + "/running";
}

std::string defaultTerm() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    std::string host(name);
    return host.substr(0, host.find('.'));
}

ResultNames::ResultNames(std::string lockFolder) : lockFolder_(std::move(lockFolder)) {
    makeFolders(lockFolder_);
}

ResultNames::~ResultNames() {
    if (held_ >= 0) ::close(held_);
}

int ResultNames::lock(const std::string& name) {
    const std::string path = lockFolder_ + "/" + baseName(name) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ResultNames::nameFree(const std::string& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::string ResultNames::claim(const std::string& dataPath, const std::string& term, int digit) {
    dataPath_ = dataPath;
    term_ = term;
    removed_.clear();
    // A result of this user's whose lock nobody holds was left by a run
    // that ended without putting it in place (killed, or the machine went
    // down): a filled patient form nobody will take any more.
    for (int d = 1; d <= 9; ++d) {
        const std::string name = tempNameFor(dataPath_, term_, d);
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int fd = lock(name);
        if (fd < 0) continue;  // a running Formetta of this user's has it
        if (::unlink(name.c_str()) == 0) removed_.push_back(name);
        ::close(fd);
    }
    if (auto name = claimFrom(digit)) return *name;
    return tempNameFor(dataPath_, term_, digit);
}

std::optional<std::string> ResultNames::claimFrom(int digit) {
    for (int step = 0; step < 9; ++step) {
        const int d = (digit - 1 + step) % 9 + 1;
        const std::string name = tempNameFor(dataPath_, term_, d);
        if (name == heldName_ || !nameFree(name)) continue;
        const int fd = lock(name);
        if (fd < 0) continue;
        if (held_ >= 0) ::close(held_);
        held_ = fd;
        heldName_ = name;
        return name;
    }
    return std::nullopt;
}

std::optional<std::string> ResultNames::claimAnother() {
    if (dataPath_.empty() && term_.empty()) return std::nullopt;
    int start = tempNameDigit();
    return claimFrom(start);
}

}  // namespace formetta::startup
