// Everything ClinicConnections needs, as fakes around a temporary data folder:
// the program state, a memory settings store, a recording user interface and
// exit, a manual clock and event pump, the real engine (SQLite and Access
// files, chosen per file) and a fake database server.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>

#include "db_fixture.h"
#include "formetta/data/clinic_connections.h"
#include "formetta/data/database_files.h"

namespace formetta::data::testing {

// A server connection that records what it was asked and answers as told.
class FakeServer final : public SqlServerDriver {
public:
    std::unique_ptr<SqlServerConnection> newConnection() override {
        ++connectionsMade;
        return std::make_unique<Connection>(*this);
    }

    // Result of an open for the connection text; success by default.
    std::function<DbStatus(const std::string&)> onOpen = [](const std::string&) {
        return DbStatus::success();
    };
    RecordSet rows;
    std::vector<std::string> openedWith;
    std::vector<SqlQuery> queries;
    int connectionsMade = 0;

private:
    class Connection final : public SqlServerConnection {
    public:
        explicit Connection(FakeServer& server) : server_(server) {}
        DbStatus open(const std::string& text) override {
            server_.openedWith.push_back(text);
            DbStatus st = server_.onOpen(text);
            open_ = st.ok();
            return st;
        }
        void close() override { open_ = false; }
        bool isOpen() const override { return open_; }
        std::string quoteIdentifier(std::string_view name) const override {
            return "[" + std::string(name) + "]";
        }
        DbStatus query(const SqlQuery& q, RecordSet& out) override {
            server_.queries.push_back(q);
            out = server_.rows;
            return DbStatus::success();
        }

    private:
        FakeServer& server_;
        bool open_ = false;
    };
};

struct ClinicHarness {
    TempFolder dir;
    startup::ProgramState state;
    platform::MemorySettingsStore store;
    startup::ZepSettings settings{store};
    startup::RecordingUserInterface ui;
    startup::ManualClock clock;
    startup::ErrorReporter reporter{state, ui, clock};
    startup::ManualEventPump events;
    startup::RecordingExit exit;
    std::unique_ptr<Engine> engine = makeDatabaseFileEngine();
    FakeServer server;
    ClinicConnections clinic{
        ClinicServices{state, settings, reporter, events, exit, *engine, server}};

    ClinicHarness() { state.DataPath = dir.path(); }

    std::string elog() const {
        std::ifstream in(dir.file("ELOG.TXT"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Everything the user was shown and everything logged, in one text.
    std::string everythingShown() const {
        std::string all = elog();
        for (const auto& line : ui.shown) all += "\n" + line;
        return all;
    }
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace formetta::data::testing
