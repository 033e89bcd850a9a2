// A read-only stdio stream over a file that reads it in blocks of 64 KiB and
// serves smaller reads from them (mdbtools reads one page at a time, each with
// a size check, a seek and a read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace formetta::data {

class BlockStream;

struct BlockFile {
    FILE* stream = nullptr;
    // The blocks behind the stream, for reads without a copy; released with it.
    BlockStream* blocks = nullptr;
};

// The stream (null when the file cannot be opened) and its blocks. Its size is
// the file's size at this moment; fclose releases both.
BlockFile openBlockStream(const std::string& path);

// The `size` bytes at `offset`, read through the stream's blocks: a pointer
// into a block buffer that stays valid until the stream reads again (through
// this call or the stream); null when the bytes are not all in the file (as it
// was when opened) or would cross the end of a block. Pages of 2 or 4 KiB at
// their own offsets never do.
const unsigned char* blockBytes(BlockStream& blocks, std::uint64_t offset, std::size_t size);

}  // namespace formetta::data
