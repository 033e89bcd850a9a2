#include "formetta/startup/startup.h"
#include "formetta/startup/result_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "formetta/startup/folder_access.h"
#include "platform/file_io.h"
#include "tests/formetta/startup/temp_folder.h"

namespace formetta::startup {
namespace {

TEST(CommandLine, SplitsAtEverySingleBlank) {
    struct Case {
        const char* name;
        const char* line;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"form and patient", "/forms/a.pdf 1234", {"/forms/a.pdf", "1234"}},
        {"empty line", "", {""}},
        {"two blanks give an empty argument", "a.pdf  1234", {"a.pdf", "", "1234"}},
        {"path with a blank is cut", "/my forms/a.pdf 12", {"/my", "forms/a.pdf", "12"}},
        {"trailing blank", "a.pdf ", {"a.pdf", ""}},
        {"quotes are plain text", "\"a b\" 1", {"\"a", "b\"", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.expected);
    }
}

TEST(CommandLine, ArgumentsAreJoinedWithSingleBlanks) {
    const char* argv[] = {"formetta", "/my forms/a.pdf", "12"};
    EXPECT_EQ(joinArguments(3, argv), "/my forms/a.pdf 12");
    EXPECT_EQ(joinArguments(1, argv), "");
}

TEST(DateFormat, FromCanadianDate) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        const char* expected;
    };
    const Case cases[] = {
        {"true", "True", "DD Mmm, YYYY"},         {"TRUE", "TRUE", "DD Mmm, YYYY"},
        {"one", "1", "DD Mmm, YYYY"},             {"false", "false", "Mmm DD, YYYY"},
        {"zero", "0", "Mmm DD, YYYY"},            {"missing", std::nullopt, "Mmm DD, YYYY"},
        {"unreadable", "maybe", "DD Mmm, YYYY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateFormatFor(c.setting), c.expected);
    }
}

TEST(TempName, DataPathTermDigitPdf) {
    EXPECT_EQ(tempNameFor("/data/", "WS1", 7), "/data/WS1-7.PDF");
    EXPECT_EQ(tempNameFor("/data/", "", 3), "/data/-3.PDF");
}

// Two starts in the same second (two workstations of the same name) must not
// be bound to draw the same digit: the draws spread over the digits.
TEST(TempName, DigitIsDrawnFromARandomSource) {
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int digit = tempNameDigit();
        EXPECT_GE(digit, 1);
        EXPECT_LE(digit, 9);
        seen.insert(digit);
    }
    // 300 uniform draws miss a digit with a chance of about 1e-14.
    EXPECT_EQ(seen.size(), 9u);
}

// A clinic whose patients are a fixed list.
class FakeClinic final : public ClinicDatabasePort {
public:
    explicit FakeClinic(ProgramExit& exit) : exit_(exit) {}
    void OpenDatabase() override {
        ++opened;
        if (onOpen) onOpen();
    }
    PatientLocation locatePatient(const std::string& patientNumber) override {
        sought = patientNumber;
        PatientLocation found;
        found.failures = seekFailures;
        if (patientNumber == "1001") {
            found.noMatch = false;
            found.bookmark = "bm-1001";
        }
        return found;
    }
    void END_PROGRAM() override {
        ++endProgramCalls;
        exit_.endNow(kExitFailure);
    }
    int opened = 0;
    int endProgramCalls = 0;
    std::string sought;
    std::vector<Failure> seekFailures;
    std::function<void()> onOpen;

private:
    ProgramExit& exit_;
};

class StartupTest : public ::testing::Test {
protected:
    StartupTest() {
        clock.wall = LocalTime{2024, 3, 5, 10, 0, 0, 0};
        data = root.path() + "Data/";
        std::filesystem::create_directory(data);
        root.write("Data/zep.mdb", "db");
        form = root.write("form.pdf", "%PDF-1.4\n");
        settings.save("Paths", "DataPath", data);
        settings.save("Paths", "ExtDocs", root.path() + "ExtDocs");
        settings.save("Paths", "Templates", root.path() + "ExtDocs/Templates/");
    }
    bool exists(const std::string& p) { return std::filesystem::exists(p); }

    testing::TempFolder root;
    std::string data;
    std::string form;
    platform::MemorySettingsStore store;
    ZepSettings settings{store};
    ProgramState state;
    RecordingUserInterface ui;
    ManualClock clock;
    RecordingExit exit;
    ErrorReporter reporter{state, ui, clock};
    StartupServices services{state, settings, reporter, clock, exit};
    FakeClinic clinic{exit};
};

