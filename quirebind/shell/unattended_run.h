// The directory merge ordered by the command line "OUTPUT|DIRECTORY" on a machine
// without a display: the main window's model with a view that has no widgets,
// the user's settings, and the error stream for message boxes, the outcome and
// (with the log setting on) the log lines.
#pragma once

#include <iosfwd>
#include <string>

namespace quirebind::shell {

// Runs the merge of the command line and returns the program's exit status. Every
// text for the error stream is written before this returns, and before the
// process ends by a signal that interrupted the merge (it is ended by that signal
// once the merge has removed its temporary files).
int RunWithoutDisplay(const std::string& commandLine, std::ostream& err);

}  // namespace quirebind::shell
