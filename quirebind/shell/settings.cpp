#include "quirebind/shell/settings.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quirebind::shell {

namespace {

constexpr const char* kFolderTitle = "Quirebind: Choose FOLDER FOR TEMPORARY FILES";

std::string settingKey(const std::string& name) { return Settings::keyPath() + "\\" + name; }

}  // namespace

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithTrailingSlash(const std::string& text) {
    // An empty text stays empty: "/" alone would name the root folder.
    return (text.empty() || text.back() == '/') ? text : text + "/";
}

std::string CutAtNull(const std::string& text) { return text.substr(0, text.find('\0')); }

bool DirectoryCanBeEntered(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

Settings::Settings(platform::SettingsStore& store, std::function<std::string()> systemTempDir,
                   std::function<bool(const std::string&)> canEnterDirectory)
    : store_(store), systemTempDir_(std::move(systemTempDir)), canEnterDirectory_(std::move(canEnterDirectory)) {}

std::string Settings::keyPath() { return std::string("Software\\41394021400013\\") + "550919" + "\\Settings"; }

void Settings::CloseSettingsKey() { settingsKeyHandle = -1; }

bool Settings::OpenSettingsKey() {
    if (settingsKeyHandle != -1) {
        CloseSettingsKey();
    }
    if (store_.keyExists(keyPath())) {
        settingsKeyHandle = 1;
        return true;
    }
    settingsKeyHandle = -1;
    openError_ = 2;  // not found
    errorNumber = openError_;
    return false;
}

int Settings::CreateSettingsKey() {
    if (settingsKeyHandle != -1) {
        CloseSettingsKey();
    }
    if (store_.createKey(keyPath())) {
        settingsKeyHandle = 1;
        return 1;
    }
    settingsKeyHandle = -1;
    openError_ = kErrorAccessDenied;
    errorNumber = openError_;
    return 3;
}

int Settings::OpenOrCreateSettingsKey() {
    if (settingsKeyHandle != -1) {
        CloseSettingsKey();
    }
    return OpenSettingsKey() ? 2 : CreateSettingsKey();
}

std::string Settings::ReadSetting(const std::string& name) {
    // A stored setting shows that the key exists (the setting is a subkey of it):
    // one read of the store then does what opening the key and reading does.
    if (std::optional<std::string> text = store_.readValue(settingKey(name), "")) {
        settingsKeyHandle = 1;
        errorNumber = 0;
        return CutAtNull(*text);
    }
    const int r = OpenOrCreateSettingsKey();
    if (r == 1) {
        errorNumber = kErrorSettingMissing;  // a key just created holds no setting
        return {};
    }
    if (r != 2) {
        errorNumber = kErrorKeyUnusable;
        return {};
    }
    const std::optional<std::string> text = store_.readValue(settingKey(name), "");
    if (!text) {
        errorNumber = kErrorSettingMissing;
        return {};
    }
    errorNumber = 0;
    return CutAtNull(*text);
}

long Settings::WriteSetting(const std::string& name, const std::string& text) {
    const std::string value = CutAtNull(text);
    // Each write replaces the store's file on disk; a value that is already
    // stored is left alone, so that a start-up costs no needless disk syncs (and,
    // as the stored value shows that the key exists, no further look at it).
    if (store_.readValue(settingKey(name), "") == value) {
        settingsKeyHandle = 1;
        return 0;
    }
    const int r = OpenOrCreateSettingsKey();
    if (r != 1 && r != 2) {
        return openError_;
    }
    return store_.writeValue(settingKey(name), "", value) ? 0 : kErrorCannotWrite;
}

std::string Settings::GetSettingOrDefault(const std::string& name, const std::string& defaultText, long* status) {
    const std::string text = ReadSetting(name);
    long result = 0;
    std::string value = defaultText;
    if (errorNumber == 0) {
        value = text;
    } else if (errorNumber == kErrorSettingMissing) {
        result = WriteSetting(name, defaultText);
    }
    if (status != nullptr) {
        *status = result;
    }
    return value;
}

std::string Settings::systemTempDirTrimmed() const { return TrimBlanks(systemTempDir_ ? systemTempDir_() : ""); }

std::string Settings::SetDefaultTempDir() {
    const std::string d = WithTrailingSlash(systemTempDirTrimmed());
    CloseSettingsKey();
    WriteSetting("MergeTmpDir", d);
    CloseSettingsKey();
    return d;
}

std::string Settings::GetTempDir() {
    const std::string sys = WithTrailingSlash(systemTempDirTrimmed());
    CloseSettingsKey();
    std::string d = TrimBlanks(GetSettingOrDefault("MergeTmpDir", sys));
    if (d.empty()) {
        d = sys;
    }
    d = WithTrailingSlash(d);
    if (!canEnterDirectory_ || !canEnterDirectory_(d)) {
        d.clear();
    }
    WriteSetting("MergeTmpDir", d);
    CloseSettingsKey();
    return d;
}

std::string Settings::ChooseTempDir(FolderChooser& chooser) {
    std::string cur = GetTempDir();
    if (cur.empty()) {
        cur = systemTempDirTrimmed();
    }
    std::string d = TrimBlanks(chooser.BrowseForFolder(cur, kFolderTitle, false, true));
    if (d.empty()) {
        d = GetTempDir();
        if (d.empty()) {
            d = systemTempDirTrimmed();
        }
    }
    d = WithTrailingSlash(d);
    CloseSettingsKey();
    WriteSetting("MergeTmpDir", d);
    CloseSettingsKey();
    return d;
}

std::string Settings::TempDirForMerge(FolderChooser& chooser) {
    std::string d = GetTempDir();
    if (d.empty()) {
        d = ChooseTempDir(chooser);
    }
    return d;
}

}  // namespace quirebind::shell
