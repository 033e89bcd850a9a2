#include "platform/pdf_reader.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Groups = std::map<std::string, std::map<std::string, std::string>>;

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : text) {
        if (c == separator) {
            if (!current.empty()) {
                parts.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back(current);
    }
    return parts;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string asciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
    return isRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

// Reads the groups of a key file (desktop entry or association list). Comments,
// blank lines and localised keys are skipped; the first value of a key wins.
Groups readKeyFile(const std::string& path) {
    Groups groups;
    std::ifstream in(path);
    if (!in) {
        return groups;
    }
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || group.empty()) {
            continue;
        }
        std::string key = trim(line.substr(0, eq));
        if (key.find('[') != std::string::npos) {
            continue;
        }
        groups[group].emplace(std::move(key), trim(line.substr(eq + 1)));
    }
    return groups;
}

std::vector<std::string> listValue(const Groups& groups, const std::string& group, const std::string& key) {
    const auto g = groups.find(group);
    if (g == groups.end()) {
        return {};
    }
    const auto k = g->second.find(key);
    return k == g->second.end() ? std::vector<std::string>{} : splitList(k->second, ';');
}

// The association files in the order of precedence: per folder the
// desktop-specific list before the general one.
std::vector<std::string> associationFiles(const XdgEnvironment& env) {
    std::vector<std::string> folders{env.configHome};
    folders.insert(folders.end(), env.configDirs.begin(), env.configDirs.end());
    folders.push_back(env.dataHome + "/applications");
    for (const std::string& d : env.dataDirs) {
        folders.push_back(d + "/applications");
    }
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder == "/applications") {
            continue;
        }
        for (const std::string& desktop : env.currentDesktops) {
            files.push_back(folder + "/" + desktop + "-mimeapps.list");
        }
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

std::vector<std::string> applicationFolders(const XdgEnvironment& env) {
    std::vector<std::string> folders;
    if (!env.dataHome.empty()) {
        folders.push_back(env.dataHome + "/applications");
    }
    for (const std::string& d : env.dataDirs) {
        folders.push_back(d + "/applications");
    }
    return folders;
}

// The file of a desktop file id: "a-b.desktop" may also live at "a/b.desktop".
std::string desktopFileForId(const std::string& id, const XdgEnvironment& env) {
    if (id.empty() || id.find("..") != std::string::npos || id.front() == '/') {
        return {};
    }
    for (const std::string& folder : applicationFolders(env)) {
        std::string relative = id;
        for (;;) {
            const std::string candidate = folder + "/" + relative;
            if (isRegularFile(candidate)) {
                return candidate;
            }
            const auto dash = relative.find('-');
            if (dash == std::string::npos) {
                break;
            }
            relative[dash] = '/';
        }
    }
    return {};
}

// Undoes the escapes of a desktop entry string value (\s \n \t \r \\).
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            switch (n) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += '\\'; out += n; break;
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

// The first argument of an Exec value, with its quoting removed.
std::string firstExecArgument(const std::string& exec) {
    const std::string text = unescapeValue(exec);
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return {};
    }
    std::string arg;
    if (text[i] == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
            }
            arg += text[i];
        }
        return arg;
    }
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
        arg += text[i++];
    }
    return arg;
}

// Program of a desktop file id, or empty when the entry is hidden or its program
// is missing (such an entry cannot open anything, so the next candidate counts).
std::string programForId(const std::string& id, const XdgEnvironment& env, std::string* file) {
    const std::string path = desktopFileForId(id, env);
    if (path.empty()) {
        return {};
    }
    std::string program = desktopFileProgram(path, env);
    if (!program.empty() && file != nullptr) {
        *file = path;
    }
    return program;
}

std::string cachedOrScannedCandidate(const std::string& mediaType, const XdgEnvironment& env,
                                     const std::set<std::string>& removed, std::string* file) {
    for (const std::string& folder : applicationFolders(env)) {
        const std::string cache = folder + "/mimeinfo.cache";
        std::vector<std::string> ids;
        if (isRegularFile(cache)) {
            ids = listValue(readKeyFile(cache), "MIME Cache", mediaType);
        } else if (DIR* dir = opendir(folder.c_str())) {
            // No cache in this folder: look at its entries themselves.
            std::vector<std::string> names;
            while (const dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
                    names.push_back(name);
                }
            }
            closedir(dir);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const auto types = listValue(readKeyFile(folder + "/" + name), "Desktop Entry", "MimeType");
                if (std::find(types.begin(), types.end(), mediaType) != types.end()) {
                    ids.push_back(name);
                }
            }
        }
        for (const std::string& id : ids) {
            if (removed.count(id) == 0 && !programForId(id, env, file).empty()) {
                return *file;
            }
        }
    }
    return {};
}

}  // namespace

XdgEnvironment XdgEnvironment::fromProcess() {
    XdgEnvironment env;
    const std::string home = envOr("HOME", "");
    env.configHome = envOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    env.configDirs = splitList(envOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':');
    env.dataHome = envOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
    env.dataDirs = splitList(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':');
    for (const std::string& d : splitList(envOr("XDG_CURRENT_DESKTOP", ""), ':')) {
        env.currentDesktops.push_back(asciiLower(d));
    }
    env.path = splitList(envOr("PATH", "/usr/local/bin:/usr/bin:/bin"), ':');
    return env;
}

std::string mediaTypeForExtension(std::string_view extension) {
    const std::string ext = asciiLower(std::string(extension));
    return ext == "pdf" ? "application/pdf" : std::string();
}

std::string findDefaultDesktopFile(const std::string& mediaType, const XdgEnvironment& env) {
    if (mediaType.empty()) {
        return {};
    }
    std::vector<Groups> lists;
    std::set<std::string> removed;
    for (const std::string& f : associationFiles(env)) {
        if (isRegularFile(f)) {
            lists.push_back(readKeyFile(f));
            for (const std::string& id : listValue(lists.back(), "Removed Associations", mediaType)) {
                removed.insert(id);
            }
        }
    }
    std::string file;
    for (const Groups& g : lists) {
        for (const std::string& id : listValue(g, "Default Applications", mediaType)) {
            if (!programForId(id, env, &file).empty()) {
                return file;
            }
        }
    }
    for (const Groups& g : lists) {
        for (const std::string& id : listValue(g, "Added Associations", mediaType)) {
            if (removed.count(id) == 0 && !programForId(id, env, &file).empty()) {
                return file;
            }
        }
    }
    return cachedOrScannedCandidate(mediaType, env, removed, &file);
}

std::string desktopFileProgram(const std::string& desktopFile, const XdgEnvironment& env) {
    const Groups groups = readKeyFile(desktopFile);
    const auto entry = groups.find("Desktop Entry");
    if (entry == groups.end()) {
        return {};
    }
    const auto hidden = entry->second.find("Hidden");
    if (hidden != entry->second.end() && hidden->second == "true") {
        return {};
    }
    const auto exec = entry->second.find("Exec");
    if (exec == entry->second.end()) {
        return {};
    }
    const std::string program = firstExecArgument(exec->second);
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        return (program.front() == '/' && isExecutableFile(program)) ? program : std::string();
    }
    for (const std::string& dir : env.path) {
        const std::string candidate = dir + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string FindAssociatedProgram(std::string_view extension) {
    const XdgEnvironment env = XdgEnvironment::fromProcess();
    const std::string file = findDefaultDesktopFile(mediaTypeForExtension(extension), env);
    return file.empty() ? std::string() : desktopFileProgram(file, env);
}

}  // namespace platform
