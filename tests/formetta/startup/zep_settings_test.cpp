#include "formetta/startup/zep_settings.h"

#include <gtest/gtest.h>

#include "tests/formetta/startup/temp_folder.h"

namespace formetta::startup {
namespace {

TEST(ZepSettings, ReadsAndWritesUnderTheSharedKey) {
    platform::MemorySettingsStore store;
    ASSERT_TRUE(store.writeValue("Software\\VB and VBA Program Settings\\ZEP\\Login", "Term",
                                 "FRONT1"));
    ZepSettings settings(store);
    EXPECT_EQ(settings.get("Login", "Term"), "FRONT1");
    EXPECT_EQ(settings.get("Paths", "DataPath", "fallback"), "fallback");

    ASSERT_TRUE(settings.save("Options", "XrayValue", "NEWPW"));
    EXPECT_EQ(store.readValue("Software\\VB and VBA Program Settings\\ZEP\\Options", "XrayValue"),
              "NEWPW");
}

TEST(ZepSettings, EmptyValueIsNotMissing) {
    platform::MemorySettingsStore store;
    ZepSettings settings(store);
    ASSERT_TRUE(settings.save("Options", "XrayValue", ""));
    EXPECT_EQ(settings.get("Options", "XrayValue", "DEFAULT"), "");
}

TEST(TruthValue, WordsInAnyCaseOrNumbers) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"true lower", "true", true},      {"True mixed", "TrUe", true},
        {"false upper", "FALSE", false},   {"one", "1", true},
        {"zero", "0", false},              {"minus one", "-1", true},
        {"blanks around", " 0 ", false},   {"fraction", "0.5", true},
        {"yes is no truth value", "yes", std::nullopt},
        {"empty is no truth value", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseTruthValue(c.text), c.expected);
    }
}

TEST(InstallationConfig, ReadsTheDefaultPassword) {
    testing::TempFolder folder;
    const std::string path =
        folder.write("zep.conf", "# clinic installation\n\nOther=1\nXrayValue=PW with blank\r\n");
    EXPECT_EQ(readInstallationConfig(path).defaultDbPassword, "PW with blank");
    EXPECT_EQ(readInstallationConfig(path).problem, "");
    const InstallationConfig missing = readInstallationConfig(folder.path() + "missing.conf");
    EXPECT_EQ(missing.defaultDbPassword, "");
    // Said when the user is asked for the password instead.
    EXPECT_EQ(missing.problem, folder.path() + "missing.conf was not found");
}

}  // namespace
}  // namespace formetta::startup
