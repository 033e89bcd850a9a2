// A read-only stdio stream over a file that reads it in blocks of 256 KiB and
// serves smaller reads from them (mdbtools reads one page at a time, each with
// a size check, a seek and a read).
#pragma once

#include <cstdio>
#include <string>

namespace formetta::data {

// The stream, or null when the file cannot be opened. Its size is the file's
// size at this moment; fclose releases it.
FILE* openBlockStream(const std::string& path);

}  // namespace formetta::data
