#include "formetta/startup/startup.h"

#include <langinfo.h>

#include <sys/random.h>
#include <time.h>

#include <cerrno>

#include "formetta/startup/folder_access.h"
#include "formetta/startup/result_names.h"
#include "formetta/startup/text_util.h"

namespace formetta::startup {

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = commandLine.find(' ', start);
        if (blank == std::string_view::npos) {
            parts.emplace_back(commandLine.substr(start));
            return parts;
        }
        parts.emplace_back(commandLine.substr(start, blank - start));
        start = blank + 1;
    }
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string whole;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) whole += ' ';
        whole += argv[i];
    }
    return whole;
}

std::string abbreviatedMonthName(int month) {
    static constexpr nl_item kItems[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                         ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    if (month < 1 || month > 12) return {};
    const char* name = nl_langinfo(kItems[month - 1]);
    return name != nullptr ? std::string(name) : std::string{};
}

std::string dateFormatFor(const std::optional<std::string>& canadianDate) {
    if (!canadianDate) return std::string(kUsDateFormat);
    const auto truth = parseTruthValue(*canadianDate);
    // A value that cannot be read as a truth value takes the first choice,
    // as the installed product has always done.
    if (!truth || *truth) return std::string(kCanadianDateFormat);
    return std::string(kUsDateFormat);
}

std::string tempNameFor(std::string_view dataPath, std::string_view term, int digit) {
    std::string name(dataPath);
    name += term;
    name += '-';
    name += std::to_string(digit);
    name += ".PDF";
    return name;
}

int tempNameDigit() {
    // Bytes from the kernel's random source; a byte of 252 or more is drawn
    // again so that each digit is equally likely (252 = 28 * 9).
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = getrandom(&byte, 1, 0);
        if (got == 1 && byte < 252) return byte % 9 + 1;
        if (got < 0 && errno != EINTR) {
            // No random source at all: the clock's nanoseconds still differ
            // between workstations.
            struct timespec ts {};
            clock_gettime(CLOCK_REALTIME, &ts);
            return static_cast<int>(ts.tv_nsec % 9) + 1;
        }
    }
}

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Stage 1: the three paths from the settings.
void readDataPaths(StartupServices& s) {
    auto pathSetting = [&s](std::string_view name, std::string_view fallback) {
        std::string value = s.settings.get("Paths", name);
        return withSlash(value.empty() ? std::string(fallback) : value);
    };
    s.state.DataPath = pathSetting("DataPath", kDefaultDataPath);
    s.state.ExtDocsPath = pathSetting("ExtDocs", kDefaultExtDocsPath);
    s.state.TemplatesPath = pathSetting("Templates", kDefaultTemplatesPath);
}

// A folder made when no file or folder of that name exists.
Status ensureFolder(const std::string& path) {
    auto exists = pathExists(path);
    if (!exists.ok()) return exists.status();
    if (exists.value()) return Status::success();
    return makeFolder(path);
}

enum class Stage2 { Done, AskedForLocation, Ended };

Stage2 endWith(StartupServices& s, std::string_view text) {
    s.reporter.showMessage(text);
    s.exit.endNow(kExitFailure);
    return Stage2::Ended;
}

// The failure handling of stage 2: a share that cannot be reached offers the
// data-location window; anything else ends the program.
Stage2 stage2Failure(StartupServices& s, const Failure& f) {
    if (f.number == err::kBadFileNameOrNumber) {
        if (s.reporter.askYesNo("Unable to connect to database.  Network may be down.  Would you "
                                "like to change database location?")) {
            s.reporter.ui().showDataLocationWindow();
            return Stage2::AskedForLocation;
        }
        return endWith(s, "Program can not continue.  Please fix network problem and try again.");
    }
    return endWith(s, "Error opening Database: " + numberText(f.number) + " " + f.description);
}

// Which data folder was tried and why it holds no database, for the
// question that offers to enter another one.
std::string dataFolderProblem(const std::string& dataPath) {
    const std::string folder = "The data folder " + printableText(dataPath);
    const int error = folderOpenError(dataPath);
    if (error == 0) return folder + " holds no ZEP.MDB.";
    return folder + " " + accessProblemText(error, currentGroupMembership(kStaffGroup)) + ".";
}

// Stage 2: the checks and folders.
Stage2 checkDataPaths(StartupServices& s) {
    auto zep = findFileNoCase(s.state.DataPath, "ZEP.MDB");
    if (!zep.ok()) return stage2Failure(s, zep.failure());
    if (!zep.value()) {
        if (!s.reporter.askYesNoLines({"Datapath is not set.  Would you like to enter it now?", "",
                                      dataFolderProblem(s.state.DataPath)}))
            return endWith(s, "Program can not continue.");
        s.reporter.ui().showDataLocationWindow();
        return Stage2::AskedForLocation;
    }
    const LocalTime now = s.clock.now();
    const std::string year = s.state.ExtDocsPath + std::to_string(now.year);
    const std::string month = year + "/" + abbreviatedMonthName(now.month);
    const std::string* folders[] = {&s.state.ExtDocsPath, &year, &month, &s.state.TemplatesPath};
    for (const std::string* folder : folders) {
        Status made = ensureFolder(*folder);
        if (!made.ok()) return stage2Failure(s, made.failure());
    }
    return Stage2::Done;
}

}  // namespace

