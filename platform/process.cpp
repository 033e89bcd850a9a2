#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// How long a program that was asked to close gets to end before the wait gives
// up on it; reaping it in that time keeps a finished reader from lingering as a
// zombie process.
constexpr auto kCloseGrace = std::chrono::milliseconds(3000);

// True when the process has ended (and was reaped) or no longer exists.
bool processHasEnded(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r == 0) {
            return false;
        }
        if (errno != EINTR) {
            return true;  // ECHILD: not ours or already reaped
        }
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inToken = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inToken) {
                tokens.push_back(current);
                current.clear();
                inToken = false;
            }
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken) {
        tokens.push_back(current);
    }
    return tokens;
}

bool LaunchProgram(const std::string& commandLine, ProcessRecord& process, bool hidden) {
    return LaunchProgram(splitCommandLine(commandLine), process, hidden);
}

bool LaunchProgram(std::vector<std::string> args, ProcessRecord& process, bool /*hidden*/) {
    if (args.empty() || args.front().empty()) {
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        return false;
    }
    process.processId = pid;
    process.threadId = pid;
    return true;
}

void WaitForProgramEnd(ProcessRecord& process, const bool& cancelRequest,
                       const std::function<void()>& letPendingEventsRun,
                       std::chrono::milliseconds pollInterval) {
    if (process.processId <= 0) {
        return;
    }
    const auto pid = static_cast<pid_t>(process.processId);
    if (processHasEnded(pid)) {
        process = ProcessRecord{};
        return;
    }
    for (;;) {
        if (letPendingEventsRun) {
            letPendingEventsRun();
        }
        if (cancelRequest) {
            CloseThreadWindows(process.threadId);
            const auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
            while (!processHasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
                if (letPendingEventsRun) {
                    letPendingEventsRun();
                }
                std::this_thread::sleep_for(pollInterval);
            }
            break;
        }
        if (processHasEnded(pid)) {
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    process = ProcessRecord{};
}

void CloseThreadWindows(long threadId) {
    if (threadId > 0) {
        kill(static_cast<pid_t>(threadId), SIGTERM);
    }
}

}  // namespace platform
