// Writing the filled documents: each file is written to a new temporary file
// beside it (created exclusively, never through a link, mode 0600) and
// renamed over the name only when it is complete, so a reader sees the old
// file or the new one, never half of one. An existing file under the name
// must be the user's own regular file; it keeps its mode (and its group where
// the user may keep it). Folders are held by descriptor while a run writes
// into them.
#pragma once

#include <string>
#include <string_view>

namespace formetta::cli {

// A folder opened for writing files into it; closes on destruction.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the folder `path`; with `create`, a missing last folder is made
    // (mode 0700). "" or the reason it failed.
    std::string open(const std::string& path, bool create);
    // Writes `bytes` as the file `name` of the folder (a plain name, no "/").
    // "" or the reason it failed; on failure an old file stays as it was.
    // `durable`: the file is on disk before its name is; without it, call
    // sync() before the files are reported written (a batch syncs once at
    // its end instead of once a file).
    std::string write(const std::string& name, std::string_view bytes, bool durable = true);
    // Puts everything written into the folder's file system on disk.
    std::string sync();
    // Reads the file `name` of the folder, which must be the user's own
    // regular file (not a link). "" or the reason it failed.
    std::string read(const std::string& name, std::string& bytes) const;
    // True when the file `name` of the folder is the file at `path`.
    bool isSameFile(const std::string& name, const std::string& path) const;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The folder part and the name part of a path ("." for a bare name).
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Writes `bytes` as the file `path` as above. "" or the reason.
std::string writeOutputFile(const std::string& path, std::string_view bytes);

}  // namespace formetta::cli
