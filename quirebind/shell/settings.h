// Quirebind's five settings in the current user's settings store, under the key
// Software\41394021400013\550919\Settings: one subkey per setting, whose default
// value (the value with the empty name) holds the text. Earlier runs stored them
// in that form, so it stays.
//
// Every routine reports through its result and the error number (errorNumber),
// like the registry calls it stands on: 0 = read, 1387 = the setting is missing
// (the only case that makes GetSettingOrDefault store the default), 1011 = the key
// could neither be opened nor created, 1012/1015 = the read failed. A missing
// setting and an empty one stay different.
#pragma once

#include <functional>
#include <string>

#include "platform/settings_store.h"

namespace quirebind::shell {

inline constexpr long kErrorSettingMissing = 1387;
inline constexpr long kErrorKeyUnusable = 1011;
inline constexpr long kErrorReadFailed = 1012;
inline constexpr long kErrorQueryFailed = 1015;
// Result codes of a failed write, as the registry gives them.
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorCannotWrite = 1013;

// The system's folder-browse dialog (the window shell supplies it; tests fake it).
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or empty when the user cancelled. `start` is preselected.
    virtual std::string BrowseForFolder(const std::string& start, const std::string& title,
                                        bool includeFiles, bool centre) = 0;
};

class Settings {
public:
    // systemTempDir: the system's temporary directory ending with "/" (empty when
    // there is none); canEnterDirectory: whether a directory can be made current.
    Settings(platform::SettingsStore& store, std::function<std::string()> systemTempDir,
             std::function<bool(const std::string&)> canEnterDirectory);

    // "Software\41394021400013\550919\Settings"
    static std::string keyPath();

    // -1 = the key is closed; any other value = open.
    int settingsKeyHandle = -1;
    // The error number left by the last read, open or create.
    long errorNumber = 0;

    void CloseSettingsKey();
    bool OpenSettingsKey();
    int CreateSettingsKey();        // 1 or 3
    int OpenOrCreateSettingsKey();  // 2 opened, 1 created, 3 failure
    std::string ReadSetting(const std::string& name);
    long WriteSetting(const std::string& name, const std::string& text);
    std::string GetSettingOrDefault(const std::string& name, const std::string& defaultText,
                                    long* status = nullptr);

    std::string SetDefaultTempDir();
    std::string GetTempDir();
    std::string ChooseTempDir(FolderChooser& chooser);
    std::string TempDirForMerge(FolderChooser& chooser);

    // The system temporary directory with blanks trimmed (and nothing appended).
    std::string systemTempDirTrimmed() const;

private:
    platform::SettingsStore& store_;
    std::function<std::string()> systemTempDir_;
    std::function<bool(const std::string&)> canEnterDirectory_;
    long openError_ = 0;
};

// Blanks trimmed at both ends (blanks only, as the settings have always been trimmed).
std::string TrimBlanks(const std::string& text);
// The text with "/" appended unless it already ends with one (or is empty).
std::string WithTrailingSlash(const std::string& text);
// The text up to, not including, its first NUL character.
std::string CutAtNull(const std::string& text);
// True when the path names a directory this process may enter.
bool DirectoryCanBeEntered(const std::string& path);

}  // namespace quirebind::shell
