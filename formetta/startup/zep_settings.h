// The settings of the application "ZEP" in the per-user settings store, shared
// with the clinic's practice-management product: the same key paths, value
// names and text forms that product reads and writes.
//
// Key of a section: "Software\VB and VBA Program Settings\ZEP\" + section;
// the value name is the setting's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace formetta::startup {

inline constexpr std::string_view kZepApplication = "ZEP";

// Key path of one section of an application's settings.
std::string settingsKeyPath(std::string_view application, std::string_view section);

class ZepSettings {
public:
    explicit ZepSettings(platform::SettingsStore& store) : store_(store) {}

    // The stored text, or `fallback` when the value is missing.
    std::string get(std::string_view section, std::string_view name,
                    std::string_view fallback = {}) const;
    // Stores the text; false when the store refused.
    bool save(std::string_view section, std::string_view name, std::string_view text);

    platform::SettingsStore& store() { return store_; }

private:
    platform::SettingsStore& store_;
};

// A setting read as a truth value: the words true or false in any letter
// case, or a number (non-zero = true). std::nullopt for any other text.
std::optional<bool> parseTruthValue(std::string_view text);

// Values of the installation, chosen when the product is set up; not part of
// the program. Read from a system-wide file of "name=value" lines (blank
// lines and lines starting with "#" are skipped), by default
// /etc/quillora/zep.conf, or the file named by QUILLORA_ZEP_CONF.
struct InstallationConfig {
    // The default database password (name "XrayValue"): the default of the
    // setting Options/XrayValue and the first fallback after a wrong one.
    std::string defaultDbPassword;
    // Empty when the file was read; else the file and why it could not be
    // read ("/etc/quillora/zep.conf cannot be read: permission denied (you
    // are not in the group quillora)"), for the password question.
    std::string problem;
};

// The path of the installation's configuration file.
std::string installationConfigPath();
// Reads the file; a missing or unreadable file gives empty values and says
// why in `problem`.
InstallationConfig readInstallationConfig(const std::string& path);

}  // namespace formetta::startup
