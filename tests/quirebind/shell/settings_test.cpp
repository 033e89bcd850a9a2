#include "quirebind/shell/settings.h"

#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace {

using quirebind::shell::Settings;

const std::string kKey = "Software\\41394021400013\\550919\\Settings";

class SettingsTest : public ::testing::Test {
protected:
    std::string sysTemp = "/tmp/";
    platform::MemorySettingsStore store;
    Settings settings{store, [this] { return sysTemp; }, quirebind::shell::DirectoryCanBeEntered};

    std::optional<std::string> stored(const std::string& name) { return store.readValue(kKey + "\\" + name, ""); }
};

TEST_F(SettingsTest, KeyPathAndStorageForm) {
    EXPECT_EQ(Settings::keyPath(), kKey);
    EXPECT_EQ(settings.WriteSetting("MenuSort", "-2"), 0);
    // One subkey per setting whose default value holds the text.
    EXPECT_EQ(store.readValue(kKey + "\\MenuSort", ""), std::optional<std::string>("-2"));
    EXPECT_EQ(settings.settingsKeyHandle, 1);
    settings.CloseSettingsKey();
    EXPECT_EQ(settings.settingsKeyHandle, -1);
}

TEST_F(SettingsTest, ReadingMissingEmptyAndStoredSettings) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string expectedText;
        long expectedError;
        std::string expectedDefaultRead;   // GetSettingOrDefault("X", "dflt")
        std::optional<std::string> storedAfter;
    };
    const Row rows[] = {
        {"no key at all: the key is created, the setting is missing", [] {}, "", 1387, "dflt", "dflt"},
        {"key without the setting", [this] { store.createKey(kKey); }, "", 1387, "dflt", "dflt"},
        {"empty value is not missing", [this] { store.writeValue(kKey + "\\X", "", ""); }, "", 0, "", ""},
        {"stored text", [this] { store.writeValue(kKey + "\\X", "", "0"); }, "0", 0, "0", "0"},
        {"text cut at its first NUL", [this] { store.writeValue(kKey + "\\X", "", std::string("ab\0cd", 5)); },
         "ab", 0, "ab", std::string("ab\0cd", 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store = platform::MemorySettingsStore();
        row.arrange();
        EXPECT_EQ(settings.ReadSetting("X"), row.expectedText);
        EXPECT_EQ(settings.errorNumber, row.expectedError);
        long status = -1;
        EXPECT_EQ(settings.GetSettingOrDefault("X", "dflt", &status), row.expectedDefaultRead);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(stored("X"), row.storedAfter);
    }
}

TEST_F(SettingsTest, UnusableStoreGivesDefaultsAndWritesNothing) {
    store.setFailing(true);
    EXPECT_EQ(settings.ReadSetting("MenuSort"), "");
    EXPECT_EQ(settings.errorNumber, quirebind::shell::kErrorKeyUnusable);
    long status = -1;
    EXPECT_EQ(settings.GetSettingOrDefault("MenuSort", "1", &status), "1");
    EXPECT_EQ(status, 0);
    EXPECT_NE(settings.WriteSetting("MenuSort", "2"), 0);
    EXPECT_EQ(settings.settingsKeyHandle, -1);
    store.setFailing(false);
    EXPECT_FALSE(stored("MenuSort").has_value());
}

TEST_F(SettingsTest, TempDirIsValidatedAndRepaired) {
    shelltest::TempDir tmp;
    const std::string gone = tmp.slash() + "gone";
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::string expected;
        std::string storedAfter;
    };
    const Row rows[] = {
        {"missing setting: the system directory", std::nullopt, "/tmp/", "/tmp/"},
        {"stored without trailing slash", tmp.str(), tmp.slash(), tmp.slash()},
        {"stored with blanks", "  " + tmp.slash() + " ", tmp.slash(), tmp.slash()},
        {"empty setting falls back to the system directory", "", "/tmp/", "/tmp/"},
        {"deleted directory: stored and returned empty", gone, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store = platform::MemorySettingsStore();
        if (row.stored) {
            store.writeValue(kKey + "\\MergeTmpDir", "", *row.stored);
        }
        EXPECT_EQ(settings.GetTempDir(), row.expected);
        EXPECT_EQ(stored("MergeTmpDir"), std::optional<std::string>(row.storedAfter));
    }
    // After the deleted directory was replaced by an empty setting, the next call
    // is back on the system directory.
    EXPECT_EQ(settings.GetTempDir(), "/tmp/");
    EXPECT_EQ(stored("MergeTmpDir"), std::optional<std::string>("/tmp/"));
}

TEST_F(SettingsTest, FolderChooserPreselectsTheCurrentDirectoryAndCancelKeepsIt) {
    shelltest::TempDir tmp;
    shelltest::FakeView chooser;
    store.writeValue(kKey + "\\MergeTmpDir", "", tmp.slash());

    chooser.folderAnswer = "";  // cancelled
    EXPECT_EQ(settings.ChooseTempDir(chooser), tmp.slash());
    ASSERT_EQ(chooser.folderStarts.size(), 1u);
    EXPECT_EQ(chooser.folderStarts[0], tmp.slash());
    EXPECT_EQ(chooser.folderTitles[0], "Quirebind: Choose FOLDER FOR TEMPORARY FILES");
    EXPECT_TRUE(chooser.folderCentred);
    EXPECT_EQ(stored("MergeTmpDir"), std::optional<std::string>(tmp.slash()));

    chooser.folderAnswer = tmp.str() + "/sub";
    EXPECT_EQ(settings.ChooseTempDir(chooser), tmp.slash() + "sub/");
    EXPECT_EQ(stored("MergeTmpDir"), std::optional<std::string>(tmp.slash() + "sub/"));
}

TEST_F(SettingsTest, TempDirForMergeAsksOnlyWhenTheSettingIsUnusable) {
    shelltest::FakeView chooser;
    EXPECT_EQ(settings.TempDirForMerge(chooser), "/tmp/");
    EXPECT_TRUE(chooser.folderStarts.empty());

    sysTemp = "";  // no system directory, nothing stored: the user is asked
    store = platform::MemorySettingsStore();
    shelltest::TempDir tmp;
    chooser.folderAnswer = tmp.str();
    EXPECT_EQ(settings.TempDirForMerge(chooser), tmp.slash());
    EXPECT_EQ(chooser.folderStarts.size(), 1u);
}

TEST_F(SettingsTest, SetDefaultTempDirStoresTheSystemDirectory) {
    sysTemp = " /var/tmp ";
    EXPECT_EQ(settings.SetDefaultTempDir(), "/var/tmp/");
    EXPECT_EQ(stored("MergeTmpDir"), std::optional<std::string>("/var/tmp/"));
}

}  // namespace