Flow GET_DATA_PATHS(StartupServices& s) {
    for (;;) {
        readDataPaths(s);
        switch (checkDataPaths(s)) {
            case Stage2::Done: return Flow::Continue;
            case Stage2::Ended: return Flow::Ended;
            case Stage2::AskedForLocation: break;  // start again with the new settings
        }
    }
}

namespace {

Flow plainEnd(StartupServices& s, std::string_view text) {
    s.reporter.showMessage(text);
    s.exit.endNow(kExitFailure);
    return Flow::Ended;
}

Flow endProgramAfter(StartupServices& s, ClinicDatabasePort& clinic, std::string_view text) {
    s.reporter.showMessage(text);
    clinic.END_PROGRAM();
    return Flow::Ended;
}

}  // namespace

Flow OpenClinic(StartupServices& s, ClinicDatabasePort& clinic) {
    Procedure proc(s.reporter, tags::Main);
    ProgramState& st = s.state;

    if (st.ViewFile.empty()) return plainEnd(s, "No file selected");
    {
        auto exists = fileExists(st.ViewFile);
        // A test that fails goes on as if it had said "missing".
        if (!proc.ok(exists) || !exists.value())
            return plainEnd(s, st.ViewFile + " is missing.  Unable to continue.");
    }

    st.DbPassword = s.settings.get("Options", "XrayValue", st.installationDbPassword);

    if (GET_DATA_PATHS(s) == Flow::Ended) return Flow::Ended;

    const std::optional<std::string> canadianDate =
        s.settings.store().readValue(settingsKeyPath(kZepApplication, "Options"), "CanadianDate");
    st.Term = s.settings.get("Login", "Term");
    // Without a workstation name every workstation's results would share
    // the names -1.PDF to -9.PDF in the one data folder: the host name
    // stands in.
    if (st.Term.empty()) st.Term = defaultTerm();

    const int digit = tempNameDigit();
    // With the user's result names at hand: a free name this run holds, and
    // the results killed runs of this user's left behind removed.
    st.TempName = s.results != nullptr ? s.results->claim(st.DataPath, st.Term, digit)
                                       : tempNameFor(st.DataPath, st.Term, digit);
    // A value that is no truth value fails to convert; the report goes out
    // and the first date form is taken.
    if (canadianDate && !parseTruthValue(*canadianDate))
        proc.fail(Failure::of(err::kTypeMismatch));
    st.DateFormat = dateFormatFor(canadianDate);

    {
        auto quendal = findFileNoCase(st.DataPath, "Quendal.txt");
        // A failed test leaves the mode on.
        st.QuendalMode = !proc.ok(quendal) || quendal.value().has_value();
    }

    clinic.OpenDatabase();
    if (clinic.ended()) return Flow::Ended;
    return Flow::Continue;
}

std::string SeekPatient(StartupServices& s, ClinicDatabasePort& clinic) {
    Procedure proc(s.reporter, tags::Main);
    ProgramState& st = s.state;

    PatientLocation found = clinic.locatePatient(st.PatientNumber);
    for (const Failure& f : found.failures) proc.fail(f);
    if (found.noMatch) return "Error.  Unable to locate this patient - Internal Error";
    st.PatientBookmark = found.bookmark;

    auto exists = fileExists(st.ViewFile);
    if (!proc.ok(exists) || !exists.value()) return "Error.  Unable to locate: " + st.ViewFile;
    return {};
}

Flow MainWithArguments(std::string ViewFile, std::string PatientNumber, StartupServices& s,
                       ClinicDatabasePort& clinic) {
    s.state.ViewFile = std::move(ViewFile);
    s.state.PatientNumber = std::move(PatientNumber);
    if (OpenClinic(s, clinic) == Flow::Ended) return Flow::Ended;
    const std::string notFound = SeekPatient(s, clinic);
    if (!notFound.empty()) return endProgramAfter(s, clinic, notFound);
    return Flow::Continue;
}

Flow Main(std::string_view commandLine, StartupServices& s, ClinicDatabasePort& clinic) {
    const std::vector<std::string> args = splitCommandLine(commandLine);
    return MainWithArguments(args.size() > 0 ? args[0] : std::string{},
                             args.size() > 1 ? args[1] : std::string{}, s, clinic);
}

}  // namespace formetta::startup
