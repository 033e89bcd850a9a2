// Formetta's start-up: the command line, the settings, the data folders, the
// clinic databases and the patient, in that order. main() builds the services,
// runs Main and, when it returns Flow::Continue, shows the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formetta/startup/error_report.h"
#include "formetta/startup/program_state.h"
#include "formetta/startup/runtime.h"
#include "formetta/startup/zep_settings.h"

namespace formetta::startup {

// Default folders of the clinic installation, used when the settings are empty.
inline constexpr std::string_view kDefaultDataPath = "/var/lib/quillora/Data/";
inline constexpr std::string_view kDefaultExtDocsPath = "/var/lib/quillora/ExtDocs/";
inline constexpr std::string_view kDefaultTemplatesPath = "/var/lib/quillora/ExtDocs/Templates/";

inline constexpr std::string_view kCanadianDateFormat = "DD Mmm, YYYY";
inline constexpr std::string_view kUsDateFormat = "Mmm DD, YYYY";

// Whether the program goes on after a routine, or has been ended.
enum class [[nodiscard]] Flow { Continue, Ended };

// Splits the whole command-line text at every single blank: no quoting, two
// blanks in a row give an empty argument.
std::vector<std::string> splitCommandLine(std::string_view commandLine);
// argv[1..] joined with single blanks: the whole command-line text.
std::string joinArguments(int argc, const char* const* argv);

// The month's abbreviated name in the user's language (LC_TIME).
std::string abbreviatedMonthName(int month);

// DateFormat for a CanadianDate setting: true gives "DD Mmm, YYYY"; false or
// no value "Mmm DD, YYYY"; a value that is no truth value also selects
// "DD Mmm, YYYY".
std::string dateFormatFor(const std::optional<std::string>& canadianDate);

// TempName for the data folder, workstation and a digit 1..9.
std::string tempNameFor(std::string_view dataPath, std::string_view term, int digit);
// The digit of TempName, 1..9, from the system's random source, so that two
// workstations of the same name rarely share a temporary file name.
int tempNameDigit();

// Where the clinic databases are opened and the patient is sought. The
// program's implementation works on the clinic database files; tests hand
// fakes.
struct PatientLocation {
    // Failures met on the way (each is reported by Main).
    std::vector<Failure> failures;
    // True when no row matched (also when the search could not run).
    bool noMatch = true;
    // The row's bookmark as text when found.
    std::string bookmark;
};

class ClinicDatabasePort {
public:
    virtual ~ClinicDatabasePort() = default;
    virtual void OpenDatabase() = 0;
    // Index "Patient_Number" of the patient lookup view, seek "=" the number.
    virtual PatientLocation locatePatient(const std::string& patientNumber) = 0;
    // Closes the databases and ends the program at once.
    virtual void END_PROGRAM() = 0;
    // True once one of the routines above has ended the program (seen only
    // where ending returns, as in tests); start-up then goes no further.
    virtual bool ended() const { return false; }
};

class ResultNames;

// What start-up works with.
struct StartupServices {
    ProgramState& state;
    ZepSettings& settings;
    ErrorReporter& reporter;
    const Clock& clock;
    ProgramExit& exit;
    // The user's result names (result_names.h): TempName is claimed there
    // and stale results are removed. Without them TempName is only computed.
    ResultNames* results = nullptr;
};

// Reads Paths/DataPath, ExtDocs, Templates (defaults when empty), makes each
// end with "/", checks that the data folder holds ZEP.MDB (any letter case)
// and creates the external-documents folder, its year and month folders and
// the templates folder. Without ZEP.MDB it asks whether to enter another
// data folder, saying which folder it tried and why it found no database
// there (not found, permission denied, not in the group quillora). Ends the
// program when the user gives up.
Flow GET_DATA_PATHS(StartupServices& services);

// The whole start-up, up to the located patient.
Flow Main(std::string_view commandLine, StartupServices& services, ClinicDatabasePort& clinic);
// Main with the two arguments already picked (a run from a shell, where a
// path may hold blanks).
Flow MainWithArguments(std::string ViewFile, std::string PatientNumber,
                       StartupServices& services, ClinicDatabasePort& clinic);

// Main's two halves, so that one start-up can serve many patients.
// OpenClinic: from the ViewFile already in the state up to the open
// databases (the checks of the form file, the settings, the data folders,
// the date format, the workstation's TempName and the clinic databases).
Flow OpenClinic(StartupServices& services, ClinicDatabasePort& clinic);
// SeekPatient: finds PatientNumber of the state and keeps its bookmark in
// PatientBookmark; checks that the form file is still there. Returns the
// message Main shows before it ends the program, or "" when all went well.
// Failures of the search are reported as Main reports them; nothing ends.
std::string SeekPatient(StartupServices& services, ClinicDatabasePort& clinic);

}  // namespace formetta::startup
