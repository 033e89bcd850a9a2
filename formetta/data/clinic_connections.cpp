#include "formetta/data/clinic_connections.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "formetta/data/file_lookup.h"
#include "formetta/startup/text_util.h"

namespace formetta::data {

using startup::Failure;
using startup::Procedure;

Failure toFailure(const DbStatus& status) {
    return Failure::of(status.number, status.description);
}

startup::Status toStatus(const DbStatus& status) {
    return status.ok() ? startup::Status::success() : startup::Status(toFailure(status));
}

std::string firstLine(std::string_view text) {
    const auto end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    double value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        any = true;
    }
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value += (text[i] - '0') * scale;
            scale /= 10;
            any = true;
        }
    }
    return any ? sign * value : 0;
}

long chartRowLimit(std::string_view limitLoad, std::string_view limitLoadText,
                   bool& limitLoadIsNumber) {
    const auto load = startup::parseNumber(limitLoad);
    limitLoadIsNumber = load.has_value();
    const double value = leadingNumber(limitLoadText);
    if (!load || *load == 1) {
        if (value < 30 || value > 999) {
            return 100;
        }
        return static_cast<long>(value);
    }
    return 9999;
}

std::string ClinicConnections::dataFile(std::string_view name) const {
    const auto found = findEntryNoCase(s_.state.DataPath, name);
    return found ? *found : s_.state.DataPath + std::string(name);
}

void ClinicConnections::endProgram() {
    ended_ = true;
    s_.exit.endNow(startup::kExitFailure);
}

// ---------------------------------------------------------------------------
// OpenDatabase

std::string passwordPrompt(const startup::ProgramState& state) {
    std::string prompt(kPasswordPrompt);
    if (!state.installationConfigProblem.empty()) {
        prompt += "\n\nThe installation's default password is not known: " +
                  state.installationConfigProblem + ".";
    }
    return prompt;
}

bool ClinicConnections::askForPassword() {
    const auto answer = s_.reporter.ui().askPassword(passwordPrompt(s_.state));
    if (!answer || answer->empty()) {
        return false;
    }
    s_.state.DbPassword = startup::toUpperAscii(*answer);
    // Stored in the form that works: the password in upper case, the way it is used.
    s_.settings.save("Options", "XrayValue", s_.state.DbPassword);
    return true;
}

template <class Step>
ClinicConnections::StepOutcome ClinicConnections::openStep(OpenRun& run, Step&& step) {
    for (;;) {
        const DbStatus st = step();
        if (st.ok()) {
            return StepOutcome::Done;
        }
        if (st.number != kErrBadPassword) {
            openFailed(st);
            return StepOutcome::Failed;
        }
        ++run.passwordAttempts;
        if (run.passwordAttempts == 1) {
            s_.state.DbPassword = s_.state.installationDbPassword;
        } else if (!askForPassword()) {
            CLOSEDATABASE();
            endProgram();
            return StepOutcome::Ended;
        }
    }
}

void ClinicConnections::openFailed(const DbStatus& status) {
    s_.reporter.showMessage("Error opening database: " + startup::numberText(status.number) +
                            " " + status.description);
    s_.reporter.ui().setBusyPointer(false);
    s_.reporter.ui().showDataLocationWindow();
}

DbStatus ClinicConnections::openView(Database& db, std::string_view table, TableViewMode mode,
                                     std::shared_ptr<TableView>& out) {
    std::shared_ptr<TableView> view;
    if (DbStatus st = db.openTable(table, mode, view); !st.ok()) {
        return st;
    }
    out = view;
    if (mode == TableViewMode::Updatable) {
        return view->setLockEdits(false);
    }
    return DbStatus::success();
}

void ClinicConnections::OpenDatabase() {
    // OpenDatabase shows its own messages; it reports nothing in the common forms.
    startup::ProgramState& st = s_.state;

    // Step 1: the switch files; every error here is ignored.
    if (const auto sqlTxt = findEntryNoCase(st.DataPath, "sql.txt")) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(*sqlTxt, ec);
        if (!ec) {
            SqlMode = size > 10;
        }
    }
    DatabasesOpen = false;
    st.QuendalMode = findEntryNoCase(st.DataPath, "Quendal.txt").has_value();
    if (SqlMode) {
        Open_SQL();
        if (ended_) {
            return;
        }
    }

    OpenRun run;
    auto step = [&](auto&& body) { return openStep(run, body); };

    Workspace = s_.engine.workspace(0);
    if (!Workspace) {
        openFailed(DbStatus{kErrObjectNotSet, "Object variable or With block variable not set"});
        return;
    }
    const std::string mainPath = dataFile("zep.mdb");
    StepOutcome out = step([&] {
        OpenOptions options;
        options.password = st.DbPassword;
        return Workspace->openDatabase(mainPath, options, DbMain);
    });
    if (out != StepOutcome::Done) {
        return;
    }

    struct ViewStep {
        std::shared_ptr<TableView>* target;
        std::string_view table;
        TableViewMode mode;
    };
    const ViewStep mainViews[] = {
        {&DbPatient, "Patient", TableViewMode::Updatable},
        {&DbLookupPatient, "Patient", TableViewMode::ReadOnly},
        {&DbLookupDoctor, "Doctor", TableViewMode::ReadOnly},
        {&DbDoctor, "Doctor", TableViewMode::Updatable},
        {&DbRefDoc, "RefDoc", TableViewMode::Updatable},
    };
    for (const ViewStep& v : mainViews) {
        out = step([&] { return openView(*DbMain, v.table, v.mode, *v.target); });
        if (out != StepOutcome::Done) {
            return;
        }
    }

    if (!SqlMode) {
        out = step([&] { return Workspace->openDatabase(dataFile("Appoint.mdb"), {}, Db2); });
        if (out != StepOutcome::Done) {
            return;
        }
        const ViewStep aptViews[] = {
            {&DbApt, "APTS", TableViewMode::Updatable},
            {&DbAptReadOnly, "APTS", TableViewMode::ReadOnly},
        };
        for (const ViewStep& v : aptViews) {
            out = step([&] { return openView(*Db2, v.table, v.mode, *v.target); });
            if (out != StepOutcome::Done) {
                return;
            }
        }
        // The chart rows of database-file mode. A clinic database without them
        // still opens; the notes reader reports the missing view when it runs.
        std::shared_ptr<TableView> notes;
        if (DbMain->openTable("INFO", TableViewMode::ReadOnly, notes).ok()) {
            DbNotes = notes;
        }
    }
    DatabasesOpen = true;
}

