// The program that the desktop opens a kind of file with: the default
// application of the file's media type in the desktop's association files
// (mimeapps.list, then the installed .desktop files' own MimeType lists), and the
// program that the chosen .desktop file's Exec line starts. Read directly from
// the files, without starting a helper program, so that looking the reader up
// at start-up costs next to nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folders the association lookup reads, as the XDG base directory variables
// give them (defaults filled in by fromProcess()).
struct XdgEnvironment {
    std::string configHome;                    // $XDG_CONFIG_HOME or ~/.config
    std::vector<std::string> configDirs;       // $XDG_CONFIG_DIRS or /etc/xdg
    std::string dataHome;                      // $XDG_DATA_HOME or ~/.local/share
    std::vector<std::string> dataDirs;         // $XDG_DATA_DIRS or /usr/local/share:/usr/share
    std::vector<std::string> currentDesktops;  // $XDG_CURRENT_DESKTOP, lower case
    std::vector<std::string> path;             // $PATH

    static XdgEnvironment fromProcess();
};

// "pdf" -> "application/pdf" (case ignored); empty for an extension we do not know.
std::string mediaTypeForExtension(std::string_view extension);

// Full path of the .desktop file of the default application for the media type,
// or empty when none is installed.
std::string findDefaultDesktopFile(const std::string& mediaType, const XdgEnvironment& env);

// Full path of the program that the .desktop file's Exec line starts (its first
// token, looked up along PATH when it has no slash), or empty when there is no
// such executable file.
std::string desktopFileProgram(const std::string& desktopFile, const XdgEnvironment& env);

// The full path of the program the desktop opens files with this extension
// (without dot) with, or empty when there is none.
std::string FindAssociatedProgram(std::string_view extension);

}  // namespace platform
