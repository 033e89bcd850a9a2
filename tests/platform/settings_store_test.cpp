#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

constexpr const char* kKey = "Software\\41394021400013\\550919\\Settings\\MenuSort";

// Both stores must behave alike: the memory store stands in for the file store in tests.
struct StoreKind {
    const char* name;
    bool onDisk;
};

class SettingsStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam().onDisk) {
            store_ = platform::openSettingsStoreAt(folder_.path() + "/registry");
        } else {
            store_ = std::make_unique<platform::MemorySettingsStore>();
        }
    }
    TempFolder folder_;
    std::unique_ptr<platform::SettingsStore> store_;
};

TEST_P(SettingsStoreTest, MissingAndEmptyValuesStayDifferent) {
    EXPECT_FALSE(store_->keyExists(kKey));
    EXPECT_EQ(store_->readValue(kKey, ""), std::nullopt);

    ASSERT_TRUE(store_->createKey(kKey));
    EXPECT_TRUE(store_->keyExists(kKey));
    EXPECT_EQ(store_->readValue(kKey, ""), std::nullopt) << "a new key holds no value";

    ASSERT_TRUE(store_->writeValue(kKey, "", ""));
    EXPECT_EQ(store_->readValue(kKey, ""), std::optional<std::string>(""));

    ASSERT_TRUE(store_->deleteValue(kKey, ""));
    EXPECT_EQ(store_->readValue(kKey, ""), std::nullopt);
}

TEST_P(SettingsStoreTest, NamesIgnoreLetterCaseAndParentsExist) {
    ASSERT_TRUE(store_->writeValue(kKey, "", "-2"));
    EXPECT_EQ(store_->readValue("software\\41394021400013\\550919\\SETTINGS\\menusort", ""),
              std::optional<std::string>("-2"));
    EXPECT_TRUE(store_->keyExists("Software\\41394021400013\\550919\\Settings"));
    EXPECT_FALSE(store_->keyExists("Software\\41394021400013\\550919\\Settings\\Other"));
    ASSERT_TRUE(store_->writeValue("Software\\QuilloraPDF", "OutputFile", "/a"));
    ASSERT_TRUE(store_->writeValue("Software\\QuilloraPDF", "outputfile", "/b"));
    EXPECT_EQ(store_->readValue("Software\\QuilloraPDF", "OutputFile"), std::optional<std::string>("/b"));
}

TEST_P(SettingsStoreTest, TextsSurviveByteForByte) {
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"windows path", "C:\\Temp\\"},
        {"quotes and equals", "a \"quoted\" = text"},
        {"line breaks", "one\r\ntwo\nthree"},
        {"control bytes", std::string("tab\there\x01\x7f", 11)},
        {"eight-bit", "Gr\xfc\xdf" "e \xc3\xa9t\xc3\xa9"},
        {"leading and trailing blanks", "  padded  "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(store_->writeValue("Software\\VB and VBA Program Settings\\ZEP\\Paths", "DataPath", row.text));
        EXPECT_EQ(store_->readValue("Software\\VB and VBA Program Settings\\ZEP\\Paths", "DataPath"),
                  std::optional<std::string>(row.text));
    }
}

std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& kind) { return kind.param.name; }

INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreTest,
                         ::testing::Values(StoreKind{"memory", false}, StoreKind{"file", true}),
                         storeKindName);

TEST(FileSettingsStore, ValuesPersistAcrossStoresAndProductsUseTheirOwnFile) {
    TempFolder folder;
    const std::string dir = folder.path() + "/registry";
    {
        auto store = platform::openSettingsStoreAt(dir);
        ASSERT_TRUE(store->writeValue(kKey, "", "2"));
        ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "BypassSaveAs", "1"));
    }
    auto again = platform::openSettingsStoreAt(dir);
    EXPECT_EQ(again->readValue(kKey, ""), std::optional<std::string>("2"));
    EXPECT_TRUE(fs::exists(dir + "/41394021400013.reg"));
    EXPECT_TRUE(fs::exists(dir + "/quillorapdf.reg"));
    // No temporary file is left behind by the replace-by-rename writes.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".reg") || name.ends_with(".lock")) << name;
    }
}

TEST(FileSettingsStore, KeyNamesCannotReachOutsideTheFolder) {
    TempFolder folder;
    auto store = platform::openSettingsStoreAt(folder.path() + "/registry");
    ASSERT_TRUE(store->writeValue("Software\\..", "x", "1"));
    ASSERT_TRUE(store->writeValue("Software\\../../escape", "x", "1"));
    EXPECT_FALSE(fs::exists(folder.path() + "/escape.reg"));
    EXPECT_FALSE(fs::exists(folder.path() + "/..reg"));
    EXPECT_EQ(store->readValue("Software\\../../escape", "x"), std::optional<std::string>("1"));
}

TEST(FileSettingsStore, UnwritableFolderFailsCleanly) {
    TempFolder folder;
    const std::string blocker = folder.path() + "/file";
    std::ofstream(blocker) << "not a folder";
    auto store = platform::openSettingsStoreAt(blocker + "/registry");
    EXPECT_FALSE(store->writeValue(kKey, "", "1"));
    EXPECT_EQ(store->readValue(kKey, ""), std::nullopt);
}

