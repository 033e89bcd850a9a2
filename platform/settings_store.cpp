#include "platform/settings_store.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

// File form, one file per product key below "Software" (e.g. "41394021400013.reg"):
//
//   [Software\41394021400013\550919\Settings\MenuSort]
//   @="1"
//   "OutputFile"="/home/ann/out.pdf"
//
// "@" is the key's default value. Inside quotes, \\ \" \n \r and \xHH escape
// the bytes that would break the line form. Every write re-reads the file under
// an exclusive lock and replaces it through a temporary file and a rename, so two
// programs writing at once lose nothing and a reader never sees half a file.

namespace platform {
namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = foldAscii(c);
    return out;
}

bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

// Trims separators at both ends and collapses repeated ones: "\A\\B\" -> "A\B".
std::string normaliseKeyPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') {
            if (!out.empty() && out.back() != '\\') out += c;
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::vector<std::string> splitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The file that holds a key: named after the component below "Software" (or the
// first component). Characters that mean something in a file path are replaced.
std::string storeFileName(const std::string& keyPath) {
    const auto parts = splitKeyPath(keyPath);
    if (parts.empty()) return {};
    std::string name = (parts.size() > 1 && equalsFolded(parts[0], "Software")) ? parts[1] : parts[0];
    for (char& c : name) {
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    if (name == "." || name == "..") name = "_";
    return fold(name) + ".reg";
}

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", u);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        const char e = line[pos++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            if (pos + 2 > line.size()) return false;
            const int hi = hexDigit(line[pos]);
            const int lo = hexDigit(line[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default: out += e; break;
        }
    }
    return false;
}

constexpr std::string_view kFileHeading =
    "; per-user settings, one section per key; \"@\" is the key's default value";

struct StoredKey {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
    // Lines of the section that are no value line this version reads
    // (comments, damaged or newer lines): written back as they were, after
    // the values, so that no write loses what another version stored.
    std::vector<std::string> otherLines;
};

struct StoreFile {
    std::vector<std::string> leadingLines;  // before the first section
    std::vector<StoredKey> keys;
};

using KeyList = std::vector<StoredKey>;

void keepLine(StoreFile& store, std::string line) {
    if (store.keys.empty()) {
        store.leadingLines.push_back(std::move(line));
    } else {
        store.keys.back().otherLines.push_back(std::move(line));
    }
}

StoreFile parseStore(std::string_view text) {
    StoreFile store;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        // Files edited on another system may end their lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line == kFileHeading) continue;
        if (line.front() == '[' && line.back() == ']') {
            store.keys.push_back(StoredKey{normaliseKeyPath(line.substr(1, line.size() - 2)), {}, {}});
            continue;
        }
        std::string name;
        size_t pos = 0;
        std::string value;
        const bool parsed = !store.keys.empty() &&
                            (line[0] == '@' ? (pos = 1, true) : readQuoted(line, pos, name)) &&
                            pos < line.size() && line[pos] == '=' &&
                            readQuoted(line, ++pos, value);
        if (!parsed) {
            keepLine(store, std::move(line));  // kept for the next write, never dropped
            continue;
        }
        store.keys.back().values.emplace_back(std::move(name), std::move(value));
    }
    return store;
}

std::string formatStore(const StoreFile& store) {
    std::ostringstream out;
    out << kFileHeading << "\n";
    for (const auto& line : store.leadingLines) out << line << "\n";
    for (const auto& key : store.keys) {
        out << '[' << key.path << "]\n";
        for (const auto& [name, value] : key.values) {
            if (name.empty()) {
                out << '@';
            } else {
                out << '"' << escapeText(name) << '"';
            }
            out << "=\"" << escapeText(value) << "\"\n";
        }
        for (const auto& line : key.otherLines) out << line << "\n";
    }
    return out.str();
}

// A key path that the file form can hold: no control characters (a line
// break would start a section or value of its own) and no "]".
bool isStorableKeyPath(std::string_view path) {
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ']') return false;
    }
    return true;
}

// Reads a store file without blocking and without following a link: only a
// regular file is read (a FIFO or a device in its place would stall every
// reader, the printer backend included). A missing file is an empty store;
// any other failure is reported.
bool readStoreFile(const std::string& file, std::string& text) {
    text.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, text);
    ::close(fd);
    return ok;
}

StoredKey* findKey(KeyList& keys, std::string_view path) {
    for (auto& key : keys) {
        if (equalsFolded(key.path, path)) return &key;
    }
    return nullptr;
}

