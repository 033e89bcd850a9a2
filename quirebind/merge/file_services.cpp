#include "file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string_view>
#include <vector>

namespace quirebind::merge {

namespace {

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void DeleteFileForced(const std::string& path) {
    // Removing a name needs no permission on the file itself, read-only or not; a
    // link is removed, never what it points to.
    if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) {
        return;
    }
    // A file that could not be removed is emptied, when it is a regular file of
    // that name: never through a link, which may lead to any file of this user's.
    EmptyFile(path);
}

bool EmptyFile(const std::string& path) {
    // Without blocking: a pipe without a reader must not stop the program.
    const Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    return fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) == 0;
}

bool FileCanBeOpened(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd.ok();
}

bool SetFileLength(int fd, int64_t length, struct stat* after) {
    if (fd < 0 || length < 0 || length > INT32_MAX) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // A file that already has the length is left as it is (no second look needed).
    if (st.st_size != length &&
        (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fstat(fd, &st) != 0 || st.st_size != length)) {
        return false;
    }
    if (after != nullptr) {
        *after = st;
    }
    return true;
}

void SplitPath(const std::string& path, std::string& name, std::string& directory) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
        directory.clear();
        return;
    }
    name = path.substr(slash + 1);
    directory = path.substr(0, slash);
}

void SplitExtension(const std::string& path, std::string& base, std::string& extension) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) {
        base = path;
        extension.clear();
        return;
    }
    extension = path.substr(dot + 1);
    base = path.substr(0, dot);
}

std::string GetSystemTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {};
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return GetLongFullPathName(dir);
}

std::string GetLongFullPathName(const std::string& path) {
    if (path.size() < 3 || path.front() != '/') {
        return path;
    }
    const bool endsWithSlash = path.back() == '/';
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    if (::realpath(path.c_str(), buffer.data()) == nullptr) {
        return path;
    }
    std::string full(buffer.data());
    if (endsWithSlash && (full.empty() || full.back() != '/')) {
        full += '/';
    }
    return full;
}

std::string MakeTempFileName(const std::string& directory, const std::string& prefix,
                             const std::string& extension) {
    std::string dir = directory.empty() ? GetSystemTempDir() : GetLongFullPathName(directory);
    if (dir.empty()) {
        return {};
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    const std::string shortPrefix = (prefix.empty() ? std::string("PAT") : prefix).substr(0, 3);
    std::string result;
    std::string previous;
    for (int attempt = 0; attempt < 1000 && result.empty(); ++attempt) {
        std::string pattern = dir + shortPrefix + "XXXXXX.TMP";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) {
            return {};
        }
        ::close(fd);
        if (!previous.empty() && exists(previous)) {
            DeleteFileForced(previous);
        }
        previous = pattern;
        if (extension.empty()) {
            result = pattern;
            break;
        }
        std::string base;
        std::string oldExtension;
        SplitExtension(pattern, base, oldExtension);
        const std::string wanted = base + (extension.front() == '.' ? extension : "." + extension);
        // link() fails when the wanted name exists, so no other file is replaced.
        if (!exists(wanted) && ::link(pattern.c_str(), wanted.c_str()) == 0) {
            ::unlink(pattern.c_str());
            previous.clear();
            result = wanted;
        }
    }
    if (!previous.empty() && exists(previous) && previous != result) {
        DeleteFileForced(previous);
    }
    if (result.empty()) {
        return {};
    }
    DeleteFileForced(result);
    return result;
}

PrivateTempNames::PrivateTempNames(const std::string& privateDir) : state_(0) {
    if (privateDir.empty()) {
        return;
    }
    directory_ = GetLongFullPathName(privateDir);
    if (directory_.back() != '/') {
        directory_ += '/';
    }
    try {
        std::random_device seed;
        state_ = (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    } catch (const std::exception&) {
        // No random source: the names need only differ from each other (the folder
        // is this run's own, and given_ sees to that); the clock and the process
        // still vary them from run to run.
        state_ = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<std::uint64_t>(::getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(this);
    }
}

std::string PrivateTempNames::next(const std::string& prefix) {
    if (directory_.empty()) {
        return {};
    }
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string shortPrefix = (prefix.empty() ? std::string("PAT") : prefix).substr(0, 3);
    for (;;) {
        // splitmix64 over a randomly seeded counter.
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t bits = state_;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ULL;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBULL;
        bits ^= bits >> 31;
        std::string name = directory_ + shortPrefix;
        for (int i = 0; i < 6; ++i) {
            name += kLetters[bits % 62];
            bits /= 62;
        }
        name += ".TMP";
        if (given_.insert(name).second) {
            return name;
        }
    }
}

std::string MakePrivateTempDir(const std::string& parent, std::string& reason) {
    std::string dir = parent.empty() ? GetSystemTempDir() : parent;
    if (dir.empty()) {
        reason = "no temporary directory";
        return {};
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    std::string pattern = dir + "quirebind-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        reason = "cannot create a private folder in \"" + dir + "\": " + std::strerror(errno);
        return {};
    }
    return pattern + "/";
}

bool RemovePrivateTempDir(const std::string& directory) {
    if (directory.empty()) {
        return true;
    }
    if (DIR* dir = ::opendir(directory.c_str())) {
        const int dirFd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                ::unlinkat(dirFd, name.c_str(), 0);
            }
        }
        ::closedir(dir);
    }
    return ::rmdir(directory.c_str()) == 0 || errno == ENOENT;
}

std::string EscapeForLog(const std::string& text) {
    // Most texts (paths, names) need no escape: they are copied whole.
    const auto plain = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 32 && c != 127 && c != '\\';
    };
    size_t first = 0;
    while (first < text.size() && plain(text[first])) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 8);
    out.append(text, 0, first);
    for (const char ch : std::string_view(text).substr(first)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 32 || c == 127) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

}  // namespace quirebind::merge
