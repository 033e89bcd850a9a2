#include "formetta/startup/zep_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "formetta/startup/folder_access.h"
#include "formetta/startup/text_util.h"
#include "platform/file_io.h"

namespace formetta::startup {

std::string settingsKeyPath(std::string_view application, std::string_view section) {
    std::string path = "Software\\VB and VBA Program Settings\\";
    path += application;
    path += '\\';
    path += section;
    return path;
}

std::string ZepSettings::get(std::string_view section, std::string_view name,
                             std::string_view fallback) const {
    auto value = store_.readValue(settingsKeyPath(kZepApplication, section), name);
    return value ? *value : std::string(fallback);
}

bool ZepSettings::save(std::string_view section, std::string_view name, std::string_view text) {
    return store_.writeValue(settingsKeyPath(kZepApplication, section), name, text);
}

std::optional<bool> parseTruthValue(std::string_view text) {
    const std::string t = trimBlanks(text);
    if (equalsNoCase(t, "true")) return true;
    if (equalsNoCase(t, "false")) return false;
    if (auto n = parseNumber(t)) return *n != 0.0;
    return std::nullopt;
}

std::string installationConfigPath() {
    const char* env = std::getenv("QUILLORA_ZEP_CONF");
    if (env != nullptr && *env != '\0') return env;
    return "/etc/quillora/zep.conf";
}

InstallationConfig readInstallationConfig(const std::string& path) {
    InstallationConfig config;
    // The file is readable by the group quillora only (it holds a password):
    // a user outside the group is told so when asked for the password.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        config.problem = printableText(path) + " " +
                         accessProblemText(error, currentGroupMembership(kStaffGroup));
        return config;
    }
    // A failed read keeps what was read before it, as the settings always did.
    std::string text;
    (void)platform::readAll(fd, text);
    ::close(fd);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trimBlanks(line);
        if (t.empty() || t.front() == '#') continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trimBlanks(std::string_view(t).substr(0, eq));
        // The value is kept as written after the "=": a password may hold blanks.
        const std::string value = t.substr(eq + 1);
        if (equalsNoCase(name, "XrayValue")) config.defaultDbPassword = value;
    }
    return config;
}

}  // namespace formetta::startup
