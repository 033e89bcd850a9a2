// Per-user settings store shaped like a registry: a tree of keys addressed by
// backslash-separated paths ("Software\\41394021400013\\550919\\Settings"), each
// key holding named text values; the value with the empty name is the key's
// default value. A missing value and an empty value are different things and
// stay different (readValue gives std::nullopt only for a missing one).
//
// On Linux the tree lives in files under $XDG_CONFIG_HOME (default ~/.config),
// one file per product key below "Software" (see settings_store.cpp), written
// through a temporary file and a rename so a crash never leaves half a file.
// Programs get the store handed in; tests use MemorySettingsStore or a store
// rooted in a temporary folder.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // True when the key exists (it may hold no values).
    virtual bool keyExists(std::string_view keyPath) const = 0;
    // Creates the key and its parents; true when it exists afterwards.
    virtual bool createKey(std::string_view keyPath) = 0;
    // The value's text, or std::nullopt when the key or the value is missing.
    virtual std::optional<std::string> readValue(std::string_view keyPath,
                                                 std::string_view valueName) const = 0;
    // Stores the value, creating the key (and parents) as needed; true on success.
    virtual bool writeValue(std::string_view keyPath, std::string_view valueName,
                            std::string_view text) = 0;
    // Removes one value; true when it is gone afterwards.
    virtual bool deleteValue(std::string_view keyPath, std::string_view valueName) = 0;
};

// The current user's store: files under $XDG_CONFIG_HOME/quillora/registry/
// (or ~/.config/... when XDG_CONFIG_HOME is unset).
std::unique_ptr<SettingsStore> openUserSettingsStore();

// A store whose files live in the given folder (tests, and the printer backend
// that reads another user's store after switching to that user).
std::unique_ptr<SettingsStore> openSettingsStoreAt(const std::string& folder);

// The folder openUserSettingsStore() uses for the given home and XDG_CONFIG_HOME
// values (xdgConfigHome may be empty).
std::string userSettingsFolder(const std::string& home, const std::string& xdgConfigHome);

// In-memory store for tests; can be told to fail every access.
class MemorySettingsStore final : public SettingsStore {
public:
    bool keyExists(std::string_view keyPath) const override;
    bool createKey(std::string_view keyPath) override;
    std::optional<std::string> readValue(std::string_view keyPath,
                                         std::string_view valueName) const override;
    bool writeValue(std::string_view keyPath, std::string_view valueName,
                    std::string_view text) override;
    bool deleteValue(std::string_view keyPath, std::string_view valueName) override;

    void setFailing(bool failing) { failing_ = failing; }

private:
    // Keys are stored with their path folded to lower case: registry key and
    // value names are not case-sensitive.
    std::map<std::string, std::map<std::string, std::string>> keys_;
    bool failing_ = false;
};

}  // namespace platform
