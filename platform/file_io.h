// Small POSIX file helpers shared by the programs and the printer backend.
#pragma once

#include <cstddef>

namespace platform {

// Writes all size bytes to the descriptor, going on after short writes and
// interrupted calls; false when a write fails.
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace platform