TEST_F(StartupTest, DataPathsGetTheirSlashAndFoldersAreCreatedYearFirst) {
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    EXPECT_EQ(state.DataPath, data);
    EXPECT_EQ(state.ExtDocsPath, root.path() + "ExtDocs/");
    EXPECT_EQ(state.TemplatesPath, root.path() + "ExtDocs/Templates/");
    EXPECT_TRUE(exists(root.path() + "ExtDocs/2024/Mar"));  // C locale month name
    EXPECT_TRUE(exists(root.path() + "ExtDocs/Templates"));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(exit.ended);
    // A second run finds everything in place.
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    EXPECT_TRUE(ui.shown.empty());
}

// The folders start-up makes are the staff's: group-writable and setgid
// (what is made inside follows the folder's group) whatever the umask of the
// user who happened to start first, and nothing for others.
TEST_F(StartupTest, FoldersItMakesAreTheStaffsWhateverTheUmask) {
    const mode_t old = ::umask(077);
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    ::umask(old);
    for (const std::string folder : {"ExtDocs", "ExtDocs/2024", "ExtDocs/2024/Mar",
                                     "ExtDocs/Templates"}) {
        SCOPED_TRACE(folder);
        struct stat info {};
        ASSERT_EQ(::stat((root.path() + folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 02770U);
    }
}

// Without a workstation name every workstation's results would share one
// set of names in the shared folder: the host name stands in.
TEST_F(StartupTest, WithoutATermTheHostNameNamesTheWorkstation) {
    ASSERT_FALSE(defaultTerm().empty());
    EXPECT_EQ(defaultTerm().find('.'), std::string::npos);
    ResultNames results(root.path() + "locks");
    services.results = &results;
    EXPECT_EQ(Main(form + " 1001", services, clinic), Flow::Continue);
    EXPECT_EQ(state.Term, defaultTerm());
    EXPECT_EQ(state.TempName.rfind(data + defaultTerm() + "-", 0), 0U) << state.TempName;
}

TEST_F(StartupTest, DataFileIsFoundInAnyLetterCase) {
    std::filesystem::rename(data + "zep.mdb", data + "ZEP.MDB");
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(StartupTest, EmptySettingsUseTheInstallationFolders) {
    platform::MemorySettingsStore empty;
    ZepSettings none(empty);
    StartupServices s{state, none, reporter, clock, exit};
    // The default data folder holds no database here, and the user declines.
    if (exists(std::string(kDefaultDataPath) + "zep.mdb") ||
        exists(std::string(kDefaultDataPath) + "ZEP.MDB"))
        GTEST_SKIP() << "this machine has a clinic installation";
    EXPECT_EQ(GET_DATA_PATHS(s), Flow::Ended);
    EXPECT_EQ(state.DataPath, kDefaultDataPath);
    EXPECT_EQ(state.ExtDocsPath, kDefaultExtDocsPath);
    EXPECT_EQ(state.TemplatesPath, kDefaultTemplatesPath);
}

TEST_F(StartupTest, MissingDataFolderAsksAndEndsOnNo) {
    settings.save("Paths", "DataPath", root.path() + "Elsewhere");
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "yesno: Datapath is not set.  Would you like to enter it now?\r\n\r\n"
                            "The data folder " + root.path() + "Elsewhere/ was not found.",
                            "message: Program can not continue."}));
    EXPECT_TRUE(exit.ended);
    EXPECT_FALSE(exists(root.path() + "ExtDocs"));
}

TEST_F(StartupTest, MissingDataFolderYesShowsTheWindowAndStartsAgain) {
    settings.save("Paths", "DataPath", root.path() + "Elsewhere");
    ui.yesNoAnswers = {true};
    ui.onDataLocationWindow = [this] { settings.save("Paths", "DataPath", data); };
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "yesno: Datapath is not set.  Would you like to enter it now?\r\n\r\n"
                            "The data folder " + root.path() + "Elsewhere/ was not found.",
                            "window: data location"}));
    EXPECT_EQ(state.DataPath, data);
}

