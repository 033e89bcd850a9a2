// The Access (Jet) test files: where they are, a private copy, and a SQLite
// mirror of a file's tables made with mdbtools' command-line tools.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db_fixture.h"

namespace formetta::data::testing {

// The folder of the Access test files (ending with "/"), from
// FORMETTA_JET_FIXTURES or the build tree's copy of tests/fixtures/jet;
// nullopt when absent.
inline std::optional<std::string> jetFixtures() {
    const char* env = getenv("FORMETTA_JET_FIXTURES");
    std::string dir = env != nullptr && *env != '\0' ? env : FORMETTA_JET_FIXTURES_DEFAULT;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (!std::filesystem::exists(dir + "clinic/zep.mdb")) return std::nullopt;
    return dir;
}

#define REQUIRE_JET_FIXTURES(var)                                                           \
    const std::optional<std::string> var##Found = ::formetta::data::testing::jetFixtures(); \
    if (!var##Found) {                                                                      \
        GTEST_FAIL() << "Access test files not found (tests/fixtures/jet, copied into the " \
                        "build tree when it is configured, or FORMETTA_JET_FIXTURES)";      \
    }                                                                                       \
    const std::string& var = *var##Found

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Standard output of a shell command; nullopt when it fails.
inline std::optional<std::string> commandOutput(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

inline bool haveMdbTools() {
    return commandOutput("command -v mdb-export >/dev/null && command -v mdb-schema >/dev/null")
        .has_value();
}

// Builds a SQLite file with the tables of an Access file, as mdbtools exports
// them (dates as "YYYY-MM-DD", with " HH:MM" and ":SS" only when not zero),
// then runs `extraSql` (indexes, corrections).
inline void mirrorToSqlite(const std::string& mdb, const std::vector<std::string>& tables,
                           const std::string& target, const std::string& extraSql) {
    std::string sql = "BEGIN;\n";
    for (const std::string& t : tables) {
        const auto schema = commandOutput("mdb-schema -T " + shellQuote(t) + " " + shellQuote(mdb) +
                                          " sqlite");
        const auto rows = commandOutput("mdb-export -I sqlite -D '%Y-%m-%d %H:%M:%S' " +
                                        shellQuote(mdb) + " " + shellQuote(t));
        if (!schema || !rows) throw std::runtime_error("mdbtools could not export " + t);
        sql += *schema + "\n" + *rows + "\n";
        // The DateTime columns of the schema, normalised to the engine's date text.
        std::istringstream lines(*schema);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("DateTime") == std::string::npos) continue;
            const auto a = line.find('`');
            const auto b = line.find('`', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            const std::string c = "`" + line.substr(a + 1, b - a - 1) + "`";
            sql += "UPDATE `" + t + "` SET " + c + " = CASE WHEN substr(" + c +
                   ", 12) = '00:00:00' THEN substr(" + c + ", 1, 10) WHEN substr(" + c +
                   ", 18) = '00' THEN substr(" + c + ", 1, 16) ELSE " + c + " END;\n";
        }
    }
    sql += extraSql + "\nCOMMIT;\n";
    makeDatabase(target, sql);
}

}  // namespace formetta::data::testing
