#include "formetta/data/jet_file.h"

#include <algorithm>
#include <fstream>

#include "formetta/data/file_lookup.h"
#include "formetta/data/jet_block_stream.h"
#include "formetta/data/jet_catalog.h"
#include "formetta/data/jet_header.h"

namespace formetta::data {

void JetFile::close() {
    // The definitions point into the catalog's entries and the handle.
    for (MdbTableDef* t : tables) mdb_free_tabledef(t);
    tables.clear();
    catalog.clear();
    blocks = nullptr;
    if (mdb != nullptr) {
        mdb_close(mdb);
        mdb = nullptr;
    }
}

const unsigned char* JetFile::page(std::uint32_t number) const {
    const std::size_t size = pageSize();
    if (blocks != nullptr) {
        return blockBytes(*blocks, static_cast<std::uint64_t>(number) * size, size);
    }
    return buffer(number) ? mdb->pg_buf : nullptr;
}

bool JetFile::buffer(std::uint32_t number) const {
    mdb->cur_pg = 0;
    return mdb_read_pg(mdb, number) == static_cast<ssize_t>(pageSize());
}

MdbCatalogEntry* JetFile::findTable(std::string_view name) const {
    for (const auto& entry : catalog) {
        if (equalNoCase(entry->object_name, name)) return entry.get();
    }
    return nullptr;
}

void JetFile::release(MdbTableDef* table) {
    const auto it = std::find(tables.begin(), tables.end(), table);
    if (it != tables.end()) {
        mdb_free_tabledef(*it);
        tables.erase(it);
    }
}

DbStatus JetFile::damaged(std::string_view what) const {
    return DbStatus{kErrEngine, "The database file '" + path + "' could not be read (" +
                                    std::string(what) + "); it may be damaged or being written."};
}

DbStatus openJetFile(const std::string& path, const std::string& found, const OpenOptions& options,
                     std::shared_ptr<JetFile>& out) {
    const DbStatus unrecognized{kErrUnrecognizedFormat,
                                "Unrecognized database format '" + path + "'."};
    std::string head(kJetHeaderBytes, '\0');
    {
        std::ifstream in(found, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    const std::optional<JetHeader> header = readJetHeader(head);
    if (!header) return unrecognized;
    if (!jetPasswordMatches(*header, options.password)) {
        return DbStatus{kErrBadPassword, "Not a valid password."};
    }
    auto file = std::make_shared<JetFile>();
    file->path = path;
    file->mdb = mdb_open(found.c_str(), MDB_NOFLAGS);
    if (file->mdb == nullptr) return unrecognized;
    // mdbtools reads each page with a size check, a seek and a read of its
    // stream; the stream is replaced by one that reads the file in large
    // blocks, which is many times faster for a walk through a table.
    if (file->mdb->f != nullptr) {
        const BlockFile blocks = openBlockStream(found);
        if (blocks.stream != nullptr) {
            std::fclose(file->mdb->f->stream);
            file->mdb->f->stream = blocks.stream;
            file->blocks = blocks.blocks;
        }
    }
    if (DbStatus st = readJetCatalog(*file); !st.ok()) {
        file->close();
        return st;
    }
    out = std::move(file);
    return DbStatus::success();
}

}  // namespace formetta::data
