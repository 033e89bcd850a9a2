// Finding the clinic's files by name without regard to letter case: the data
// folder may hold "ZEP.MDB" or "zep.mdb", and both name the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formetta::data {

// Names of files, columns and connection keys compare without regard to ASCII
// letter case.
bool equalNoCase(std::string_view a, std::string_view b);

// The path of the entry named `name` in `folder` (a file or a folder), the name
// matched without regard to ASCII letter case; an exact match wins over other
// spellings, and among several other spellings the first in byte order wins.
// nullopt when there is none or the folder cannot be read. `folder` may end
// with "/" or not; an empty folder means the current one.
std::optional<std::string> findEntryNoCase(const std::string& folder, std::string_view name);

// Same for a whole path: only its last component is matched without regard to case.
std::optional<std::string> resolvePathNoCase(const std::string& path);

}  // namespace formetta::data
