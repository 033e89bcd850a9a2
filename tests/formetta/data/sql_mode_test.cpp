// SQL mode against a real PostgreSQL server (started by postgres_fixture.sh):
// the ODBC connection from "sql.txt", the chart-row query newest first with
// its row limit, the patient number as a parameter, nulls.
#include <gtest/gtest.h>

#include <cstdlib>

#include "clinic_test_harness.h"
#include "formetta/data/odbc_server.h"

namespace formetta::data {
namespace {

using testing::ClinicHarness;

// The fixture's state file: line 1 the data folder, line 2 the port, line 3
// the ODBC connection string.
std::string connectionString() {
    const char* state = std::getenv("FORMETTA_PG_STATE");
    if (state == nullptr) return {};
    const std::string text = testing::readText(state);
    std::size_t at = 0;
    for (int line = 0; line < 2 && at != std::string::npos; ++line) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : firstLine(text.substr(at));
}

struct PgHarness : ClinicHarness {
    std::unique_ptr<SqlServerDriver> odbc = makeOdbcServerDriver();
    ClinicConnections pg{ClinicServices{state, settings, reporter, events, exit, *engine, *odbc}};
};

std::vector<std::string> column(RecordSet& rs, const char* name) {
    std::vector<std::string> out;
    EXPECT_TRUE(rs.moveFirst().ok());
    while (!rs.eof()) {
        const FieldRead r = rs.field(name);
        EXPECT_TRUE(r.status.ok()) << r.status.description;
        out.push_back(r.value.isNull() ? "<null>" : r.value.toText());
        EXPECT_TRUE(rs.moveNext().ok());
    }
    return out;
}

TEST(SqlModePostgres, OpenSqlConnectsAndGrabInfoRSReadsNewestFirst) {
    const std::string conn = connectionString();
    ASSERT_FALSE(conn.empty()) << "no PostgreSQL fixture";
    PgHarness h;
    testing::writeFile(h.dir.file("sql.txt"), conn + "\r\nsecond line is ignored\r\n");
    h.pg.SqlMode = true;
    h.pg.Open_SQL();
    ASSERT_TRUE(h.pg.SqlConnection && h.pg.SqlConnection->isOpen()) << h.everythingShown();
    EXPECT_TRUE(h.ui.shown.empty());

    struct Case {
        const char* name;
        Value patient;
        std::optional<std::string> limitText;
        std::vector<std::string> dates;
    };
    const Case cases[] = {
        {"newest first", Value::integer(1001), std::nullopt,
         {"2024-07-01 08:00:00", "2024-06-02 14:15:00", "2024-01-10 09:00:00"}},
        {"number as text", Value::text("1002"), std::nullopt, {"2024-03-12 11:00:00"}},
        {"unknown patient", Value::integer(4242), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long limit = 0;
        h.pg.Grab_InfoRS(c.patient, limit);
        EXPECT_EQ(limit, 30);
        ASSERT_TRUE(h.pg.InfoRS.isOpen()) << h.everythingShown();
        EXPECT_EQ(column(h.pg.InfoRS, "date"), c.dates);
    }
    EXPECT_TRUE(h.ui.shown.empty()) << h.everythingShown();

    // A number with a quote stays a value: the server refuses it as a number,
    // the failure is reported, InfoRS stays closed, and the table is intact.
    long limit = 0;
    h.pg.Grab_InfoRS(Value::text("1001' OR '1'='1"), limit);
    EXPECT_FALSE(h.pg.InfoRS.isOpen());
    ASSERT_EQ(h.ui.shown.size(), 1u);
    EXPECT_NE(h.ui.shown[0].find("Grab_InfoRS Error Number:  3146 "), std::string::npos);
    h.pg.Grab_InfoRS(Value::integer(1001), limit);
    EXPECT_EQ(h.pg.InfoRS.recordCount(), 3);

    // Null items come back as nulls; field names match in any case.
    h.pg.Grab_InfoRS(Value::integer(1002), limit);
    EXPECT_EQ(column(h.pg.InfoRS, "Item24"), std::vector<std::string>{"<null>"});
    EXPECT_EQ(column(h.pg.InfoRS, "pat_numb"), std::vector<std::string>{"1002"});

    // Long values arrive whole, and letters beyond ASCII arrive as UTF-8.
    h.pg.Grab_InfoRS(Value::integer(3000), limit);
    ASSERT_TRUE(h.pg.InfoRS.moveFirst().ok());
    std::string longItem;
    for (int i = 0; i < 1000; ++i) longItem += "0123456789";
    EXPECT_EQ(h.pg.InfoRS.field("Item22").value.toText(), longItem);
    EXPECT_EQ(h.pg.InfoRS.field("Item23").value.toText(), "Am\xC3\xA9lie C\xC3\xB4t\xC3\xA9");
}

TEST(SqlModePostgres, RowLimitIsAppliedByTheStatement) {
    const std::string conn = connectionString();
    ASSERT_FALSE(conn.empty()) << "no PostgreSQL fixture";
    // Patient 2000 has 150 chart rows in the fixture.
    struct Case {
        const char* name;
        const char* limitLoad;
        const char* limitLoadText;
        long rows;
    };
    const Case cases[] = {
        {"below 30 reads 100", "1", "20", 100},
        {"in range", "1", "40", 40},
        {"unlimited", "0", "40", 150},
    };
    PgHarness h;
    testing::writeFile(h.dir.file("sql.txt"), conn);
    h.pg.SqlMode = true;
    h.pg.Open_SQL();
    ASSERT_TRUE(h.pg.SqlConnection && h.pg.SqlConnection->isOpen()) << h.everythingShown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = startup::settingsKeyPath("ZEP", "PatientChart");
        h.store.writeValue(key, "LimitLoad", c.limitLoad);
        h.store.writeValue(key, "LimitLoadText", c.limitLoadText);
        long limit = 0;
        h.pg.Grab_InfoRS(Value::integer(2000), limit);
        EXPECT_EQ(h.pg.InfoRS.recordCount(), c.rows);
        // Newest first: the first row is the newest of all 150.
        ASSERT_TRUE(h.pg.InfoRS.moveFirst().ok());
        EXPECT_EQ(h.pg.InfoRS.field("Item22").value.toText(), "row150");
    }
}

TEST(SqlModePostgres, RefusedConnectionIsReportedWithoutThePassword) {
    const std::string conn = connectionString();
    ASSERT_FALSE(conn.empty()) << "no PostgreSQL fixture";
    PgHarness h;
    // A database that does not exist, and a password to keep out of reports.
    std::string bad = conn;
    const auto at = bad.find("Database=postgres");
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, 17, "Database=nosuchdb;PWD=Tr0ub4dor");
    testing::writeFile(h.dir.file("sql.txt"), bad);
    h.ui.onSqlSettingsWindow = [&] { testing::writeFile(h.dir.file("sql.txt"), conn); };
    h.ui.sqlSettingsAnswers = {true};
    h.pg.SqlMode = true;
    h.pg.Open_SQL();
    EXPECT_TRUE(h.pg.SqlConnection->isOpen());
    ASSERT_EQ(h.ui.shown.size(), 2u);
    EXPECT_NE(h.ui.shown[0].find(" SLQ - Open_SQL Error Number:  3146 "), std::string::npos)
        << h.ui.shown[0];
    const std::string all = h.everythingShown();
    EXPECT_EQ(all.find("Tr0ub4dor"), std::string::npos) << all;
    EXPECT_EQ(all.find(bad), std::string::npos) << all;
}

}  // namespace
}  // namespace formetta::data