// ---------------------------------------------------------------------------
// CLOSEDATABASE, END_PROGRAM

void ClinicConnections::CLOSEDATABASE() {
    s_.events.processEvents();
    s_.events.processEvents();
    for (std::shared_ptr<TableView>* view :
         {&DbPatient, &DbLookupPatient, &DbDoctor, &DbRefDoc, &DbApt, &DbAptReadOnly, &DbNotes}) {
        if (*view) {
            (*view)->close();
            view->reset();
        }
    }
    if (Db2) {
        Db2->close();
    }
    if (Workspace) {
        Workspace->close();
    }
    ClosedMark = "CLOSED";
}

void ClinicConnections::END_PROGRAM() {
    CLOSEDATABASE();
    endProgram();
}

startup::PatientLocation ClinicConnections::locatePatient(const std::string& patientNumber) {
    startup::PatientLocation loc;
    if (!DbLookupPatient) {
        loc.failures.push_back(Failure::of(startup::err::kObjectVariableNotSet));
        return loc;
    }
    if (DbStatus st = DbLookupPatient->setIndex("Patient_Number"); !st.ok()) {
        loc.failures.push_back(toFailure(st));
    }
    if (DbStatus st = DbLookupPatient->seek(SeekComparison::Equal, {Value::text(patientNumber)});
        !st.ok()) {
        loc.failures.push_back(toFailure(st));
        return loc;
    }
    if (DbLookupPatient->noMatch()) {
        return loc;
    }
    if (DbStatus st = DbLookupPatient->bookmark(loc.bookmark); !st.ok()) {
        loc.failures.push_back(toFailure(st));
        return loc;
    }
    loc.noMatch = false;
    return loc;
}

// ---------------------------------------------------------------------------
// SQL mode

namespace {

// The connection text of "sql.txt" (its first line), or nullopt when there is
// no such file or it cannot be read.
std::optional<std::string> readSqlText(const std::string& folder) {
    const auto path = findEntryNoCase(folder, "sql.txt");
    if (!path) {
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return firstLine(text.str());
}

}  // namespace

void ClinicConnections::Open_SQL() {
    Procedure proc(s_.reporter, startup::tags::Open_SQL);
    startup::UserInterface& ui = s_.reporter.ui();
    while (SqlMode) {
        if (const auto connectionText = readSqlText(s_.state.DataPath)) {
            // Neither the connection text nor its password may show up in a report.
            s_.reporter.addSecret(*connectionText);
            for (std::string& secret : connectionSecrets(*connectionText)) {
                s_.reporter.addSecret(std::move(secret));
            }
            if (!SqlConnection) {
                SqlConnection = s_.sqlDriver.newConnection();
            }
            SqlConnection->close();
            const DbStatus st = SqlConnection->open(*connectionText);
            if (st.ok()) {
                return;
            }
            (void)proc.ok(toStatus(st));
            ui.setBusyPointer(false);
        }
        // OK tries again, also with the text unchanged (the server may have
        // been started meanwhile); leaving the window any other way is the
        // user's choice to stop, so the loop never runs on without the user.
        if (!ui.showSqlSettingsWindow()) {
            s_.reporter.showMessage(
                "Unable to connect to the SQL server.  Program can not continue.");
            endProgram();
            return;
        }
    }
}

void ClinicConnections::Grab_InfoRS(const Value& PatNumb, long& Limit) {
    Procedure proc(s_.reporter, startup::tags::Grab_InfoRS);
    InfoRS.close();

    bool limitLoadIsNumber = true;
    Limit = chartRowLimit(s_.settings.get("PatientChart", "LimitLoad", "1"),
                          s_.settings.get("PatientChart", "LimitLoadText", "30"),
                          limitLoadIsNumber);
    if (!limitLoadIsNumber) {
        proc.fail(Failure::of(startup::err::kTypeMismatch));
    }

    if (!SqlConnection || !SqlConnection->isOpen()) {
        proc.fail(Failure::of(startup::err::kObjectVariableNotSet));
        return;
    }
    const SqlServerConnection& c = *SqlConnection;
    SqlQuery q;
    q.text = "SELECT * FROM " + c.quoteIdentifier("dbo") + "." + c.quoteIdentifier("INFO") +
             " WHERE " + c.quoteIdentifier("PAT_NUMB") + " = ? ORDER BY " +
             c.quoteIdentifier("Date") + " DESC";
    q.parameters.push_back(Value::text(PatNumb.toText()));
    q.maxRows = static_cast<std::size_t>(Limit);
    (void)proc.ok(toStatus(SqlConnection->query(q, InfoRS)));
}

}  // namespace formetta::data
