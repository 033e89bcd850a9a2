// Start-up against real clinic files: the patient is located through the
// clinic connections, and a wrong password leads to the prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formetta/data/clinic_connections.h"
#include "formetta/data/sqlite_engine.h"
#include "formetta/startup/startup.h"
#include "tests/formetta/data/db_fixture.h"

namespace formetta::data {
namespace {

class NoServer final : public SqlServerDriver {
public:
    std::unique_ptr<SqlServerConnection> newConnection() override { return nullptr; }
};

const char* const kClinicSql = R"sql(
CREATE TABLE Patient (Pat_Numb INTEGER NOT NULL, Last_Name TEXT);
CREATE UNIQUE INDEX Patient_Number ON Patient (Pat_Numb);
INSERT INTO Patient VALUES (1001, 'Smith');
CREATE TABLE Doctor (NewDoc_Numb INTEGER NOT NULL, Doc_Name TEXT);
CREATE UNIQUE INDEX NewDoc_Numb ON Doctor (NewDoc_Numb);
CREATE TABLE RefDoc (RefName TEXT, Phone TEXT, Fax TEXT, Email TEXT);
CREATE INDEX REFNAME ON RefDoc (RefName);
)sql";

class StartupClinicTest : public ::testing::Test {
protected:
    StartupClinicTest() {
        form = folder.file("form.pdf");
        testing::writeFile(form, "%PDF-1.4\n");
        std::filesystem::create_directory(folder.file("Data"));
        testing::makeDatabase(folder.file("Data/Appoint.mdb"), "CREATE TABLE APTS (Pat_Numb INTEGER);");
        settings.save("Paths", "DataPath", folder.file("Data/"));
        settings.save("Paths", "ExtDocs", folder.file("ExtDocs/"));
        settings.save("Paths", "Templates", folder.file("Templates/"));
        clock.wall = startup::LocalTime{2024, 3, 5, 10, 0, 0, 0};
    }
    void makeClinic(const std::string* key) {
        testing::makeDatabase(folder.file("Data/ZEP.MDB"), kClinicSql, key);
    }
    startup::Flow run(const std::string& patient) {
        return startup::Main(form + " " + patient, services, db);
    }

    testing::TempFolder folder;
    std::string form;
    platform::MemorySettingsStore store;
    startup::ZepSettings settings{store};
    startup::ProgramState state;
    startup::RecordingUserInterface ui;
    startup::ManualClock clock;
    startup::ManualEventPump events;
    startup::RecordingExit exit;
    startup::ErrorReporter reporter{state, ui, clock};
    std::unique_ptr<Engine> engine = makeSqliteEngine();
    NoServer noServer;
    ClinicConnections db{ClinicServices{state, settings, reporter, events, exit, *engine, noServer}};
    startup::StartupServices services{state, settings, reporter, clock, exit};
};

TEST_F(StartupClinicTest, LocatesThePatientInTheClinicFile) {
    makeClinic(nullptr);
    EXPECT_EQ(run("1001"), startup::Flow::Continue);
    EXPECT_TRUE(ui.shown.empty()) << ::testing::PrintToString(ui.shown);
    EXPECT_FALSE(state.PatientBookmark.empty());
    ASSERT_EQ(db.DbLookupPatient->setBookmark(state.PatientBookmark).number, 0);
    EXPECT_EQ(db.DbLookupPatient->field("Last_Name").value.toText(), "Smith");
}

TEST_F(StartupClinicTest, UnknownPatientClosesTheDatabasesAndEnds) {
    makeClinic(nullptr);
    EXPECT_EQ(run("2002"), startup::Flow::Ended);
    EXPECT_EQ(ui.shown, std::vector<std::string>{
                            "message: Error.  Unable to locate this patient - Internal Error"});
    EXPECT_TRUE(exit.ended);
    EXPECT_EQ(db.ClosedMark, "CLOSED");
}

TEST_F(StartupClinicTest, WrongPasswordAsksAndCancelEnds) {
    const std::string key = "RIGHT";
    makeClinic(&key);
    settings.save("Options", "XrayValue", "WRONG");
    state.installationDbPassword = "ALSO WRONG";
    EXPECT_EQ(run("1001"), startup::Flow::Ended);
    EXPECT_EQ(ui.shown, std::vector<std::string>{"password: Please enter database password now"});
    EXPECT_TRUE(exit.ended);
}

TEST_F(StartupClinicTest, WrongPasswordAnsweredInLowerCaseIsStoredAndUsed) {
    const std::string key = "RIGHT";
    makeClinic(&key);
    settings.save("Options", "XrayValue", "WRONG");
    ui.passwordAnswers = {std::string("right")};
    EXPECT_EQ(run("1001"), startup::Flow::Continue);
    EXPECT_EQ(ui.shown, std::vector<std::string>{"password: Please enter database password now"});
    EXPECT_EQ(settings.get("Options", "XrayValue"), "RIGHT");
    EXPECT_FALSE(state.PatientBookmark.empty());
}

TEST_F(StartupClinicTest, InstallationPasswordOpensWithoutAsking) {
    const std::string key = "RIGHT";
    makeClinic(&key);
    settings.save("Options", "XrayValue", "WRONG");
    state.installationDbPassword = "RIGHT";
    EXPECT_EQ(run("1001"), startup::Flow::Continue);
    EXPECT_TRUE(ui.shown.empty()) << ::testing::PrintToString(ui.shown);
    const std::string log = [this] {
        std::ifstream in(folder.file("Data/ELOG.TXT"));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    EXPECT_EQ(log.find("RIGHT"), std::string::npos);
}

}  // namespace
}  // namespace formetta::data
