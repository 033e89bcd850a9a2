// How Formetta reports unexpected failures.
//
// How failures travel:
// - Helpers that are not reporting procedures (file reads, engine calls,
//   conversions) never show or log anything: they return a Status or a
//   Result<T>, whose Failure carries the error number and its description.
// - A reporting procedure (the routines with an error tag below) opens a
//   Procedure on entry, which builds its ErrorPrefix. It hands each
//   statement's Status/Result to Procedure::ok(), which reports a failure
//   once (message box and, for most procedures, one ELOG.TXT record, in the
//   forms the procedure uses) and returns false; the procedure then goes on
//   with its next statement, or stops where its own rules say so.
// - A reporting procedure returns plain values to its callers, never a
//   Failure, so a failure is reported by exactly one procedure.
// - Nothing throws across a routine boundary. Routines that can end the
//   program call ProgramExit::endNow() and return at once.
//
// Numbers in messages and records are written with a leading blank when not
// negative ("Error Number:  52"). ELOG.TXT lives in DataPath and is only ever
// appended to: date-time, Term and the record text, then CR LF.
// Texts shown or logged never contain the database password or a
// connection text: the reporter blanks out every secret it was given where
// it stands as a whole value. Every text shown or logged has its control
// characters escaped ("\x0A"), since much of it comes from outside (file
// names and contents, driver and database texts): nothing can start a line of
// its own in a message box or a record of its own in ELOG.TXT.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formetta/startup/program_state.h"
#include "formetta/startup/runtime.h"

namespace formetta::startup {

// The program's version as it appears in every ErrorPrefix.
std::string_view programVersion();

// Error numbers the routines test for or report.
namespace err {
inline constexpr int kInvalidProcedureCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kObjectVariableNotSet = 91;
inline constexpr int kInvalidUseOfNull = 94;
inline constexpr int kNoCurrentRecord = 3021;
inline constexpr int kCouldNotFindFile = 3024;
inline constexpr int kNotAValidPassword = 3031;
inline constexpr int kItemNotFound = 3265;
inline constexpr int kObjectInvalid = 3420;
}  // namespace err

// The standard description of an error number ("Bad file name or number"
// for 52); "Application-defined or object-defined error" for numbers it does
// not know.
std::string standardDescription(int number);

// One failure: its number and description.
struct Failure {
    int number = 0;
    std::string description;

    // A failure with the standard description of its number.
    static Failure of(int number) { return Failure{number, standardDescription(number)}; }
    static Failure of(int number, std::string description) {
        return Failure{number, std::move(description)};
    }
};

// Outcome of a step without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose
    static Status success() { return Status{}; }

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

// Outcome of a step that yields a value.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}        // NOLINT: implicit on purpose
    Result(Failure failure) : v_(std::move(failure)) {}  // NOLINT
    Result(Status status) : v_(status.failure()) {}  // only from a failed Status

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Failure& failure() const { return std::get<1>(v_); }
    Status status() const { return ok() ? Status{} : Status{failure()}; }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Failure> v_;
};

// Decimal text with a blank in front when not negative (" 52", "-3").
std::string numberText(long long n);

// Message forms (message box texts).
enum class MessageForm {
    None,      // the procedure shows its own messages
    MLine,     // "Error Line: " line " Error occured in " prefix " Error Number: " n " " d
    MShort,    // prefix " Error Number: " n " " d
    MOccured,  // "Error occured in " prefix " Error Number: " n " " d
    MErl,      // prefix " Erl " line " Error Number: " n " " d
    MUnload,   // "Error occured in " prefix "Erl: " line " Error Number: " n " " d
};

// Record forms (the text part of an ELOG.TXT record).
enum class RecordForm {
    None,    // no record
    LBlank,  // " Error occured in " prefix " Error Number: " n " " d
    LTight,  // "Error occured in " prefix " Error Number: " n " " d
    LErl,    // " Error occured in " prefix " Error Number: " n " Erl: " line " " d
};

// A reporting procedure: its given name, its tag and the forms it reports in.
struct ProcedureTag {
    std::string_view name;
    std::string_view tag;
    MessageForm message;
    RecordForm record;
};

