// quirebind: the PDF merger's window, or, with the command line
// "OUTPUT|DIRECTORY", an unattended merge of a whole directory that ends the
// program. Without a display the unattended merge runs with no window at all:
// the same model, log and merge, a start-up that costs next to nothing, and
// message boxes written to the error stream.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/settings_store.h"
#include "quirebind/merge/file_services.h"
#include "quirebind/shell/headless_view.h"
#include "quirebind/shell/log_window.h"
#include "quirebind/shell/main_window.h"
#include "quirebind/shell/main_window_model.h"
#include "quirebind/shell/settings.h"
#include "quirebind/shell/version.h"

namespace {

using namespace quirebind::shell;

constexpr int kExitNoDisplay = 2;

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// The command-line text: the arguments joined by single blanks.
std::string commandLineText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

ProgramVersion programVersion() { return ProgramVersion{kVersionMajor, kVersionMinor, kVersionRevision}; }

Settings makeSettings(platform::SettingsStore& store) {
    return Settings(store, [] { return quirebind::merge::GetSystemTempDir(); }, DirectoryCanBeEntered);
}

int runWithoutDisplay(const std::string& commandLine) {
    std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
    Settings settings = makeSettings(*store);
    LogWindowModel log(nullptr, {});
    HeadlessView view(std::cerr);
    MainWindowModel model(view, settings, log, programVersion());
    log.echo = [&model](const std::string& line) {
        if (model.boViewLogs) {
            std::cerr << line << '\n';
        }
    };
    model.setCommandLine(commandLine);
    model.Form_Load();
    model.Form_Activate();
    if (view.ended) {
        return view.exitCode;
    }
    std::cerr << "quirebind: no display to continue on (the directory after \"|\" cannot be entered)\n";
    return kExitNoDisplay;
}

int runWindow(int argc, char** argv, const std::string& commandLine) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quirebind");
    QApplication::setDesktopFileName("quirebind");
    QApplication::setWindowIcon(QIcon(":/quirebind/quirebind.png"));

    std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
    Settings settings = makeSettings(*store);
    LogWindowModel log(LogWindow::factory(), [] { QCoreApplication::processEvents(); });
    QuirebindWindow window;
    MainWindowModel model(window, settings, log, programVersion());
    window.setModel(&model);
    model.setCommandLine(commandLine);
    model.Form_Load();
    if (model.unloaded) {
        return 0;
    }
    window.show();
    QTimer::singleShot(0, &window, [&model] { model.Form_Activate(); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string commandLine = commandLineText(argc, argv);
    const bool display = envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM");
    if (!display) {
        if (commandLine.find('|') != std::string::npos) {
            return runWithoutDisplay(commandLine);
        }
        std::cerr << "quirebind: no display available. Start it on a desktop, or merge a directory without one:\n"
                     "  quirebind \"/path/to/output.pdf|/path/to/directory\"\n";
        return kExitNoDisplay;
    }
    return runWindow(argc, argv, commandLine);
}
