#include "formetta/data/file_lookup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace formetta::data {
namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string joinPath(const std::string& folder, std::string_view name) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::string out = folder;
    if (out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::optional<std::string> findEntryNoCase(const std::string& folder, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code ec;
    const std::string exact = joinPath(folder, name);
    if (std::filesystem::exists(exact, ec)) {
        return exact;
    }
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".")
                                                     : std::filesystem::path(folder);
    std::vector<std::string> matches;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (equalNoCase(entry, name)) {
            matches.push_back(std::move(entry));
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    std::sort(matches.begin(), matches.end());
    return joinPath(folder, matches.front());
}

std::optional<std::string> resolvePathNoCase(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return findEntryNoCase("", path);
    }
    return findEntryNoCase(path.substr(0, slash + 1), std::string_view(path).substr(slash + 1));
}

}  // namespace formetta::data
