// formetta FORM PATIENT: fills the PDF form FORM with the data of patient
// PATIENT. A command line that starts with "--" (--output, --batch, --check,
// --help, --version) is a run from a shell (formetta/cli). Without a display the start-up runs on Qt's offscreen platform with
// its message boxes written to standard error; the viewer window, which only
// a user can close, is then not started: the program says so and ends with
// kExitNoDisplay before the form is filled or anything is saved.
#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "formetta/cli/command_line.h"
#include "formetta/cli/shell_run.h"
#include "formetta/data/clinic_connections.h"
#include "formetta/data/odbc_server.h"
#include "formetta/data/database_files.h"
#include "formetta/fill/save_print.h"
#include "formetta/shell/qt_user_interface.h"
#include "formetta/shell/viewer_run.h"
#include "formetta/startup/result_names.h"
#include "formetta/startup/startup.h"
#include "platform/settings_store.h"

namespace {

// Chooses the offscreen platform when there is no display to show windows on.
void chooseQtPlatform() {
    const auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr || *v == '\0';
    };
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Exit status of a start without a display (the start-up itself went well).
constexpr int kExitNoDisplay = 2;

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace formetta;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (cli::isShellCommandLine(args)) return cli::runFromShell(argc, argv, args);
    // The command line as typed, before Qt takes out the options it knows.
    const std::string commandLine = startup::joinArguments(argc, argv);

    chooseQtPlatform();
    QApplication app(argc, argv);
    // Dates and month names in the user's language; numbers always in the C
    // form, so no text written for a file depends on the user's locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
    startup::ZepSettings settings(*store);
    startup::ProgramState state;
    const startup::InstallationConfig installation =
        startup::readInstallationConfig(startup::installationConfigPath());
    state.installationDbPassword = installation.defaultDbPassword;
    state.installationConfigProblem = installation.problem;

    startup::SystemClock clock;
    startup::ProcessExit exit;
    shell::QtEventPump events;
    shell::QtUserInterface windows(settings, state);
    startup::StreamUserInterface console(std::cerr);
    startup::UserInterface& ui = hasDisplay() ? static_cast<startup::UserInterface&>(windows)
                                              : static_cast<startup::UserInterface&>(console);
    startup::ErrorReporter reporter(state, ui, clock);

    std::unique_ptr<data::Engine> engine = data::makeDatabaseFileEngine();
    std::unique_ptr<data::SqlServerDriver> sqlDriver = data::makeOdbcServerDriver();
    data::ClinicConnections db(
        data::ClinicServices{state, settings, reporter, events, exit, *engine, *sqlDriver});

    startup::ResultNames results(startup::defaultResultLockFolder());
    startup::StartupServices services{state, settings, reporter, clock, exit, &results};
    if (startup::Main(commandLine, services, db) == startup::Flow::Ended) return startup::kExitFailure;

    if (!hasDisplay()) {
        std::cerr << "Formetta: no display to show the form on (DISPLAY is not set); the form "
                     "was not filled and nothing was saved\n";
        return kExitNoDisplay;
    }

    // The viewer window fills the form, shows it, prints and saves it, and on
    // unloading puts the saved file in place of the form.
    // The printer's values go where the printer reads them (the settings
    // folder of the user's home, whatever XDG_CONFIG_HOME says).
    std::unique_ptr<platform::SettingsStore> printerStore = fill::openPdfPrinterSettingsStore();
    return shell::runViewer(shell::ViewerRunServices{
        db, data::ClinicServices{state, settings, reporter, events, exit, *engine, *sqlDriver},
        *printerStore, clock, hasDisplay(), &results});
}
