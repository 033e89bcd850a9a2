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

inline constexpr const char* kUsage =
    "usage: quirebind-merge FIRST.pdf [SECOND.pdf] OUTPUT.pdf   (merges the inputs into OUTPUT; --help shows this)";

// Runs the command on its arguments (without the program name). The status
// labels go to `out`; message boxes, log lines and the reasons of refusals to
// `err`. Returns the exit status.
int RunMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quirebind::cli