TEST(FileSettingsStore, DamagedLinesAreSkipped) {
    TempFolder folder;
    const std::string dir = folder.path() + "/registry";
    fs::create_directories(dir);
    std::ofstream(dir + "/quillorapdf.reg") << "garbage before any key\n"
                                              "[Software\\QuilloraPDF]\n"
                                              "\"OutputFile\"=\"/ok.pdf\"\n"
                                              "\"Broken\"=\"no end quote\n"
                                              "\"BypassSaveAs\"=\"1\"\n";
    auto store = platform::openSettingsStoreAt(dir);
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"), std::optional<std::string>("/ok.pdf"));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "Broken"), std::nullopt);
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "BypassSaveAs"), std::optional<std::string>("1"));
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A write re-reads the file and replaces it: whatever it could not read must
// survive, and a file it cannot read at all must not be replaced.
TEST(FileSettingsStore, WritesKeepLinesTheyCannotRead) {
    TempFolder folder;
    const std::string dir = folder.path() + "/registry";
    fs::create_directories(dir);
    const std::string file = dir + "/quillorapdf.reg";
    std::ofstream(file) << "; a note of the administrator\n"
                           "[Software\\QuilloraPDF]\r\n"
                           "\"OutputFile\"=\"/ok.pdf\"\r\n"
                           "\"Broken\"=\"no end quote\n"
                           "future-form: 42\n"
                           "[Software\\QuilloraPDF\\Other]\n"
                           "\"A\"=\"1\"\n";
    auto store = platform::openSettingsStoreAt(dir);
    // A header ending in CR LF is a header.
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"),
              std::optional<std::string>("/ok.pdf"));
    ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "BypassSaveAs", "1"));
    const std::string after = readAll(file);
    EXPECT_NE(after.find("; a note of the administrator\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\"Broken\"=\"no end quote\n"), std::string::npos) << after;
    EXPECT_NE(after.find("future-form: 42\n"), std::string::npos) << after;
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"),
              std::optional<std::string>("/ok.pdf"));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "BypassSaveAs"),
              std::optional<std::string>("1"));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF\\Other", "A"),
              std::optional<std::string>("1"));
    // Written twice, nothing doubles.
    ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "BypassSaveAs", "1"));
    EXPECT_EQ(readAll(file), after);
}

TEST(FileSettingsStore, AFileThatCannotBeReadIsNeverReplaced) {
    TempFolder folder;
    const std::string dir = folder.path() + "/registry";
    fs::create_directories(dir);
    auto store = platform::openSettingsStoreAt(dir);
    const std::string file = dir + "/quillorapdf.reg";

    // Not a regular file: a FIFO (reading it would block), a folder.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"), std::nullopt);
    EXPECT_FALSE(store->writeValue("Software\\QuilloraPDF", "OutputFile", "/x.pdf"));
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    fs::remove(file);

    // A link is not followed.
    const std::string elsewhere = folder.path() + "/elsewhere.reg";
    std::ofstream(elsewhere) << "[Software\\QuilloraPDF]\n\"OutputFile\"=\"/linked.pdf\"\n";
    fs::create_symlink(elsewhere, file);
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"), std::nullopt);
    EXPECT_FALSE(store->writeValue("Software\\QuilloraPDF", "OutputFile", "/x.pdf"));
    EXPECT_TRUE(fs::is_symlink(file));
    fs::remove(file);

    // Unreadable (only without root, who reads anything).
    if (::geteuid() != 0) {
        std::ofstream(file) << "[Software\\QuilloraPDF]\n\"OutputFile\"=\"/kept.pdf\"\n";
        ::chmod(file.c_str(), 0200);
        EXPECT_FALSE(store->writeValue("Software\\QuilloraPDF", "BypassSaveAs", "1"));
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(readAll(file), "[Software\\QuilloraPDF]\n\"OutputFile\"=\"/kept.pdf\"\n");
    }
}

TEST(FileSettingsStore, KeyPathsCannotInjectSectionsOrValues) {
    TempFolder folder;
    const std::string dir = folder.path() + "/registry";
    auto store = platform::openSettingsStoreAt(dir);
    const char* refused[] = {"Software\\QuilloraPDF\\x]\n\"OutputFile\"=\"/evil.pdf\"\n[Software\\QuilloraPDF",
                             "Software\\QuilloraPDF\rX", "Software\\QuilloraPDF]", "Software\\A\tB"};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(store->writeValue(path, "v", "1"));
        EXPECT_FALSE(store->createKey(path));
    }
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"), std::nullopt);
    ASSERT_TRUE(store->writeValue("Software\\QuilloraPDF", "OutputFile", "/ok.pdf"));
    EXPECT_EQ(store->readValue("Software\\QuilloraPDF", "OutputFile"),
              std::optional<std::string>("/ok.pdf"));
}

TEST(UserSettingsFolder, FollowsXdgConfigHome) {
    EXPECT_EQ(platform::userSettingsFolder("/home/ann", ""), "/home/ann/.config/quillora/registry");
    EXPECT_EQ(platform::userSettingsFolder("/home/ann", "/x/cfg"), "/x/cfg/quillora/registry");
    EXPECT_EQ(platform::userSettingsFolder("/home/ann", "relative"), "/home/ann/.config/quillora/registry");
}

TEST(MemorySettingsStore, FailingStoreReportsFailure) {
    platform::MemorySettingsStore store;
    store.setFailing(true);
    EXPECT_FALSE(store.createKey(kKey));
    EXPECT_FALSE(store.writeValue(kKey, "", "1"));
    EXPECT_EQ(store.readValue(kKey, ""), std::nullopt);
}

}  // namespace
