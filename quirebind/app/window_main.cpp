// quirebind-window: the main window of Quirebind. Started by quirebind when a
// display is available, with the same arguments.
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <string>

#include "platform/settings_store.h"
#include "quirebind/merge/file_services.h"
#include "quirebind/shell/event_pump.h"
#include "quirebind/shell/interrupt.h"
#include "quirebind/shell/log_window.h"
#include "quirebind/shell/main_window.h"
#include "quirebind/shell/main_window_model.h"
#include "quirebind/shell/settings.h"
#include "quirebind/shell/version.h"

int main(int argc, char** argv) {
    using namespace quirebind::shell;
    // The command-line text: the arguments joined by single blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quirebind");
    QApplication::setDesktopFileName("quirebind");
    QApplication::setWindowIcon(QIcon(":/quirebind/quirebind.png"));

    std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
    Settings settings(*store, [] { return quirebind::merge::GetSystemTempDir(); }, DirectoryCanBeEntered);
    LogWindowModel log(LogWindow::factory(), [] { EventPump::run(); });
    QuirebindWindow window;
    MainWindowModel model(window, settings, log, ProgramVersion{kVersionMajor, kVersionMinor, kVersionRevision});
    window.setModel(&model);
    model.setCommandLine(commandLine);
    model.Form_Load();
    window.show();
    // The first activation handles the command line (an unattended merge ends
    // the program in it).
    QTimer::singleShot(0, &window, [&model] { model.Form_Activate(); });
    // SIGINT, SIGTERM, SIGHUP: a running merge is cancelled (it removes its
    // temporary files), then the program ends by that signal.
    InstallInterruptHandlers();
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, &window, [&model] {
        if (PendingInterrupt() == 0) {
            return;
        }
        // A dialog waiting for an answer gets none: it counts as cancelled.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
        if (model.interruptRequested()) {
            QCoreApplication::exit(1);
        }
    });
    interrupts.start(50);
    const int code = QApplication::exec();
    EndByPendingInterrupt();
    return code;
}
