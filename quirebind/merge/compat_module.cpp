#include "quirebind/merge/compat_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

namespace quirebind::merge {

namespace {

constexpr const char* kNotInstalled = "the compatibility reader is not installed";
constexpr const char* kNotUsable = "the compatibility reader cannot be used";

// Where the module is: the build tree's copy for a program of the build tree, the
// installed one for every other program.
constexpr const char* kBuildTree = QB_BUILD_TREE;
constexpr const char* kBuildModule = QB_COMPAT_MODULE_BUILD;
constexpr const char* kInstalledModule = QB_COMPAT_MODULE_INSTALLED;

struct ModuleState {
    std::mutex mutex;
    bool tried = false;
    CompatModule loaded;
    const QbCompatApi* linked = nullptr;
    std::string pathOverride;
};

ModuleState& state() {
    static ModuleState instance;
    return instance;
}

std::string realPath(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) == nullptr ? std::string() : std::string(resolved);
}

bool runsFromBuildTree() {
    const std::string program = realPath("/proc/self/exe");
    const std::string tree = realPath(kBuildTree);
    return !program.empty() && !tree.empty() && program.compare(0, tree.size() + 1, tree + "/") == 0;
}

CompatModule refused(const char* what, const std::string& detail) {
    CompatModule module;
    module.problem = std::string(what) + " (" + detail + ")";
    return module;
}

// Whether another user could put a file of theirs in `folder` (a real path: no
// links, no "." or ".."): every folder on the way must be a folder, not a link,
// belong to root or to this user and be writable by nobody else (a folder with
// the sticky bit, like /tmp, keeps others from replacing what is ours). Each is
// examined itself (lstat), never what a link in its place points to.
std::string foldersOpenToOthers(std::string folder) {
    for (;;) {
        const std::string shown = folder.empty() ? "/" : folder;
        struct stat st {};
        if (::lstat(shown.c_str(), &st) != 0) {
            return "the folder " + shown + " cannot be examined";
        }
        if (!S_ISDIR(st.st_mode)) {
            return shown + " is not a folder";
        }
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
            return "the folder " + shown + " belongs to another user";
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            return "the folder " + shown + " may be changed by other users";
        }
        if (folder.empty()) {
            return "";
        }
        folder.erase(folder.rfind('/'));
    }
}

std::function<void(const std::string&)>& beforeLoadHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// The module's table, from the module open as `fd`, which the checks passed for.
// The very file that was checked is loaded, through the descriptor (not its name,
// which might stand for another file by now).
CompatModule loadChecked(const std::string& path, int fd, bool& keepDescriptor) {
    if (beforeLoadHook()) {
        beforeLoadHook()(path);
    }
    // The loader knows what it loaded by the name it was given, and would hand back
    // a module loaded before under the same descriptor name without opening
    // anything. So the descriptor of a module once loaded stays open for good
    // (even when the module is refused and closed, the loader may keep it): its
    // number, and with it the name, never stand for another file.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    keepDescriptor = handle != nullptr;
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return refused(kNotUsable, path + " cannot be loaded: " + (error != nullptr ? error : "unknown error"));
    }
    const auto entry = reinterpret_cast<QbCompatEntry>(::dlsym(handle, QB_COMPAT_ENTRY_NAME));
    if (entry == nullptr) {
        ::dlclose(handle);
        return refused(kNotUsable, path + " is not the compatibility reader's module");
    }
    const QbCompatApi* api = entry();
    if (api == nullptr || api->version != QB_COMPAT_API_VERSION || api->checkDocument == nullptr ||
        api->mergeDocuments == nullptr) {
        const std::string version = api == nullptr ? "none" : std::to_string(api->version);
        ::dlclose(handle);
        return refused(kNotUsable, path + " is of another version (" + version + ", this program needs " +
                                       std::to_string(QB_COMPAT_API_VERSION) + ")");
    }
    CompatModule module;
    module.api = api;
    return module;
}

const QbCompatApi* currentApi(std::string& problem) {
    ModuleState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.linked != nullptr) {
        return s.linked;
    }
    if (!s.tried) {
        s.loaded = LoadCompatModule(s.pathOverride.empty() ? CompatModulePath() : s.pathOverride);
        s.tried = true;
    }
    problem = s.loaded.problem;
    return s.loaded.api;
}

