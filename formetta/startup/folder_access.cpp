#include "formetta/startup/folder_access.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "formetta/startup/text_util.h"

namespace formetta::startup {

namespace {

// A path without its trailing "/" (but "/" stays "/").
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// errno values that mean "the path is there but cannot be reached".
bool unreachable(int e) {
    switch (e) {
        case EIO: case ENOTCONN: case EHOSTDOWN: case EHOSTUNREACH: case ESTALE:
        case ETIMEDOUT: case ENETDOWN: case ENETUNREACH: case ENAMETOOLONG: case ELOOP:
            return true;
        default:
            return false;
    }
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

int errorNumberForErrno(int e) {
    if (unreachable(e)) return err::kBadFileNameOrNumber;
    if (e == ENOENT || e == ENOTDIR) return err::kPathNotFound;
    return err::kPathFileAccessError;
}

Result<bool> pathExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(withoutTrailingSlash(path).c_str(), &st) == 0) return true;
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR || e == EACCES) return false;
    return Failure::of(errorNumberForErrno(e));
}

Result<bool> fileExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR || e == EACCES) return false;
    return Failure::of(errorNumberForErrno(e));
}

Result<std::optional<std::string>> findFileNoCase(const std::string& folder,
                                                  std::string_view name) {
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
    if (!dir) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR || e == EACCES) return std::optional<std::string>{};
        return Failure::of(errorNumberForErrno(e));
    }
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view entryName(entry->d_name);
        if (!equalsNoCase(entryName, name)) continue;
        const std::string candidate = base + std::string(entryName);
        auto isFile = fileExists(candidate);
        if (!isFile.ok() || !isFile.value()) continue;
        if (entryName == name) return std::optional<std::string>{candidate};
        if (!found || candidate < *found) found = candidate;
    }
    return found;
}

Status makeFolder(const std::string& path) {
    if (mkdir(withoutTrailingSlash(path).c_str(), 0777) == 0) return Status::success();
    return Failure::of(errorNumberForErrno(errno));
}

}  // namespace formetta::startup
