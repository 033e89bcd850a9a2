#include "formetta/startup/folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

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
    const std::string name = withoutTrailingSlash(path);
    // Made private first; its mode is set below.
    if (mkdir(name.c_str(), 0700) != 0) return Failure::of(errorNumberForErrno(errno));
    // The staff share these folders: group-writable whatever this user's
    // umask, in the group of the folder above, with setgid so that what is
    // made inside follows that group too. Set on the folder just made,
    // through its descriptor (a name swapped meanwhile is left alone).
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::success();
    struct stat made {};
    if (fstat(fd, &made) == 0 && made.st_uid == geteuid()) {
        const auto slash = name.find_last_of('/');
        const std::string parent =
            slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
        struct stat above {};
        if (stat(parent.c_str(), &above) == 0 && above.st_gid != made.st_gid)
            (void)fchown(fd, static_cast<uid_t>(-1), above.st_gid);
        (void)fchmod(fd, kSharedFolderMode);
    }
    close(fd);
    return Status::success();
}

GroupMembership currentGroupMembership(std::string_view group) {
    GroupMembership m;
    const struct group* gr = getgrnam(std::string(group).c_str());
    if (gr == nullptr) return m;
    m.groupExists = true;
    const gid_t gid = gr->gr_gid;
    std::vector<std::string> members;
    for (char** member = gr->gr_mem; member != nullptr && *member != nullptr; ++member)
        members.emplace_back(*member);

    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    m.inProcess = getegid() == gid || getgid() == gid ||
                  std::find(groups.begin(), groups.end(), gid) != groups.end();

    if (const struct passwd* pw = getpwuid(geteuid())) {
        m.listed = pw->pw_gid == gid ||
                   std::find(members.begin(), members.end(), pw->pw_name) != members.end();
    }
    return m;
}

int folderOpenError(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    return dir ? 0 : errno;
}

std::string accessProblemText(int e, const GroupMembership& m) {
    if (e == ENOENT) return "was not found";
    if (e == ENOTDIR) return "was not found (a part of the path is a file)";
    if (e != EACCES && e != EPERM) return std::string("cannot be read: ") + std::strerror(e);
    std::string text = "cannot be read: permission denied";
    const std::string group(kStaffGroup);
    if (m.groupExists && !m.inProcess) {
        text += m.listed ? " (you were added to the group " + group +
                               " but have not logged in again since; log out and in again)"
                         : " (you are not in the group " + group + ")";
    }
    return text;
}

}  // namespace formetta::startup
