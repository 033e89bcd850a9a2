// An open Access (Jet) file: mdbtools' handle (reading through a block
// stream), the file's pages, its tables as the catalog lists them, and the
// table definitions read through the handle.
//
// mdbtools keeps one page buffer per open file; every operation of this
// adapter reads the page it needs before it looks at it, so several views of
// one file share a handle safely on the one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formetta/data/db_engine.h"

// glib first: mdbtools' header includes it inside extern "C", which its C++
// parts do not allow.
#include <glib.h>
#include <mdbtools.h>

namespace formetta::data {

class BlockStream;

// Little-endian numbers of a page.
inline unsigned jetGet16(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }
inline std::uint32_t jetGet32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}


struct JetFile {
    MdbHandle* mdb = nullptr;
    // The blocks behind the handle's stream (null if mdbtools reads the file
    // itself); they go with the handle.
    BlockStream* blocks = nullptr;
    std::string path;
    // The tables the catalog lists (user and system tables). The definitions
    // read from them point into these entries.
    std::vector<std::unique_ptr<MdbCatalogEntry>> catalog;
    std::vector<MdbTableDef*> tables;

    JetFile() = default;
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;
    ~JetFile() { close(); }

    void close();
    bool isOpen() const { return mdb != nullptr; }
    bool jet3() const { return mdb->f->jet_version == MDB_VER_JET3; }
    std::size_t pageSize() const { return static_cast<std::size_t>(mdb->fmt->pg_size); }

    // The bytes of a whole page, or null past the end of the file. Read from
    // the blocks without a copy where there are blocks (valid until the file
    // is read again), else into the handle's buffer.
    const unsigned char* page(std::uint32_t number) const;

    // Reads a page into the handle's buffer (which mdbtools' row functions
    // read), whatever the handle believes the buffer holds: a memo's read
    // leaves its page number behind with another page in the buffer.
    bool buffer(std::uint32_t number) const;

    // The catalog's entry of a table (letter case does not matter), or null.
    MdbCatalogEntry* findTable(std::string_view name) const;

    // Releases a table definition read through the handle.
    void release(MdbTableDef* table);

    // The error of a part of the file that does not parse.
    DbStatus damaged(std::string_view what) const;
};

// Opens the Access file at `found` (`path` as the caller named it, for the
// messages): checks the header and the password, opens mdbtools' handle over
// a block stream and reads the catalog.
DbStatus openJetFile(const std::string& path, const std::string& found, const OpenOptions& options,
                     std::shared_ptr<JetFile>& out);

}  // namespace formetta::data
