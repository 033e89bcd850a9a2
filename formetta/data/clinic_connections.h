// The clinic's database connections: the database files "zep.mdb" and
// "Appoint.mdb" with their table views, SQL mode with its server connection
// and chart-row record set, and the routines that open and close them.
//
// One ClinicConnections lives as long as the program; its members are the
// program-wide database objects and flags, under their given names.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formetta/data/db_engine.h"
#include "formetta/data/sql_server.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/program_state.h"
#include "formetta/startup/runtime.h"
#include "formetta/startup/startup.h"
#include "formetta/startup/zep_settings.h"

namespace formetta::data {

// The prompt of the password input box.
inline constexpr std::string_view kPasswordPrompt = "Please enter database password now";

// The prompt as shown: kPasswordPrompt, followed, when the installation's
// configuration file could not be read, by which file and why.
std::string passwordPrompt(const startup::ProgramState& state);

// What the connections work with.
struct ClinicServices {
    startup::ProgramState& state;
    startup::ZepSettings& settings;
    startup::ErrorReporter& reporter;  // also the way to the user (reporter.ui())
    startup::EventPump& events;
    startup::ProgramExit& exit;
    Engine& engine;
    SqlServerDriver& sqlDriver;
};

// A failure of the engine in the program's error scheme.
startup::Failure toFailure(const DbStatus& status);
startup::Status toStatus(const DbStatus& status);

class ClinicConnections final : public startup::ClinicDatabasePort {
public:
    explicit ClinicConnections(ClinicServices services) : s_(services) {}

    // Decides SQL mode from "sql.txt" (more than 10 bytes), connects the server
    // in SQL mode, opens "zep.mdb" with DbPassword and its views, and (SQL mode
    // off) "Appoint.mdb" with its views. A wrong password falls back once to the
    // installation's default password, then asks the user (the answer in upper
    // case becomes DbPassword and is stored in Options/XrayValue; an empty
    // answer or Cancel closes everything and ends the program). Any other open
    // failure shows "Error opening database: ", the data-location window, and
    // returns with DatabasesOpen false.
    void OpenDatabase() override;
    // Lets pending events run twice, closes and releases the views, closes
    // Db2 and the workspace (which closes DbMain and DbLookupDoctor), and sets
    // ClosedMark to "CLOSED". Never fails.
    void CLOSEDATABASE();
    // CLOSEDATABASE, then the end of the program.
    void END_PROGRAM() override;
    // Index "Patient_Number" of DbLookupPatient, seek "=" the number.
    startup::PatientLocation locatePatient(const std::string& patientNumber) override;

    // SQL mode: connects SqlConnection with the first line of "sql.txt";
    // after a failure (or without "sql.txt") it reports, shows the SQL
    // settings window and, when the user leaves it with OK, tries again.
    // Cancel there shows "Unable to connect to the SQL server.  Program can
    // not continue." and ends the program.
    void Open_SQL();
    // Opens InfoRS on the patient's newest chart rows (table INFO of schema
    // dbo, newest first by Date), at most the configured limit, which it also
    // stores in `Limit`. A failed query is reported and leaves InfoRS closed.
    void Grab_InfoRS(const Value& PatNumb, long& Limit);

    // True once the program has been ended by one of the routines above (only
    // seen when the exit port returns, as in tests).
    bool ended() const { return ended_; }

    // Program-wide database objects.
    std::shared_ptr<formetta::data::Workspace> Workspace;
    std::shared_ptr<Database> DbMain;
    std::shared_ptr<TableView> DbPatient;
    std::shared_ptr<TableView> DbLookupPatient;
    std::shared_ptr<TableView> DbLookupDoctor;
    std::shared_ptr<TableView> DbDoctor;
    std::shared_ptr<TableView> DbRefDoc;
    std::shared_ptr<Database> Db2;
    std::shared_ptr<TableView> DbApt;
    std::shared_ptr<TableView> DbAptReadOnly;
    // Chart rows in database-file mode: table "INFO" of DbMain (read-only),
    // opened when SQL mode is off; left unset when the table is missing.
    std::shared_ptr<TableView> DbNotes;

    // SQL mode.
    std::unique_ptr<SqlServerConnection> SqlConnection;
    RecordSet InfoRS;

    // Flags.
    bool SqlMode = false;
    bool DatabasesOpen = false;
    std::string ClosedMark;

private:
    enum class StepOutcome { Done, Failed, Ended };
    struct OpenRun {
        int passwordAttempts = 0;
    };

    template <class Step>
    StepOutcome openStep(OpenRun& run, Step&& step);
    bool askForPassword();
    void openFailed(const DbStatus& status);
    DbStatus openView(Database& db, std::string_view table, TableViewMode mode,
                      std::shared_ptr<TableView>& out);
    void endProgram();
    std::string dataFile(std::string_view name) const;

    ClinicServices s_;
    bool ended_ = false;
};

// The row limit of Grab_InfoRS for the PatientChart settings LimitLoad and
// LimitLoadText (their texts, defaults already applied): LimitLoad 1 limits the
// rows to the numeric value of LimitLoadText (100 when below 30 or above 999),
// any other number gives 9999. A LimitLoad that is no number sets
// limitLoadIsNumber to false (the caller reports it) and takes the first way.
long chartRowLimit(std::string_view limitLoad, std::string_view limitLoadText,
                   bool& limitLoadIsNumber);

// The numeric value of the leading number of a text (blanks, sign, digits,
// decimal point and fraction); 0 when the text does not start with one.
double leadingNumber(std::string_view text);

// The first line of a text (up to CR or LF).
std::string firstLine(std::string_view text);

}  // namespace formetta::data
