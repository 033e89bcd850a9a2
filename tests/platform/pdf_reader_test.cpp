#include "platform/pdf_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A temporary desktop: config and data folders, a bin folder on PATH, and
// helpers that write association lists, desktop entries and programs.
class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-reader-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "config");
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "sys/applications");
        fs::create_directories(root / "bin");
        env.configHome = (root / "config").string();
        env.dataHome = (root / "data").string();
        env.dataDirs = {(root / "sys").string()};
        env.path = {(root / "bin").string()};
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string program(const std::string& name) {
        const fs::path p = root / "bin" / name;
        write(p, "#!/bin/sh\nexit 0\n");
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    void entry(const std::string& id, const std::string& exec, const std::string& extra = "",
               const std::string& folder = "data/applications") {
        write(root / folder / id, "[Desktop Entry]\nType=Application\nName=R\nExec=" + exec + "\n" + extra);
    }

    fs::path root;
    platform::XdgEnvironment env;
};

TEST_F(DesktopFixture, DefaultApplicationOfTheUsersListWins) {
    const std::string viewer = program("viewer");
    program("other");
    entry("viewer.desktop", "viewer %U");
    entry("other.desktop", "other %f", "MimeType=application/pdf;\n", "sys/applications");
    write(root / "config/mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop;\n");

    const std::string file = platform::findDefaultDesktopFile("application/pdf", env);
    EXPECT_EQ(file, (root / "data/applications/viewer.desktop").string());
    EXPECT_EQ(platform::desktopFileProgram(file, env), viewer);
}

TEST_F(DesktopFixture, CandidatesThatCannotRunAreSkipped) {
    const std::string good = program("good");
    entry("hidden.desktop", "good", "Hidden=true\n");
    entry("gone.desktop", "no-such-program %f");
    entry("good.desktop", "good %f");
    write(root / "config/mimeapps.list",
          "[Default Applications]\napplication/pdf=missing.desktop;hidden.desktop;gone.desktop;good.desktop;\n");
    EXPECT_EQ(platform::desktopFileProgram(platform::findDefaultDesktopFile("application/pdf", env), env), good);
}

TEST_F(DesktopFixture, FallsBackToAddedAssociationsThenToTheEntriesOwnTypes) {
    const std::string added = program("added");
    const std::string scanned = program("scanned");
    entry("added.desktop", "added");
    entry("scanned.desktop", "scanned", "MimeType=text/plain;application/pdf;\n", "sys/applications");

    EXPECT_EQ(platform::desktopFileProgram(platform::findDefaultDesktopFile("application/pdf", env), env), scanned);

    write(root / "config/mimeapps.list", "[Added Associations]\napplication/pdf=added.desktop;\n");
    EXPECT_EQ(platform::desktopFileProgram(platform::findDefaultDesktopFile("application/pdf", env), env), added);

    write(root / "config/mimeapps.list",
          "[Added Associations]\napplication/pdf=added.desktop;\n"
          "[Removed Associations]\napplication/pdf=added.desktop;scanned.desktop;\n");
    EXPECT_EQ(platform::findDefaultDesktopFile("application/pdf", env), "");
}

TEST_F(DesktopFixture, DesktopSpecificListComesFirst) {
    const std::string a = program("a");
    const std::string b = program("b");
    entry("a.desktop", "a");
    entry("b.desktop", "b");
    write(root / "config/mimeapps.list", "[Default Applications]\napplication/pdf=a.desktop\n");
    write(root / "config/xfce-mimeapps.list", "[Default Applications]\napplication/pdf=b.desktop\n");
    EXPECT_EQ(platform::desktopFileProgram(platform::findDefaultDesktopFile("application/pdf", env), env), a);
    env.currentDesktops = {"xfce"};
    EXPECT_EQ(platform::desktopFileProgram(platform::findDefaultDesktopFile("application/pdf", env), env), b);
}

TEST_F(DesktopFixture, ExecProgramForms) {
    const std::string plain = program("plain");
    const fs::path spaced = root / "bin/with space";
    write(spaced, "#!/bin/sh\n");
    fs::permissions(spaced, fs::perms::owner_all);
    const fs::path notExec = root / "bin/noexec";
    write(notExec, "x");
    struct Row {
        const char* name;
        std::string exec;
        std::string program;
    };
    const Row rows[] = {
        {"name on PATH with field code", "plain %U", plain},
        {"absolute quoted path with a blank", "\"" + spaced.string() + "\" %f", spaced.string()},
        {"unquoted escaped blank still separates", (root / "bin").string() + "/with\\sspace", ""},
        {"not executable", notExec.string(), ""},
        {"relative path", "bin/plain", ""},
        {"empty Exec", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        entry("t.desktop", row.exec);
        EXPECT_EQ(platform::desktopFileProgram((root / "data/applications/t.desktop").string(), env), row.program);
    }
}

TEST_F(DesktopFixture, FindAssociatedProgramReadsTheProcessEnvironment) {
    const std::string viewer = program("viewer");
    entry("viewer.desktop", "viewer %U");
    write(root / "config/mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop;\n");
    setenv("XDG_CONFIG_HOME", env.configHome.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_DATA_HOME", env.dataHome.c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("PATH", (root / "bin").c_str(), 1);
    EXPECT_EQ(platform::FindAssociatedProgram("PDF"), viewer);
    EXPECT_EQ(platform::FindAssociatedProgram("txt"), "");
    fs::remove(root / "config/mimeapps.list");
    EXPECT_EQ(platform::FindAssociatedProgram("pdf"), "") << "no reader installed gives the empty path";
}

}  // namespace
