// The connection texts from "sql.txt" that reach the driver manager: a data
// source or a registered driver by name, never a path or a file keyword.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formetta/data/connection_text.h"
#include "formetta/data/odbc_server.h"

namespace formetta::data {
namespace {

const std::vector<std::string> kDrivers = {"PostgreSQL Unicode", "FreeTDS"};

TEST(ConnectionText, AcceptsADataSourceOrARegisteredDriverByName) {
    struct Case {
        const char* name;
        const char* text;
        const char* passedOn;
    };
    const Case cases[] = {
        {"data source", "DSN=clinic;UID=staff;PWD=secret", "DSN=clinic;UID=staff;PWD=secret;"},
        {"driver in braces", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;",
         "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=5432;"},
        {"driver name in another case", "driver=freetds;Server=db", "driver=FreeTDS;Server=db;"},
        {"blanks around items", " DSN = clinic ; PWD = a b ", "DSN=clinic;PWD=a b;"},
        {"password with a semicolon", "DSN=clinic;PWD={a;b}", "DSN=clinic;PWD={a;b};"},
        {"password with a brace", "DSN=clinic;PWD=a}b", "DSN=clinic;PWD=a}b;"},
        {"empty items", "DSN=clinic;;", "DSN=clinic;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionTextCheck r = checkConnectionText(c.text, kDrivers);
        EXPECT_TRUE(r.accepted) << r.reason;
        EXPECT_EQ(r.text, c.passedOn);
    }
}

TEST(ConnectionText, RefusesPathsFilesAndUnknownDrivers) {
    struct Case {
        const char* name;
        const char* text;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"driver path", "Driver=/tmp/evil.so;Server=db", "path"},
        {"driver path in braces", "Driver={/tmp/evil.so};Server=db", "path"},
        {"relative driver path", "Driver=./evil.so", "path"},
        {"unregistered driver", "Driver={evil};Server=db", "not in the system's driver list"},
        {"file data source", "FILEDSN=/tmp/evil.dsn", "may not name a file"},
        {"file data source beside a DSN", "DSN=clinic;filedsn=/tmp/x.dsn", "may not name a file"},
        {"save file", "DSN=clinic;SAVEFILE=/home/victim/.bashrc", "may not name a file"},
        {"both source and driver", "DSN=clinic;Driver=FreeTDS", "both"},
        {"driver twice", "Driver=FreeTDS;Driver=/tmp/evil.so", "twice"},
        {"nothing named", "Server=db;Port=1", "neither"},
        {"empty", "", "neither"},
        {"line break", "DSN=clinic\nDriver=/tmp/evil.so", "control character"},
        {"odd keyword", "DSN=clinic;Dri{ver=x", "not a plain name"},
        {"unclosed brace", "DSN={clinic;Driver=/tmp/evil.so", "not closed"},
        {"text after braces", "DSN={clinic}x;PWD=1", "not closed"},
        {"item without a value", "DSN=clinic;Driver", "keyword=value"},
        {"data source path", "DSN=../x", "plain name"},
        {"semicolon and brace", "DSN=clinic;PWD={a;}}b}", "both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionTextCheck r = checkConnectionText(c.text, kDrivers);
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(r.text.empty());
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << r.reason;
    }
}

// The driver manager loads a driver named by its path as it stands; the
// adapter must refuse the text before that happens.
TEST(ConnectionText, OdbcAdapterNeverLoadsALibraryNamedByPath) {
    char pattern[] = "/tmp/formetta-odbc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string mark = std::string(pattern) + "/loaded";
    ASSERT_EQ(setenv("QUILLORA_TEST_LOAD_MARK", mark.c_str(), 1), 0);

    auto driver = makeOdbcServerDriver();
    auto connection = driver->newConnection();
    const DbStatus st =
        connection->open(std::string("Driver=") + QUILLORA_MARKER_LIBRARY + ";Server=db;");
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.description.find("path"), std::string::npos) << st.description;
    EXPECT_FALSE(std::filesystem::exists(mark));
    EXPECT_FALSE(connection->isOpen());

    unsetenv("QUILLORA_TEST_LOAD_MARK");
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace formetta::data