// The reporting procedures of the program.
namespace tags {
inline constexpr ProcedureTag Main{"Main", "Module:  - Formetta Sub Main", MessageForm::MLine,
                                   RecordForm::LBlank};
inline constexpr ProcedureTag GET_DATA_PATHS{
    "GET_DATA_PATHS", " - Form: GlobalVariables - GET_DATA_PATHS", MessageForm::MShort,
    RecordForm::None};  // first stage; the second shows its own messages
inline constexpr ProcedureTag OpenDatabase{"OpenDatabase", " GlobalVariables - OpenDatabase",
                                           MessageForm::None, RecordForm::None};
inline constexpr ProcedureTag WAIT_A_SEC{"WAIT_A_SEC", " - Form: GlobalVariables - WAIT_A_SEC",
                                         MessageForm::MShort, RecordForm::None};
inline constexpr ProcedureTag PHONEFORMAT{"PHONEFORMAT",
                                          " - Form: GlobalVariables - PHONEFORMAT",
                                          MessageForm::MShort, RecordForm::None};
inline constexpr ProcedureTag Open_SQL{"Open_SQL", " SLQ - Open_SQL", MessageForm::MOccured,
                                       RecordForm::LBlank};
inline constexpr ProcedureTag Grab_InfoRS{"Grab_InfoRS", "Module: Formetta SLQ - Grab_InfoRS",
                                          MessageForm::MLine, RecordForm::LBlank};
inline constexpr ProcedureTag GrabQuendalPharmacy{
    "GrabQuendalPharmacy", "Module: Formetta SLQ - GrabQuendalPharmacy", MessageForm::MLine,
    RecordForm::LBlank};
inline constexpr ProcedureTag LoadADoc{"LoadADoc", " LoadADoc of GlobalVariables",
                                       MessageForm::None, RecordForm::LErl};
inline constexpr ProcedureTag GetPhones{"GetPhones",
                                        "Module: Formetta  GlobalRoutines4 - GetPhones",
                                        MessageForm::MLine, RecordForm::LBlank};
inline constexpr ProcedureTag Load_Labels{"Load_Labels", " frmQuendalInput - Load_Labels",
                                          MessageForm::MOccured, RecordForm::LBlank};
inline constexpr ProcedureTag Load_Notes2{"Load_Notes2",
                                          " - Form: frmQuendalPatientInfo - LOAD_NOTES",
                                          MessageForm::MErl, RecordForm::LTight};
inline constexpr ProcedureTag Load_NotesSQL2{
    "Load_NotesSQL2", "Module: Formetta  frmNewFillvane - Load_NotesSQL", MessageForm::MLine,
    RecordForm::LBlank};
inline constexpr ProcedureTag MakeMeAPDF{
    "MakeMeAPDF", " - Module: frmQuendalPatientInfo - Procedure: MakeMeAPDF",
    MessageForm::MShort, RecordForm::LTight};
inline constexpr ProcedureTag Form_Activate{
    "Form_Activate", "Module: Formetta  Formetta frmMain - Form_Activate", MessageForm::MLine,
    RecordForm::LBlank};
inline constexpr ProcedureTag Form_Resize{"Form_Resize",
                                          " - Form: Formetta frmMain - Form_Resize",
                                          MessageForm::MOccured, RecordForm::LBlank};
inline constexpr ProcedureTag Slider1_Scroll{
    "Slider1_Scroll", "Module: Formetta  Formetta frmMain - Slider1_Scroll", MessageForm::MLine,
    RecordForm::LBlank};
inline constexpr ProcedureTag cmdPrint_Click{
    "cmdPrint_Click", "Module: Formetta  Main Form Formetta - cmdPrint_Click",
    MessageForm::MLine, RecordForm::LBlank};
inline constexpr ProcedureTag cmdSave_Click{
    "cmdSave_Click", "Module: Formetta  Formetta frmMain - cmdSave_Click", MessageForm::MLine,
    RecordForm::LBlank};
inline constexpr ProcedureTag SaveRegistryEntry{
    "SaveRegistryEntry", " - Form: Formetta Global - SaveRegistryEntry", MessageForm::MShort,
    RecordForm::LTight};
inline constexpr ProcedureTag Form_Unload{"Form_Unload",
                                          " - Form: Formetta frmMain - Form_Unload",
                                          MessageForm::MUnload, RecordForm::LBlank};
}  // namespace tags

// "ZEP Version: " + version + tag.
std::string errorPrefix(std::string_view tag);

std::string messageText(MessageForm form, std::string_view prefix, const Failure& failure,
                        int line = 0);
std::string recordText(RecordForm form, std::string_view prefix, const Failure& failure,
                       int line = 0);

