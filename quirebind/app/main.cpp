// quirebind: the PDF merger. With a display it starts the window program
// (quirebind-window, which links Qt); without one, the command line
// "OUTPUT|DIRECTORY" runs the unattended directory merge right here, with the
// same model, log and merge but no window toolkit loaded at all, so that a merge
// ordered by a script or a timer starts in a few milliseconds. Message boxes of
// such a run are written to the error stream.
#include <malloc.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "quirebind/merge/file_services.h"
#include "quirebind/shell/main_window_model.h"
#include "quirebind/shell/unattended_run.h"
#include "quirebind/shell/version.h"

namespace {

using namespace quirebind::shell;

constexpr int kExitNotMade = 1;
constexpr int kExitNoDisplay = 2;
constexpr int kExitNoWindowProgram = 3;

constexpr const char* kHelp =
    "usage: quirebind                          open the main window\n"
    "       quirebind \"OUTPUT.pdf|DIRECTORY\"  merge every acceptable PDF document of DIRECTORY,\n"
    "                                          in the stored sorting order, into OUTPUT.pdf and exit\n"
    "       quirebind \"|DIRECTORY\"            the same, asking for the output file first (needs a display)\n"
    "       quirebind --help | --version\n"
    "The argument is taken as one text: only the first \"|\" splits it. Without a display the\n"
    "merge runs without a window; its messages and log lines go to stderr.\n"
    "\n"
    "Exit status: 0 the output was made, 1 it was not (the reason is shown or on stderr),\n"
    "2 an interactive start without a display, 3 the window program is missing.\n"
    "\n"
    "Settings (values in $XDG_CONFIG_HOME/quillora/registry/41394021400013.reg, by default\n"
    "~/.config/quillora/registry/; the Options menu changes them):\n"
    "  MenuSort                 sorting order of a directory merge: 1 by name, -1 by name\n"
    "                           reversed, 2 by modification time, -2 by time reversed\n"
    "  MenuShowLogWindow        1 shows the log window (without a display: log lines on stderr)\n"
    "  DisplayOutputAfterMerge  1 shows the output in the document reader after a merge\n"
    "  CompatReader             1 reads the documents that the standard reader refuses with\n"
    "                           the compatibility reader\n"
    "  MergeCurDir              the directory the last directory merge read\n"
    "  MergeTmpDir              the folder for the temporary files of a directory merge\n"
    "                           (default: $TMPDIR, else /tmp)\n"
    "\n"
    "Files: the window program quirebind-window (next to quirebind, or in\n"
    "/usr/libexec/quirebind/); quirebind-merge merges two documents from a shell.\n";

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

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

// True when a local display server answers on its socket: a stale DISPLAY or
// WAYLAND_DISPLAY (an ended session, a timer started from one) must not make an
// unattended merge wait for a window that cannot open. Displays on other hosts
// are taken as reachable.
bool socketAnswers(const std::string& path, bool abstractName) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstractName ? 1 : 0;
    if (path.size() + offset >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

bool displayReachable() {
    if (envSet("QT_QPA_PLATFORM")) {
        return true;  // the user chose the platform
    }
    if (envSet("WAYLAND_DISPLAY")) {
        const std::string name = std::getenv("WAYLAND_DISPLAY");
        const std::string path = name.front() == '/' ? name
                                 : envSet("XDG_RUNTIME_DIR") ? std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name
                                                             : std::string();
        if (!path.empty() && socketAnswers(path, false)) {
            return true;
        }
    }
    if (envSet("DISPLAY")) {
        const std::string display = std::getenv("DISPLAY");
        const auto colon = display.rfind(':');
        const std::string host = colon == std::string::npos ? display : display.substr(0, colon);
        if (!host.empty() && host != "unix" && host.front() != '/') {
            return true;  // another host, or a forwarded display
        }
        if (colon != std::string::npos) {
            const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
            const std::string socket = "/tmp/.X11-unix/X" + number;
            if (socketAnswers(socket, false) || socketAnswers(socket, true)) {
                return true;
            }
        }
    }
    return false;
}

std::string ownFolder() {
    std::vector<char> buf(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
    if (n <= 0) {
        return {};
    }
    const std::string self(buf.data(), static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1);
}

// The window program: next to this one (the build tree), else in the installed
// private folder.
std::string windowProgram() {
    const std::string folder = ownFolder();
    for (const std::string& candidate :
         {folder + "quirebind-window", folder + QUIREBIND_WINDOW_FROM_BINDIR "/quirebind-window"}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int runWithoutDisplay(const std::string& commandLine) {
    // A directory merge runs one two-document merge after the other, each building
    // tables about as large as the last: memory they free stays with this
    // short-lived process for the next one, instead of going back to the system
    // and being faulted in again page by page.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest value allowed
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    return RunWithoutDisplay(commandLine, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string commandLine = commandLineText(argc, argv);
    // The usual answers of a command-line program; any other text is the merge's.
    if (commandLine == "--help" || commandLine == "-h") {
        std::cout << kHelp;
        return 0;
    }
    if (commandLine == "--version") {
        std::cout << "quirebind " << kVersionMajor << '.' << kVersionMinor << '.' << kVersionRevision << '\n';
        return 0;
    }
    const bool unattended = commandLine.find('|') != std::string::npos;
    const bool display = envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM");
    if (display && (!unattended || displayReachable())) {
        const std::string window = windowProgram();
        if (window.empty()) {
            std::cerr << "quirebind: the window program quirebind-window is not installed\n";
            return kExitNoWindowProgram;
        }
        ::execv(window.c_str(), argv);
        std::cerr << "quirebind: cannot start " << window << ": " << std::strerror(errno) << '\n';
        return kExitNoWindowProgram;
    }
    if (unattended) {
        if (TrimBlanks(commandLine.substr(0, commandLine.find('|'))).empty()) {
            // The save dialog that would ask for it cannot open.
            std::cerr << "quirebind: without a display the output must be named before the \"|\":\n"
                         "  quirebind \"/path/to/output.pdf|" << quirebind::merge::EscapeForLog(commandLine.substr(commandLine.find('|') + 1))
                      << "\"\n";
            return kExitNotMade;
        }
        return runWithoutDisplay(commandLine);
    }
    std::cerr << "quirebind: no display available. Start it on a desktop, or merge a directory without one:\n"
                 "  quirebind \"/path/to/output.pdf|/path/to/directory\"\n";
    return kExitNoDisplay;
}
