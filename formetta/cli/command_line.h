// The command lines of Formetta's runs from a shell (--output, --batch,
// --check, --help, --version). A command line whose first argument does not
// start with "--" is the window's own "FORM PATIENT" and is not read here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace formetta::cli {

// Exit statuses of the runs from a shell.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // not done (start-up, a prompt, a write)
inline constexpr int kExitUsage = 2;       // the command line is wrong
inline constexpr int kExitSomeFailed = 4;  // --batch: some patients were not filled
inline constexpr int kExitUnknown = 5;     // --check: some fields match no keyword

enum class Mode { Help, Version, Output, Batch, Check };

struct CommandLine {
    Mode mode = Mode::Help;
    std::string form;
    std::string patient;      // --output; --check --patient
    std::string output;       // --output OUT
    std::string patientList;  // --batch: --patients LIST ("-" for standard input)
    std::string outputDir;    // --batch: --output-dir DIR
    std::string merge;        // --batch: --merge ALL (empty when not asked)
};

struct ParsedCommandLine {
    CommandLine command;
    std::string error;  // not empty: wrong usage, and why
};

// True when the arguments (without the program name) ask for a run from a
// shell, that is, when the first one starts with "--".
bool isShellCommandLine(const std::vector<std::string>& args);

// Reads the arguments (without the program name). Options take their value
// as the next argument or after "=" (--output=OUT.pdf).
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string usageText();

}  // namespace formetta::cli
