// Opening and closing the clinic databases: the password flow, open failures,
// SQL mode switching and connection, CLOSEDATABASE, END_PROGRAM, the patient
// seek and the chart-row query.
#include <gtest/gtest.h>

#include "clinic_test_harness.h"

namespace formetta::data {
namespace {

using testing::ClinicHarness;
using testing::readText;
using testing::writeFile;

const std::string kSample = FORMETTA_SAMPLE_CLINIC;

// A data folder made from the sample clinic's SQL, zep.mdb keyed with `key`
// (nullptr: no protection), under the given file names.
void makeClinic(ClinicHarness& h, const std::string* key, const char* zepName = "zep.mdb") {
    testing::makeDatabase(h.dir.file(zepName), readText(kSample + "/zep.sql"), key);
    testing::makeDatabase(h.dir.file("Appoint.mdb"), readText(kSample + "/appoint.sql"));
}

TEST(OpenDatabase, PasswordFlow) {
    struct Case {
        const char* name;
        std::string stored;
        std::string installationDefault;
        std::vector<std::optional<std::string>> answers;
        bool opened;
        int prompts;
        std::string finalPassword;
        std::optional<std::string> savedSetting;  // nullopt: not written
    };
    const std::string key = "CLINIC7";
    const Case cases[] = {
        {"stored password right", "CLINIC7", "OTHER", {}, true, 0, "CLINIC7", std::nullopt},
        {"installation default right", "OLD", "CLINIC7", {}, true, 0, "CLINIC7", std::nullopt},
        {"answer used and stored in upper case", "OLD", "OTHER", {"clinic7"}, true, 1, "CLINIC7",
         "CLINIC7"},
        {"asked again after a wrong answer", "OLD", "OTHER", {"nope", "Clinic7"}, true, 2,
         "CLINIC7", "CLINIC7"},
        {"cancel ends the program", "OLD", "OTHER", {std::nullopt}, false, 1, "OTHER",
         std::nullopt},
        {"empty answer ends the program", "OLD", "OTHER", {""}, false, 1, "OTHER", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicHarness h;
        makeClinic(h, &key);
        h.state.DbPassword = c.stored;
        h.state.installationDbPassword = c.installationDefault;
        h.ui.passwordAnswers.assign(c.answers.begin(), c.answers.end());

        h.clinic.OpenDatabase();

        EXPECT_EQ(h.clinic.DatabasesOpen, c.opened);
        EXPECT_EQ(h.exit.ended, !c.opened);
        EXPECT_EQ(h.clinic.ended(), !c.opened);
        std::vector<std::string> expectedShown(static_cast<std::size_t>(c.prompts),
                                               "password: Please enter database password now");
        EXPECT_EQ(h.ui.shown, expectedShown);
        EXPECT_EQ(h.state.DbPassword, c.finalPassword);
        EXPECT_EQ(h.store.readValue(startup::settingsKeyPath("ZEP", "Options"), "XrayValue"),
                  c.savedSetting);
        if (c.opened) {
            EXPECT_NE(h.clinic.DbLookupPatient, nullptr);
            EXPECT_NE(h.clinic.DbAptReadOnly, nullptr);
            EXPECT_EQ(h.clinic.ClosedMark, "");
        } else {
            // Whatever had been opened is closed again before the end.
            EXPECT_EQ(h.clinic.ClosedMark, "CLOSED");
        }
        EXPECT_EQ(h.elog(), "");
    }
}

// A user outside the group quillora can read the data but not the
// installation's file with the default password: the question says why the
// user is asked.
TEST(OpenDatabase, ThePasswordQuestionNamesTheUnreadableInstallationFile) {
    const std::string key = "CLINIC7";
    ClinicHarness h;
    makeClinic(h, &key);
    h.state.DbPassword = "OLD";
    h.state.installationConfigProblem =
        "/etc/quillora/zep.conf cannot be read: permission denied (you are not in the group "
        "quillora)";
    h.ui.passwordAnswers = {"clinic7"};

    h.clinic.OpenDatabase();

    EXPECT_TRUE(h.clinic.DatabasesOpen);
    EXPECT_EQ(h.ui.shown, std::vector<std::string>{
                              "password: Please enter database password now\n\nThe "
                              "installation's default password is not known: "
                              "/etc/quillora/zep.conf cannot be read: permission denied (you are "
                              "not in the group quillora)."});
}

TEST(OpenDatabase, OpensEveryViewAndLocatesThePatient) {
    ClinicHarness h;
    makeClinic(h, nullptr, "ZEP.MDB");  // a plain file, found in any letter case
    h.state.DbPassword = "WHATEVER";
    h.clinic.OpenDatabase();
    ASSERT_TRUE(h.clinic.DatabasesOpen);
    EXPECT_TRUE(h.ui.shown.empty());
    EXPECT_FALSE(h.clinic.SqlMode);
    for (const auto* view : {&h.clinic.DbPatient, &h.clinic.DbLookupPatient,
                             &h.clinic.DbLookupDoctor, &h.clinic.DbDoctor, &h.clinic.DbRefDoc,
                             &h.clinic.DbApt, &h.clinic.DbAptReadOnly, &h.clinic.DbNotes}) {
        ASSERT_NE(*view, nullptr);
        EXPECT_TRUE((*view)->isOpen());
    }

    struct Case {
        const char* name;
        std::string number;
        bool found;
        const char* lastName;
    };
    const Case cases[] = {
        {"known patient", "1001", true, "Smith"},
        {"patient with empty fields", "1003", true, nullptr},
        {"unknown number", "9999", false, nullptr},
        {"empty number", "", false, nullptr},
        {"quote in the number", "1001' OR '1'='1", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const startup::PatientLocation loc = h.clinic.locatePatient(c.number);
        EXPECT_TRUE(loc.failures.empty());
        EXPECT_EQ(loc.noMatch, !c.found);
        if (!c.found) continue;
        ASSERT_TRUE(h.clinic.DbLookupPatient->moveFirst().ok());
        ASSERT_TRUE(h.clinic.DbLookupPatient->setBookmark(loc.bookmark).ok());
        EXPECT_EQ(h.clinic.DbLookupPatient->field("Pat_Numb").value.toText(), c.number);
        const FieldRead last = h.clinic.DbLookupPatient->field("Last_Name");
        EXPECT_EQ(last.value.isNull(), c.lastName == nullptr);
        if (c.lastName != nullptr) {
            EXPECT_EQ(last.value.toText(), c.lastName);
        }
    }
}

TEST(OpenDatabase, OtherOpenFailuresShowTheMessageAndTheDataLocationWindow) {
    struct Case {
        const char* name;
        std::function<void(ClinicHarness&)> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"missing clinic database", [](ClinicHarness&) {},
         "message: Error opening database:  3024 Could not find file '"},
        {"missing table",
         [](ClinicHarness& h) {
             testing::makeDatabase(h.dir.file("zep.mdb"),
                                   "CREATE TABLE Patient (Pat_Numb INTEGER);"
                                   "CREATE TABLE Doctor (NewDoc_Numb INTEGER);");
         },
         "message: Error opening database:  3078 "},
        {"missing appointment database",
         [](ClinicHarness& h) {
             testing::makeDatabase(h.dir.file("zep.mdb"),
                                   readText(kSample + "/zep.sql"));
         },
         "message: Error opening database:  3024 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicHarness h;
        c.prepare(h);
        h.ui.busyPointer = true;
        h.clinic.OpenDatabase();
        EXPECT_FALSE(h.clinic.DatabasesOpen);
        EXPECT_FALSE(h.exit.ended);
        ASSERT_EQ(h.ui.shown.size(), 2u);
        EXPECT_EQ(h.ui.shown[0].rfind(c.message, 0), 0u) << h.ui.shown[0];
        EXPECT_EQ(h.ui.shown[1], "window: data location");
        EXPECT_FALSE(h.ui.busyPointer);
        EXPECT_EQ(h.elog(), "");
    }
}

TEST(OpenDatabase, SqlModeFollowsTheSizeOfSqlTxt) {
    struct Case {
        const char* name;
        const char* fileName;
        std::string content;  // empty: no file
        bool sqlMode;
    };
    const Case cases[] = {
        {"no sql.txt", nullptr, "", false},
        {"ten bytes", "sql.txt", "DSN=clinic", false},
        {"eleven bytes", "sql.txt", "DSN=clinic1", true},
        {"name in other case", "SQL.TXT", "DSN=clinic1\r\nignored line\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicHarness h;
        makeClinic(h, nullptr);
        if (c.fileName != nullptr) writeFile(h.dir.file(c.fileName), c.content);
        h.clinic.OpenDatabase();
        EXPECT_TRUE(h.clinic.DatabasesOpen);
        EXPECT_EQ(h.clinic.SqlMode, c.sqlMode);
        // In SQL mode the appointment database stays closed and chart rows come
        // from the server.
        EXPECT_EQ(h.clinic.Db2 == nullptr, c.sqlMode);
        EXPECT_EQ(h.clinic.DbApt == nullptr, c.sqlMode);
        EXPECT_EQ(h.clinic.DbAptReadOnly == nullptr, c.sqlMode);
        EXPECT_EQ(h.clinic.DbNotes == nullptr, c.sqlMode);
        if (c.sqlMode) {
            EXPECT_EQ(h.server.openedWith, std::vector<std::string>{"DSN=clinic1"});
            ASSERT_NE(h.clinic.SqlConnection, nullptr);
            EXPECT_TRUE(h.clinic.SqlConnection->isOpen());
        } else {
            EXPECT_TRUE(h.server.openedWith.empty());
        }
    }
}

TEST(OpenSql, FailedConnectionIsReportedWithoutSecretsAndRetriedAfterTheWindow) {
    ClinicHarness h;
    makeClinic(h, nullptr);
    const std::string bad = "Driver=X;Server=db;UID=sa;PWD={hunter;2}";
    writeFile(h.dir.file("sql.txt"), bad + "\r\n");
    h.server.onOpen = [&](const std::string& text) {
        if (text == "Driver=Y;PWD=good1") return DbStatus::success();
        // Drivers may repeat parts of what they were given.
        return DbStatus{3146, "login failed for " + text + " (password hunter;2)"};
    };
    h.ui.onSqlSettingsWindow = [&] { writeFile(h.dir.file("sql.txt"), "Driver=Y;PWD=good1\n"); };
    h.ui.sqlSettingsAnswers = {true};

    h.clinic.OpenDatabase();

    EXPECT_TRUE(h.clinic.DatabasesOpen);
    EXPECT_TRUE(h.clinic.SqlConnection->isOpen());
    EXPECT_EQ(h.server.openedWith, (std::vector<std::string>{bad, "Driver=Y;PWD=good1"}));
    ASSERT_EQ(h.ui.shown.size(), 2u);
    EXPECT_EQ(h.ui.shown[0].rfind("message: Error occured in ZEP Version: ", 0), 0u);
    EXPECT_NE(h.ui.shown[0].find(" SLQ - Open_SQL Error Number:  3146 login failed for "),
              std::string::npos);
    EXPECT_EQ(h.ui.shown[1], "window: sql settings");
    const std::string shown = h.everythingShown();
    EXPECT_NE(h.elog().find(" SLQ - Open_SQL Error Number:  3146 "), std::string::npos);
    EXPECT_EQ(shown.find("hunter;2"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Server=db"), std::string::npos) << shown;
}

// The server is down: OK in the settings window tries again with the same
// text (the administrator has just started the server); only the user stops
// the loop, by Cancel or by closing the window.
TEST(OpenSql, OkTriesAgainAndCancelEnds) {
    const std::string giveUp =
        "message: Unable to connect to the SQL server.  Program can not continue.";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no sql.txt
        std::vector<bool> answers;           // how the window is left each time
        int serverUpAtAttempt;               // 0: never
        std::vector<std::string> opened;
        bool connected;
    };
    const Case cases[] = {
        {"OK with the text unchanged, server started meanwhile", "DSN=server1\r\nx=1\r\n",
         {true}, 2, {"DSN=server1", "DSN=server1"}, true},
        {"OK twice, then Cancel", "DSN=server1", {true, true, false}, 0,
         {"DSN=server1", "DSN=server1", "DSN=server1"}, false},
        {"Cancel at once", "DSN=server1", {false}, 0, {"DSN=server1"}, false},
        // An empty first line is an empty connection text, which fails.
        {"empty first line, Cancel", "\r\nDriver=ignored;x=1\r\n", {false}, 0, {""}, false},
        {"no sql.txt, Cancel", std::nullopt, {false}, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicHarness h;
        makeClinic(h, nullptr);
        if (c.content) {
            writeFile(h.dir.file("sql.txt"), *c.content);
        }
        int attempt = 0;
        h.server.onOpen = [&](const std::string&) {
            ++attempt;
            return c.serverUpAtAttempt != 0 && attempt >= c.serverUpAtAttempt
                       ? DbStatus::success()
                       : DbStatus{3146, "connection refused"};
        };
        h.ui.sqlSettingsAnswers.assign(c.answers.begin(), c.answers.end());
        h.clinic.SqlMode = true;  // kept when there is no sql.txt

        h.clinic.OpenDatabase();

        EXPECT_EQ(h.server.openedWith, c.opened);
        EXPECT_EQ(h.clinic.SqlConnection != nullptr && h.clinic.SqlConnection->isOpen(),
                  c.connected);
        EXPECT_EQ(h.exit.ended, !c.connected);
        EXPECT_EQ(h.clinic.ended(), !c.connected);
        EXPECT_EQ(h.clinic.DatabasesOpen, c.connected);
        EXPECT_EQ(h.clinic.DbMain == nullptr, !c.connected);
        // Every failed attempt is reported, then the window is shown; the
        // end comes only after a Cancel.
        std::vector<std::string> windows;
        for (const std::string& shown : h.ui.shown) {
            if (shown.rfind("message: Error occured", 0) != 0) windows.push_back(shown);
        }
        std::vector<std::string> expected(c.answers.size(), "window: sql settings");
        if (!c.connected) expected.push_back(giveUp);
        EXPECT_EQ(windows, expected);
        const std::size_t reports = h.ui.shown.size() - windows.size();
        EXPECT_EQ(reports, c.opened.size() - (c.connected ? 1 : 0));
    }
}

TEST(CloseDatabase, ClosesReleasesAndMarks) {
    ClinicHarness h;
    makeClinic(h, nullptr);
    h.clinic.OpenDatabase();
    ASSERT_TRUE(h.clinic.DatabasesOpen);
    auto lookupDoctor = h.clinic.DbLookupDoctor;

    h.clinic.CLOSEDATABASE();

    EXPECT_EQ(h.events.calls, 2);
    EXPECT_EQ(h.clinic.ClosedMark, "CLOSED");
    for (const auto* released : {&h.clinic.DbPatient, &h.clinic.DbLookupPatient,
                                 &h.clinic.DbDoctor, &h.clinic.DbRefDoc, &h.clinic.DbApt,
                                 &h.clinic.DbAptReadOnly}) {
        EXPECT_EQ(*released, nullptr);
    }
    // Kept but closed with the workspace: their next use says the object is gone.
    ASSERT_NE(h.clinic.DbLookupDoctor, nullptr);
    EXPECT_EQ(h.clinic.DbLookupDoctor->moveFirst().number, kErrObjectInvalid);
    EXPECT_FALSE(h.clinic.DbMain->isOpen());
    EXPECT_FALSE(h.clinic.Db2->isOpen());
    EXPECT_FALSE(h.exit.ended);

    // Opening again works and keeps the mark.
    h.clinic.OpenDatabase();
    EXPECT_TRUE(h.clinic.DatabasesOpen);
    EXPECT_TRUE(h.clinic.DbLookupDoctor->moveFirst().ok());
    EXPECT_EQ(h.clinic.ClosedMark, "CLOSED");

    h.clinic.END_PROGRAM();
    EXPECT_TRUE(h.exit.ended);
    EXPECT_EQ(h.exit.code, startup::kExitFailure);
    EXPECT_EQ(h.clinic.DbPatient, nullptr);
    EXPECT_EQ(h.events.calls, 4);
}

TEST(GrabInfoRS, LimitFromTheSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> limitLoad;
        std::optional<std::string> limitLoadText;
        long limit;
        bool reported;
    };
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, 30, false},
        {"below 30", "1", "20", 100, false},
        {"inside the range", "1", "500", 500, false},
        {"upper end", "1", "999", 999, false},
        {"above 999", "1", "1000", 100, false},
        {"leading number of a text", "1", "45 rows", 45, false},
        {"no number", "1", "many", 100, false},
        {"not limited", "0", "500", 9999, false},
        {"other number", "2", "500", 9999, false},
        {"limit switch not a number", "yes", "500", 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicHarness h;
        const std::string key = startup::settingsKeyPath("ZEP", "PatientChart");
        if (c.limitLoad) h.store.writeValue(key, "LimitLoad", *c.limitLoad);
        if (c.limitLoadText) h.store.writeValue(key, "LimitLoadText", *c.limitLoadText);
        h.clinic.SqlConnection = h.server.newConnection();
        ASSERT_TRUE(h.clinic.SqlConnection->open("DSN=x").ok());

        long limit = -1;
        h.clinic.Grab_InfoRS(Value::integer(1001), limit);

        EXPECT_EQ(limit, c.limit);
        ASSERT_EQ(h.server.queries.size(), 1u);
        EXPECT_EQ(h.server.queries[0].maxRows, static_cast<std::size_t>(c.limit));
        EXPECT_EQ(h.ui.shown.size(), c.reported ? 1u : 0u);
    }
}

TEST(GrabInfoRS, PatientNumberTravelsAsAParameter) {
    ClinicHarness h;
    h.clinic.SqlConnection = h.server.newConnection();
    ASSERT_TRUE(h.clinic.SqlConnection->open("DSN=x").ok());
    h.server.rows = RecordSet({"PAT_NUMB", "Tab"}, {{Value::text("1001"), Value::text("2")}});
    long limit = 0;
    h.clinic.Grab_InfoRS(Value::text("1001'; DROP TABLE x; --"), limit);
    ASSERT_EQ(h.server.queries.size(), 1u);
    const SqlQuery& q = h.server.queries[0];
    // The quoting is the connection's own.
    EXPECT_EQ(q.text,
              "SELECT * FROM [dbo].[INFO] WHERE [PAT_NUMB] = ? ORDER BY [Date] DESC");
    EXPECT_EQ(q.parameters, std::vector<Value>{Value::text("1001'; DROP TABLE x; --")});
    EXPECT_TRUE(h.clinic.InfoRS.isOpen());
    EXPECT_EQ(h.clinic.InfoRS.recordCount(), 1);

    // Without a connection the failure is reported and InfoRS stays closed.
    h.clinic.SqlConnection->close();
    h.clinic.Grab_InfoRS(Value::integer(1001), limit);
    EXPECT_FALSE(h.clinic.InfoRS.isOpen());
    ASSERT_EQ(h.ui.shown.size(), 1u);
    EXPECT_NE(h.ui.shown[0].find("Module: Formetta SLQ - Grab_InfoRS Error Number:  91 "),
              std::string::npos)
        << h.ui.shown[0];
}

TEST(ConnectionSecrets, PasswordsOfAConnectionText) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"none", "DSN=clinic;UID=sa", {}},
        {"PWD", "Driver={PostgreSQL Unicode};PWD=abc;Port=5", {"abc"}},
        {"Password, any case, last item", "Server=x;password = s3 ", {"s3"}},
        {"braced with ; and }}", "PWD={a;b}}c};UID=u", {"a;b}c"}},
        {"empty", "PWD=;UID=u", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectionSecrets(c.text), c.secrets);
    }
}

}  // namespace
}  // namespace formetta::data