// The system's general date-and-time form of the user's locale (short date,
// blank, time with seconds); the year always has four digits.
std::string generalDateTime(const LocalTime& t);

// One ELOG.TXT line: date-time, Term and the text with nothing between them,
// then CR LF.
std::string logRecordLine(const LocalTime& t, std::string_view term, std::string_view text);

// Modes of what the staff share in the data folders, set whatever the user's
// umask: files every member of the folder's group may write (ELOG.TXT), and
// folders whose new entries take the folder's group (setgid).
inline constexpr mode_t kSharedFileMode = 0660;
inline constexpr mode_t kSharedFolderMode = 02770;

// Gives a file this user has just created at path, through its descriptor,
// the group of its folder and kSharedFileMode, so that every member of the
// staff may write it whatever this user's umask.
void shareNewFile(int fd, const std::string& path);

// Opens the shared log at path for appending one record: created when
// missing (kSharedFileMode, in the group of its folder), never through a
// link, and only when it is a regular file with no other name (a hard link
// would make the record land in another file). Whoever of the staff logged
// first owns the log, so its owner is not checked: ownership inside the
// group tells nothing, the link checks are what keep a record out of other
// files. -1 with the reason in whyNot when it cannot be used.
int openSharedLog(const std::string& path, std::string& whyNot);

// Shows and logs reports for the whole program.
class ErrorReporter {
public:
    ErrorReporter(const ProgramState& state, UserInterface& ui, const Clock& clock)
        : state_(state), ui_(ui), clock_(clock) {}

    // The procedure's message form in a message box, then its record form
    // appended to ELOG.TXT (either may be None).
    void report(const ProcedureTag& tag, std::string_view prefix, const Failure& failure,
                int line = 0);

    // A message box with an OK button, secrets blanked out, control
    // characters escaped.
    void showMessage(std::string_view text);
    // A Yes/No box, as showMessage; true for Yes.
    bool askYesNo(std::string_view text);
    // The same for a text of several lines: each line is escaped on its own
    // and the lines are joined with CR LF.
    void showMessageLines(const std::vector<std::string>& lines);
    bool askYesNoLines(const std::vector<std::string>& lines);
    // Appends one record (date-time, Term, text, CR LF; secrets blanked out,
    // control characters escaped) to DataPath + "ELOG.TXT" (openSharedLog).
    // False when the log cannot be used or written; the record then goes to
    // standard error instead, so it is not lost without a trace.
    bool appendRecord(std::string_view text);

    // A text that must never be shown or logged (a connection text, a
    // password). The current DbPassword is always treated as one.
    void addSecret(std::string secret);
    // The text with every secret replaced by "*****" where it stands as a
    // whole value (no letter or digit touches it: "PWD=x;", "'x'", a word of
    // its own), never inside words. No routine puts a password into a text;
    // this catches texts from drivers that quote one.
    std::string redacted(std::string_view text) const;

    UserInterface& ui() { return ui_; }
    const Clock& clock() const { return clock_; }
    const ProgramState& state() const { return state_; }

private:
    const ProgramState& state_;
    UserInterface& ui_;
    const Clock& clock_;
    std::vector<std::string> secrets_;
};

// One run of a reporting procedure. Builds the ErrorPrefix on entry, keeps
// the last numbered line, reports each failure handed to it.
class Procedure {
public:
    Procedure(ErrorReporter& reporter, const ProcedureTag& tag)
        : reporter_(reporter), tag_(tag), prefix_(errorPrefix(tag.tag)) {}

    const std::string& ErrorPrefix() const { return prefix_; }
    const ProcedureTag& tag() const { return tag_; }

    // The number of the last numbered line that ran (0 when unnumbered).
    void line(int number) { line_ = number; }
    int line() const { return line_; }

    // True for success; a failure is reported in the procedure's forms and
    // false is returned, so the caller can go on with its next statement.
    bool ok(const Status& status);
    template <class T>
    bool ok(const Result<T>& result) {
        return result.ok() ? true : ok(result.status());
    }
    // Reports one failure in the procedure's forms.
    void fail(const Failure& failure);

    // Failures reported by this run.
    int failures() const { return failures_; }
    ErrorReporter& reporter() { return reporter_; }

private:
    ErrorReporter& reporter_;
    ProcedureTag tag_;
    std::string prefix_;
    int line_ = 0;
    int failures_ = 0;
};

}  // namespace formetta::startup
