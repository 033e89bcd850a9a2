// File and folder tests of start-up, with failures carried as the program's
// error numbers (52 for a folder on a share that cannot be reached, 75 for a
// refused access, 76 for a missing parent folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formetta/startup/error_report.h"

namespace formetta::startup {

// The error number for an errno value met while reaching a path.
int errorNumberForErrno(int errnoValue);

// True when a file or folder of that name exists.
Result<bool> pathExists(const std::string& path);
// True when a file (not a folder) of that name exists.
Result<bool> fileExists(const std::string& path);
// The path of the file `name` in `folder`, its name matched without regard to
// ASCII letter case (an exact match wins); nullopt when there is none or the
// folder does not exist.
Result<std::optional<std::string>> findFileNoCase(const std::string& folder,
                                                  std::string_view name);
// Creates one folder (its parent must exist) with kSharedFolderMode, in the
// group of the folder above.
Status makeFolder(const std::string& path);

}  // namespace formetta::startup