bool makeFolders(const std::string& folder) {
    std::string partial;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
        if (i < folder.size()) partial += folder[i];
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(std::string folder) : folder_(std::move(folder)) {
        while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    }

    bool keyExists(std::string_view keyPath) const override {
        const std::string path = normaliseKeyPath(keyPath);
        if (path.empty()) return false;
        StoreFile store;
        if (!load(path, store)) return false;
        const KeyList& keys = store.keys;
        const std::string prefix = fold(path) + "\\";
        for (const auto& key : keys) {
            if (equalsFolded(key.path, path) || fold(key.path).starts_with(prefix)) return true;
        }
        return false;
    }

    bool createKey(std::string_view keyPath) override {
        return modify(keyPath, [](KeyList& keys, const std::string& path) {
            if (findKey(keys, path) == nullptr) keys.push_back(StoredKey{path, {}, {}});
            return true;
        });
    }

    std::optional<std::string> readValue(std::string_view keyPath,
                                         std::string_view valueName) const override {
        const std::string path = normaliseKeyPath(keyPath);
        StoreFile store;
        if (path.empty() || !load(path, store)) return std::nullopt;
        const StoredKey* key = findKey(store.keys, path);
        if (key == nullptr) return std::nullopt;
        for (const auto& [name, value] : key->values) {
            if (equalsFolded(name, valueName)) return value;
        }
        return std::nullopt;
    }

    bool writeValue(std::string_view keyPath, std::string_view valueName,
                    std::string_view text) override {
        return modify(keyPath, [&](KeyList& keys, const std::string& path) {
            StoredKey* key = findKey(keys, path);
            if (key == nullptr) {
                keys.push_back(StoredKey{path, {}, {}});
                key = &keys.back();
            }
            for (auto& [name, value] : key->values) {
                if (equalsFolded(name, valueName)) {
                    value = std::string(text);
                    return true;
                }
            }
            key->values.emplace_back(std::string(valueName), std::string(text));
            return true;
        });
    }

    bool deleteValue(std::string_view keyPath, std::string_view valueName) override {
        return modify(keyPath, [&](KeyList& keys, const std::string& path) {
            StoredKey* key = findKey(keys, path);
            if (key == nullptr) return true;
            std::erase_if(key->values, [&](const auto& v) { return equalsFolded(v.first, valueName); });
            return true;
        });
    }

private:
    std::string fileFor(const std::string& path) const { return folder_ + "/" + storeFileName(path); }

    // False when the file exists but cannot be read as a regular file: the
    // store is then neither read nor ever replaced (that would lose values).
    bool load(const std::string& path, StoreFile& store) const {
        std::string text;
        store = StoreFile{};
        if (!readStoreFile(fileFor(path), text)) return false;
        store = parseStore(text);
        return true;
    }

    template <typename Change>
    bool modify(std::string_view keyPath, Change change) {
        const std::string path = normaliseKeyPath(keyPath);
        if (path.empty() || !isStorableKeyPath(path) || !makeFolders(folder_)) return false;
        const std::string file = fileFor(path);
        const std::string lockName = file + ".lock";
        const int lockFd = ::open(lockName.c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (lockFd < 0) return false;
        bool ok = ::flock(lockFd, LOCK_EX) == 0;
        StoreFile store;
        ok = ok && load(path, store) && change(store.keys, path);
        ok = ok && replaceFile(file, formatStore(store));
        ::close(lockFd);  // also releases the lock
        return ok;
    }

    static bool replaceFile(const std::string& file, const std::string& text) {
        std::string tmp = file + ".XXXXXX";
        const int fd = ::mkstemp(tmp.data());
        if (fd < 0) return false;
        bool ok = writeAll(fd, text.data(), text.size());
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
        if (!ok) ::unlink(tmp.c_str());
        return ok;
    }

    std::string folder_;
};

}  // namespace

std::string userSettingsFolder(const std::string& home, const std::string& xdgConfigHome) {
    // XDG: a relative XDG_CONFIG_HOME is invalid and is ignored.
    const std::string base = (!xdgConfigHome.empty() && xdgConfigHome[0] == '/')
                                 ? xdgConfigHome
                                 : home + "/.config";
    return base + "/quillora/registry";
}

std::unique_ptr<SettingsStore> openUserSettingsStore() {
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return openSettingsStoreAt(userSettingsFolder(home ? home : "", xdg ? xdg : ""));
}

std::unique_ptr<SettingsStore> openSettingsStoreAt(const std::string& folder) {
    return std::make_unique<FileSettingsStore>(folder);
}

// ---- MemorySettingsStore

bool MemorySettingsStore::keyExists(std::string_view keyPath) const {
    if (failing_) return false;
    const std::string path = fold(normaliseKeyPath(keyPath));
    if (path.empty()) return false;
    if (keys_.contains(path)) return true;
    const std::string prefix = path + "\\";
    for (const auto& [key, values] : keys_) {
        if (key.starts_with(prefix)) return true;
    }
    return false;
}

bool MemorySettingsStore::createKey(std::string_view keyPath) {
    const std::string path = fold(normaliseKeyPath(keyPath));
    if (failing_ || path.empty()) return false;
    keys_[path];
    return true;
}

std::optional<std::string> MemorySettingsStore::readValue(std::string_view keyPath,
                                                          std::string_view valueName) const {
    if (failing_) return std::nullopt;
    const auto key = keys_.find(fold(normaliseKeyPath(keyPath)));
    if (key == keys_.end()) return std::nullopt;
    const auto value = key->second.find(fold(valueName));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

bool MemorySettingsStore::writeValue(std::string_view keyPath, std::string_view valueName,
                                     std::string_view text) {
    const std::string path = fold(normaliseKeyPath(keyPath));
    if (failing_ || path.empty()) return false;
    keys_[path][fold(valueName)] = std::string(text);
    return true;
}

bool MemorySettingsStore::deleteValue(std::string_view keyPath, std::string_view valueName) {
    if (failing_) return false;
    const auto key = keys_.find(fold(normaliseKeyPath(keyPath)));
    if (key != keys_.end()) key->second.erase(fold(valueName));
    return true;
}

}  // namespace platform