// The question names the folder it tried and why it found no database.
TEST_F(StartupTest, TheDataFolderQuestionSaysWhichFolderAndWhy) {
    root.write("file", "");
    std::filesystem::create_directory(root.path() + "Empty");
    struct Case {
        const char* name;
        std::string dataPath;
        std::string why;
    };
    const Case cases[] = {
        {"folder without the database", root.path() + "Empty",
         "The data folder " + root.path() + "Empty/ holds no ZEP.MDB."},
        {"missing folder", root.path() + "Gone/Data/",
         "The data folder " + root.path() + "Gone/Data/ was not found."},
        {"a file on the way", root.path() + "file/Data",
         "The data folder " + root.path() + "file/Data/ was not found (a part of the path is a "
         "file)."},
        {"control characters are shown escaped", root.path() + "new\nline",
         "The data folder " + root.path() + "new\\x0Aline/ was not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        settings.save("Paths", "DataPath", c.dataPath);
        EXPECT_EQ(GET_DATA_PATHS(services), Flow::Ended);
        ASSERT_FALSE(ui.shown.empty());
        EXPECT_EQ(ui.shown[0],
                  "yesno: Datapath is not set.  Would you like to enter it now?\r\n\r\n" + c.why);
    }
}

// A user who may not enter the data folder is told so, with the reason the
// group gives (here for a user outside the group, or without it on the
// system, since the test cannot add anybody to it).
TEST_F(StartupTest, AnUnreadableDataFolderIsReportedAsPermissionDenied) {
    ASSERT_EQ(::chmod(data.c_str(), 0), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root reads every folder: the question is asked as nobody then.
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                                 ::setuid(65534) != 0))
            ::_exit(2);
        (void)GET_DATA_PATHS(services);
        const std::string first = ui.shown.empty() ? "" : ui.shown[0];
        ::_exit(platform::writeAll(pipeFds[1], first.data(), first.size()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string shown;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(data.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string question = "yesno: Datapath is not set.  Would you like to enter it now?\r\n\r\n"
                                 "The data folder " + data + " cannot be read: permission denied";
    EXPECT_EQ(shown.substr(0, question.size()), question) << shown;
    const std::string rest = shown.substr(std::min(question.size(), shown.size()));
    EXPECT_TRUE(rest == "." || rest == " (you are not in the group quillora).") << rest;
}

TEST(FolderErrors, WhyAPathCannotBeRead) {
    const GroupMembership none{false, false, false};
    const GroupMembership outside{true, false, false};
    const GroupMembership addedNotLoggedIn{true, false, true};
    const GroupMembership member{true, true, true};
    struct Case {
        const char* name;
        int errnoValue;
        GroupMembership membership;
        const char* expected;
    };
    const Case cases[] = {
        {"missing", ENOENT, outside, "was not found"},
        {"denied, not in the group", EACCES, outside,
         "cannot be read: permission denied (you are not in the group quillora)"},
        {"denied, added but not logged in again", EACCES, addedNotLoggedIn,
         "cannot be read: permission denied (you were added to the group quillora but have not "
         "logged in again since; log out and in again)"},
        {"denied to a member", EACCES, member, "cannot be read: permission denied"},
        {"denied, no such group on the system", EPERM, none, "cannot be read: permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessProblemText(c.errnoValue, c.membership), c.expected);
    }
}

TEST_F(StartupTest, FolderThatCannotBeCreatedEndsWithTheErrorNumber) {
    settings.save("Paths", "ExtDocs", root.path() + "no/such/parent/");
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "message: Error opening Database:  76 Path not found"}));
    EXPECT_TRUE(exit.ended);
}

TEST_F(StartupTest, UnreachableDataFolderOffersAnotherLocation) {
    // A folder that cannot be reached (here a link that points at itself)
    // fails like a share whose server is down.
    std::filesystem::create_directory_symlink(root.path() + "loop", root.path() + "loop");
    settings.save("Paths", "DataPath", root.path() + "loop");
    const std::string question =
        "yesno: Unable to connect to database.  Network may be down.  Would you like to change "
        "database location?";

    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            question, "message: Program can not continue.  Please fix network "
                                      "problem and try again."}));
    EXPECT_TRUE(exit.ended);

    ui.shown.clear();
    exit.ended = false;
    ui.yesNoAnswers = {true};
    ui.onDataLocationWindow = [this] { settings.save("Paths", "DataPath", data); };
    EXPECT_EQ(GET_DATA_PATHS(services), Flow::Continue);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{question, "window: data location"}));
    EXPECT_EQ(state.DataPath, data);
    EXPECT_FALSE(exit.ended);
}

TEST(FolderErrors, ErrnoBecomesTheProgramsErrorNumber) {
    struct Case {
        const char* name;
        int errnoValue;
        int expected;
    };
    const Case cases[] = {
        {"missing parent", ENOENT, 76},      {"not a folder", ENOTDIR, 76},
        {"refused", EACCES, 75},             {"already there", EEXIST, 75},
        {"read-only", EROFS, 75},            {"server down", EHOSTDOWN, 52},
        {"stale share", ESTALE, 52},         {"i/o error", EIO, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorNumberForErrno(c.errnoValue), c.expected);
    }
}

TEST_F(StartupTest, EmptyCommandLineEndsBeforeAnythingElse) {
    EXPECT_EQ(Main("", services, clinic), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{"message: No file selected"}));
    EXPECT_EQ(clinic.opened, 0);
    EXPECT_FALSE(exists(data + "ELOG.TXT"));
    EXPECT_FALSE(exists(root.path() + "ExtDocs"));
}

