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

// The group whose members share the clinic's data folder and may read the
// installation's settings (/etc/quillora/zep.conf).
inline constexpr std::string_view kStaffGroup = "quillora";

// The current user and a group: whether the group exists, whether this
// program runs with it, and whether the group database lists the user in it.
// A user added to the group is listed at once but runs with the group only
// after logging in again.
struct GroupMembership {
    bool groupExists = false;
    bool inProcess = false;
    bool listed = false;
};
GroupMembership currentGroupMembership(std::string_view group);

// 0 when the folder can be opened and listed, else the errno value.
int folderOpenError(const std::string& folder);

// Why a path could not be read, in words that follow the path in a message:
// "was not found", "cannot be read: permission denied (you are not in the
// group quillora)", ... `errnoValue` is what opening it gave; `membership`
// is that of kStaffGroup, which tells a user who is not (yet) in the group.
std::string accessProblemText(int errnoValue, const GroupMembership& membership);

}  // namespace formetta::startup