void collectText(void* context, const char* text) {
    if (text != nullptr) {
        *static_cast<std::string*>(context) = text;
    }
}

struct MergeCallbacks {
    const compat::MergeRequest* request;
    compat::MergeResult* result;
};

int askCancelled(void* context) {
    const auto* callbacks = static_cast<MergeCallbacks*>(context);
    return callbacks->request->cancelled && callbacks->request->cancelled() ? 1 : 0;
}

void takeReason(void* context, const char* text) {
    static_cast<MergeCallbacks*>(context)->result->reason = text != nullptr ? text : "";
}

void takeWarning(void* context, const char* text) {
    if (text != nullptr) {
        static_cast<MergeCallbacks*>(context)->result->warnings.emplace_back(text);
    }
}

}  // namespace

std::string CompatModulePath() {
    return runsFromBuildTree() ? kBuildModule : kInstalledModule;
}

CompatModule LoadCompatModule(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return refused(kNotUsable, "\"" + path + "\" is not an absolute path");
    }
    // The folders are judged by where they really are: a link on the way may lead
    // into a folder that others can change, and the link itself could be changed.
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string folder = realPath(slash == 0 ? "/" : path.substr(0, slash).c_str());
    if (folder.empty()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return refused(kNotInstalled, "no file " + path);
        }
        return refused(kNotUsable, path + " cannot be opened: " + std::strerror(errno));
    }
    const std::string realFolder = folder == "/" ? "" : folder;
    if (const std::string open = foldersOpenToOthers(realFolder); !open.empty()) {
        return refused(kNotUsable, path + ": " + open);
    }
    const std::string real = realFolder + "/" + name;
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return refused(kNotInstalled, "no file " + path);
        }
        return refused(kNotUsable, path + " cannot be opened: " + std::strerror(errno));
    }
    struct stat st {};
    CompatModule module;
    bool keepDescriptor = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        module = refused(kNotUsable, path + " is not a regular file");
    } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        module = refused(kNotUsable, path + " belongs to another user");
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        module = refused(kNotUsable, path + " may be changed by other users");
    } else {
        module = loadChecked(path, fd, keepDescriptor);
    }
    if (!keepDescriptor) {
        ::close(fd);
    }
    return module;
}

void SetCompatModuleLoadHook(std::function<void(const std::string&)> hook) { beforeLoadHook() = std::move(hook); }

void UseLinkedCompatReader(const QbCompatApi* api) {
    ModuleState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.linked = api;
}

void SetCompatModulePath(const std::string& path) {
    ModuleState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.pathOverride = path;
    s.tried = false;
    s.loaded = CompatModule();
}

compat::OpenCheck CompatCheckDocument(const std::string& path, bool keepForMerge) {
    compat::OpenCheck check;
    const QbCompatApi* api = currentApi(check.reason);
    if (api == nullptr) {
        check.readerMissing = true;
        return check;
    }
    check.ok = api->checkDocument(path.c_str(), keepForMerge ? 1 : 0, &collectText, &check.reason) != 0;
    if (check.ok) {
        check.reason.clear();
    }
    return check;
}

compat::MergeResult CompatMergeDocuments(const compat::MergeRequest& request) {
    compat::MergeResult result;
    const QbCompatApi* api = currentApi(result.reason);
    if (api == nullptr) {
        // The inputs were judged readable by this same module, so this happens
        // only when it could not be loaded at all; the first input is the one
        // that cannot be read.
        result.failedSlot = 1;
        return result;
    }
    MergeCallbacks callbacks{&request, &result};
    QbCompatMergeRequest call{};
    call.first = request.first.c_str();
    call.second = request.second.c_str();
    call.outputFd = request.outputFd;
    call.leaveToExit = request.leaveToExit ? 1 : 0;
    call.cancelled = &askCancelled;
    call.context = &callbacks;
    call.reason = &takeReason;
    call.warning = &takeWarning;
    QbCompatMergeResult out{0, 3, -1, 0, 0};
    api->mergeDocuments(&call, &out);
    result.ok = out.ok != 0;
    result.failedSlot = out.failedSlot;
    result.length = out.length;
    result.firstPages = out.firstPages;
    result.secondPages = out.secondPages;
    return result;
}

}  // namespace quirebind::merge
