// Formetta's runs from a shell: --output, --batch, --check, --help and
// --version. They go through the window's own start-up, databases, seek and
// fill pass (the same routines, with the same keyword values), with message
// boxes on standard error, and write what Save would print to the PDF
// printer: the document control's bytes of the filled document.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace formetta::cli {

// Runs the command line (the arguments without the program name, the first
// starting with "--") and returns the exit status. Makes the application
// object itself (no display needed).
int runFromShell(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace formetta::cli
