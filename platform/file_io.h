// Small POSIX file helpers shared by the programs and the printer backend.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes all size bytes to the descriptor, going on after short writes and
// interrupted calls; false when a write fails.
bool writeAll(int fd, const char* data, std::size_t size);

// Appends what is left of the descriptor's file to `out`, going on after
// interrupted calls; false (errno set) when a read fails, with what was read
// before the failure appended.
bool readAll(int fd, std::string& out);

}  // namespace platform
