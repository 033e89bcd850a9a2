// Small file and path routines of the merge runs: deleting and cutting files,
// temporary names, splitting paths. Every routine catches its own errors and
// reports them through its result; none throws.
//
// Paths use "/" as separator. Directory paths returned here end with "/".
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace quirebind::merge {

// Deletes the file of exactly this name (read-only or not; a link itself, not
// what it points to); when it cannot be deleted, empties it as EmptyFile does.
// Errors on the way are ignored.
void DeleteFileForced(const std::string& path);

// Cuts the existing regular file of this name to length 0; never through a link
// (false then, as for a missing file or one that is not regular).
bool EmptyFile(const std::string& path);

// True when the file exists and can be opened for reading.
bool FileCanBeOpened(const std::string& path);

// Cuts or extends the regular file open as `fd` (for writing) to exactly `length`
// bytes (0 to 2^31 - 1). Through the descriptor, never by name: the name may
// meanwhile stand for another file. With `after` given, it receives the file's
// status once it has that length (so that a caller needs no fstat of its own).
bool SetFileLength(int fd, int64_t length, struct stat* after = nullptr);

// name = everything after the last "/", directory = everything before it
// (empty when the "/" is the first character); without "/" the whole path is the
// name and the directory is empty.
void SplitPath(const std::string& path, std::string& name, std::string& directory);

// The same with the last "." anywhere in the path.
void SplitExtension(const std::string& path, std::string& base, std::string& extension);

// The system's temporary directory ($TMPDIR, else /tmp) as a full path ending
// with "/", or the empty string.
std::string GetSystemTempDir();

// The path made full and canonical (symbolic links and "." / ".." resolved);
// a trailing "/" of the argument is kept. Paths shorter than 3 characters and
// relative paths are returned unchanged, as are paths that do not exist.
std::string GetLongFullPathName(const std::string& path);

// A unique file name in `directory` (empty = the system's temporary directory)
// that starts with the first three characters of `prefix` ("PAT" when empty) and
// ends with `extension` (empty = ".TMP"). No file of that name exists when the
// name is returned. The empty string when no name could be made.
std::string MakeTempFileName(const std::string& directory, const std::string& prefix,
                             const std::string& extension);

// A new folder of this user alone (mode 0700, made with mkdtemp) inside `parent`,
// for the intermediate files of one merge: no other local user can read them,
// nor put or replace a file in it. Its path ending with "/", or the empty string
// (then `reason` says why).
std::string MakePrivateTempDir(const std::string& parent, std::string& reason);

// Names for the intermediate files of one merge in its private folder (made by
// MakePrivateTempDir): the folder's canonical path (as GetLongFullPathName gives
// it), the first three characters of the prefix ("PAT" when empty), six random
// letters or digits and ".TMP", each name different from every other this object
// gave. No file is created or looked up: nobody else can put a file in that
// folder, so a name needs no reservation; its file is created exclusively when it
// is written (O_CREAT | O_EXCL), which would fail, not replace, should it exist.
class PrivateTempNames {
public:
    // Resolves the folder's path once (empty when the folder is empty).
    explicit PrivateTempNames(const std::string& privateDir);
    // A new name; the empty string when the folder was empty.
    std::string next(const std::string& prefix);

private:
    std::string directory_;
    std::uint64_t state_;
    std::unordered_set<std::string> given_;
};

// Deletes the files in a folder made by MakePrivateTempDir and the folder itself.
// True when the folder is gone.
bool RemovePrivateTempDir(const std::string& directory);

// The text with every control character (below 32, and 127) and every backslash
// written as an escape ("\n", "\r", "\t", "\\", "\x1b"), so that a file name
// can never begin a new log line or forge a line of its own.
std::string EscapeForLog(const std::string& text);

}  // namespace quirebind::merge
