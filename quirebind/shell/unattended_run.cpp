#include "quirebind/shell/unattended_run.h"

#include <memory>
#include <ostream>

#include "platform/settings_store.h"
#include "quirebind/merge/file_services.h"
#include "quirebind/shell/headless_view.h"
#include "quirebind/shell/interrupt.h"
#include "quirebind/shell/log_window_model.h"
#include "quirebind/shell/main_window_model.h"
#include "quirebind/shell/settings.h"
#include "quirebind/shell/version.h"

namespace quirebind::shell {

namespace {

constexpr int kExitNoDisplay = 2;

}  // namespace

int RunWithoutDisplay(const std::string& commandLine, std::ostream& err) {
    std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
    Settings settings(*store, [] { return merge::GetSystemTempDir(); }, DirectoryCanBeEntered);
    LogWindowModel log(nullptr, {});
    HeadlessView view(err);
    MainWindowModel model(view, settings, log, ProgramVersion{kVersionMajor, kVersionMinor, kVersionRevision});
    log.echo = [&model, &view](const std::string& line) {
        if (model.boViewLogs) {
            view.logLine(line);
        }
    };
    // Nothing is ever shown in a reader without a display.
    model.setReaderLookup([] { return std::string(); });
    model.setCommandLine(commandLine);
    InstallInterruptHandlers();
    model.Form_Load();
    model.Form_Activate();
    view.flushLog();
    // An interrupted merge has removed its temporary files; end by the signal.
    EndByPendingInterrupt();
    if (view.ended) {
        return view.exitCode;
    }
    err << "quirebind: no display to continue on (the directory after \"|\" cannot be entered)\n";
    return kExitNoDisplay;
}

}  // namespace quirebind::shell