TEST_F(StartupTest, MissingFormFileEndsWithItsName) {
    const std::string missing = root.path() + "my";
    EXPECT_EQ(Main(missing + " forms.pdf 1001", services, clinic), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "message: " + missing + " is missing.  Unable to continue."}));
    EXPECT_EQ(clinic.opened, 0);
    EXPECT_TRUE(exit.ended);
}

TEST_F(StartupTest, LocatesThePatientAndSetsTheProgramValues) {
    store.writeValue(settingsKeyPath("ZEP", "Options"), "XrayValue", "PW");
    store.writeValue(settingsKeyPath("ZEP", "Options"), "CanadianDate", "True");
    store.writeValue(settingsKeyPath("ZEP", "Login"), "Term", "FRONT");
    root.write("Data/QUENDAL.TXT", "");
    EXPECT_EQ(Main(form + " 1001", services, clinic), Flow::Continue);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(state.ViewFile, form);
    EXPECT_EQ(state.PatientNumber, "1001");
    EXPECT_EQ(state.DbPassword, "PW");
    EXPECT_EQ(state.DateFormat, "DD Mmm, YYYY");
    EXPECT_TRUE(state.QuendalMode);
    EXPECT_EQ(state.PatientBookmark, "bm-1001");
    EXPECT_EQ(clinic.opened, 1);
    EXPECT_EQ(clinic.sought, "1001");
    ASSERT_EQ(state.TempName.size(), data.size() + std::string("FRONT-1.PDF").size());
    EXPECT_EQ(state.TempName.substr(0, data.size() + 6), data + "FRONT-");
    EXPECT_EQ(state.TempName.substr(state.TempName.size() - 4), ".PDF");
    EXPECT_FALSE(exit.ended);
}

TEST_F(StartupTest, PasswordDefaultsToTheInstallationValue) {
    state.installationDbPassword = "INSTALLED";
    EXPECT_EQ(Main(form + " 1001", services, clinic), Flow::Continue);
    EXPECT_EQ(state.DbPassword, "INSTALLED");
    EXPECT_FALSE(state.QuendalMode);
    EXPECT_EQ(state.DateFormat, "Mmm DD, YYYY");
}

TEST_F(StartupTest, UnreadableCanadianDateIsReportedAndSelectsDayFirst) {
    store.writeValue(settingsKeyPath("ZEP", "Options"), "CanadianDate", "maybe");
    EXPECT_EQ(Main(form + " 1001", services, clinic), Flow::Continue);
    EXPECT_EQ(state.DateFormat, "DD Mmm, YYYY");
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "message: Error Line:  0 Error occured in " +
                            errorPrefix(tags::Main.tag) + " Error Number:  13 Type mismatch"}));
    EXPECT_NE(root.read("Data/ELOG.TXT").find(" Error Number:  13 Type mismatch\r\n"),
              std::string::npos);
}

TEST_F(StartupTest, UnknownPatientEndsThroughEndProgram) {
    EXPECT_EQ(Main(form + " 999", services, clinic), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "message: Error.  Unable to locate this patient - Internal Error"}));
    EXPECT_EQ(clinic.endProgramCalls, 1);
    EXPECT_TRUE(exit.ended);
    EXPECT_TRUE(state.PatientBookmark.empty());
}

TEST_F(StartupTest, SeekFailureIsReportedThenTheEngineDecides) {
    clinic.seekFailures = {Failure::of(91)};
    store.writeValue(settingsKeyPath("ZEP", "Login"), "Term", "T2");
    EXPECT_EQ(Main(form + " 999", services, clinic), Flow::Ended);
    ASSERT_EQ(ui.shown.size(), 2U);
    EXPECT_EQ(ui.shown[0],
              "message: Error Line:  0 Error occured in " + errorPrefix(tags::Main.tag) +
                  " Error Number:  91 Object variable or With block variable not set");
    EXPECT_EQ(ui.shown[1], "message: Error.  Unable to locate this patient - Internal Error");
    const std::string log = root.read("Data/ELOG.TXT");
    EXPECT_NE(log.find("T2 Error occured in " + errorPrefix(tags::Main.tag) +
                       " Error Number:  91 Object variable or With block variable not set\r\n"),
              std::string::npos)
        << log;
}

TEST_F(StartupTest, FormFileGoneAfterTheDatabasesOpenedEndsThroughEndProgram) {
    clinic.onOpen = [this] { std::filesystem::remove(form); };
    EXPECT_EQ(Main(form + " 1001", services, clinic), Flow::Ended);
    EXPECT_EQ(ui.shown, (std::vector<std::string>{"message: Error.  Unable to locate: " + form}));
    EXPECT_EQ(clinic.endProgramCalls, 1);
}

}  // namespace
}  // namespace formetta::startup
