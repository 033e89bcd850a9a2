// Starting a program, waiting for it while the caller's window stays responsive,
// and asking it to close. The command line follows the desktop's old convention:
// one text whose first token names the program; a token with blanks is written in
// double quotes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What LaunchProgram hands to WaitForProgramEnd. On Linux a process's main
// thread has the process id as its thread id, so both ids are the same number.
struct ProcessRecord {
    long processId = -1;
    long threadId = -1;
};

// Splits a command line into its tokens: blanks separate tokens, a double quote
// starts or ends a quoted run (the quotes themselves are dropped), and a
// backslash is an ordinary character (paths on other systems use it).
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Starts the program named by the command line's first token (searched along
// PATH when it has no slash) with the caller's environment and current
// directory. `hidden` has no meaning for a Linux program and is accepted for the
// callers' sake. True when the process was created; `process` then names it.
bool LaunchProgram(const std::string& commandLine, ProcessRecord& process, bool hidden);

// The same with the arguments already separated: no text of a file name can
// ever be read as quoting or as a further argument.
bool LaunchProgram(std::vector<std::string> arguments, ProcessRecord& process, bool hidden);

// Waits until the started program ends. Between two looks at the process it runs
// `letPendingEventsRun` (so the caller's window keeps working) and reads
// `cancelRequest`; when that is raised, the program is asked to close
// (CloseThreadWindows) and the wait ends. Sleeps `pollInterval` between looks so
// that an open reader does not cost a whole processor.
void WaitForProgramEnd(ProcessRecord& process, const bool& cancelRequest,
                       const std::function<void()>& letPendingEventsRun,
                       std::chrono::milliseconds pollInterval = std::chrono::milliseconds(10));

// Asks the program whose main thread has this id to close its windows and end
// (SIGTERM: the polite request a desktop program handles like a closed window).
void CloseThreadWindows(long threadId);

}  // namespace platform
