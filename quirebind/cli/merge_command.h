// quirebind-merge FIRST OUTPUT | FIRST SECOND OUTPUT: the main window's merge run
// from a shell, with the display of the output switched off.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quirebind::cli {

inline constexpr int kExitWritten = 0;
inline constexpr int kExitNotWritten = 1;
inline constexpr int kExitUsage = 2;
// The output was written from the first document alone: the second was refused.
inline constexpr int kExitFirstAlone = 3;

inline constexpr const char* kUsage =
    "usage: quirebind-merge [--compat] FIRST.pdf [SECOND.pdf] OUTPUT.pdf   (merges the inputs into OUTPUT; --help "
    "shows this)";

// What --help prints after the usage line.
inline constexpr const char* kHelp =
    "--compat  read the inputs that the standard reader refuses with the compatibility reader\n"
    "          (cross-reference streams, object streams, damaged tables, ...; the same as the\n"
    "          window's Options > Accept all PDF files (compatibility reader)).\n"
    "Exit status: 0 both documents merged (or the one document rewritten), 1 no output written,\n"
    "2 wrong usage, 3 the second document was refused and the output was written from the first\n"
    "document alone (the reason is on stderr).\n"
    "--version prints the version. No settings are read: the window's settings do not apply.\n"
    "The output is written to a new file next to OUTPUT and put in its place when complete.";

// Runs the command on its arguments (without the program name). The status
// labels go to `out`; message boxes, log lines and the reasons of refusals to
// `err`. Returns the exit status.
int RunMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quirebind::cli
