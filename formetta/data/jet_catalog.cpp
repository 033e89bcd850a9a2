#include "formetta/data/jet_catalog.h"

#include <cstdio>
#include <cstring>

#include "formetta/data/file_lookup.h"
#include "formetta/data/jet_page_walk.h"
#include "formetta/data/jet_row_decoder.h"

namespace formetta::data {
namespace {

// More index entries than any table can have (Access allows 32 indexes, and a
// few more entries for relationships).
constexpr unsigned kMaxIndexes = 256;

// The catalog's type of a table (user and system tables).
constexpr std::int64_t kTableObject = MDB_TABLE;

// Whether a table's property block (the catalog's LvProp value: "KKD" or
// "MR2", then chunks of a 4-byte length and a 2-byte type) parses: every
// chunk, and every record inside a chunk of names or of properties, has a
// length that moves on and stays inside what holds it. mdbtools' parser
// trusts these lengths (a zero one keeps it busy without end), so a block
// that breaks them marks a damaged file. Formetta itself uses no properties.
bool propertyBlockParses(const std::string& block) {
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    const std::size_t size = block.size();
    if (size == 0) return true;
    if (size < 4 || (std::memcmp(b, "KKD", 4) != 0 && std::memcmp(b, "MR2", 4) != 0)) {
        return false;
    }
    for (std::size_t pos = 4; pos < size;) {
        if (size - pos < 6) return false;
        const std::size_t chunk = jetGet32(b + pos);
        if (chunk < 6 || chunk > size - pos) return false;
        const unsigned type = jetGet16(b + pos + 4);
        const unsigned char* body = b + pos + 6;
        const std::size_t length = chunk - 6;
        if (type == 0x80) {
            // Names: a 2-byte length, then that many bytes.
            for (std::size_t at = 0; at < length;) {
                if (length - at < 2) return false;
                const std::size_t name = jetGet16(body + at);
                if (name > length - at - 2) return false;
                at += 2 + name;
            }
        } else if (type <= 2) {
            // Properties: a 4-byte head, the block's name, then records of a
            // 2-byte length, a type, a name number and a 2-byte value size.
            if (length < 6) return false;
            const std::size_t nameLength = jetGet16(body + 4);
            if (nameLength > length - 6) return false;
            for (std::size_t at = 6 + nameLength; at < length;) {
                if (length - at < 8) return false;
                const std::size_t record = jetGet16(body + at);
                const std::size_t value = jetGet16(body + at + 6);
                if (record < 8 || record > length - at || value > record - 8) return false;
                at += record;
            }
        }
        pos += chunk;
    }
    return true;
}

std::vector<JetIndexDef> usableIndexes(const MdbTableDef& table) {
    std::vector<JetIndexDef> indexes;
    if (table.indices == nullptr) return indexes;
    for (unsigned i = 0; i < table.indices->len; ++i) {
        const auto* idx = static_cast<const MdbIndex*>(g_ptr_array_index(table.indices, i));
        JetIndexDef def{idx->name, {}};
        bool usable = idx->num_keys > 0 && idx->num_keys <= MDB_MAX_IDX_COLS;
        for (unsigned k = 0; usable && k < idx->num_keys; ++k) {
            const int colNum = idx->key_col_num[k];
            if (colNum < 1 || static_cast<unsigned>(colNum) > table.num_cols) {
                usable = false;
                break;
            }
            def.columns.push_back(JetIndexColumn{static_cast<std::size_t>(colNum - 1),
                                                 idx->key_col_order[k] == MDB_DESC});
        }
        if (usable) indexes.push_back(std::move(def));
    }
    return indexes;
}

}  // namespace

DbStatus readJetTable(JetFile& file, MdbCatalogEntry& entry, std::string_view name,
                      MdbTableDef*& out, std::vector<JetIndexDef>* indexes) {
    out = nullptr;
    MdbTableDef* table = mdb_read_table(&entry);
    if (table == nullptr) {
        return file.damaged("the definition of table '" + std::string(name) + "'");
    }
    file.tables.push_back(table);
    if (!usageMapUsable(*table) || table->num_cols == 0 || table->num_cols > MDB_MAX_COLS ||
        mdb_read_columns(table) == nullptr || table->columns->len != table->num_cols) {
        file.release(table);
        return file.damaged("the columns of table '" + std::string(name) + "'");
    }
    if (indexes != nullptr) {
        // Access allows 32 indexes a table; a damaged count would have mdbtools
        // allocate and read that many.
        if (table->num_idxs > kMaxIndexes || table->num_real_idxs > kMaxIndexes) {
            file.release(table);
            return file.damaged("the indexes of table '" + std::string(name) + "'");
        }
        // mdb_read_indices fills table->indices; its result is not a success flag.
        if (table->num_idxs > 0) mdb_read_indices(table);
        *indexes = usableIndexes(*table);
    }
    out = table;
    return DbStatus::success();
}

DbStatus readJetCatalog(JetFile& file) {
    MdbCatalogEntry system{};
    system.mdb = file.mdb;
    system.object_type = MDB_TABLE;
    system.table_pg = 2;
    std::snprintf(system.object_name, sizeof system.object_name, "%s", "MSysObjects");
    MdbTableDef* table = nullptr;
    if (DbStatus st = readJetTable(file, system, "MSysObjects", table, nullptr); !st.ok()) {
        return file.damaged("the catalog");
    }
    // The columns read: the object's number (its definition page in the low
    // 24 bits), name and type, and a table's property block.
    const JetRowDecoder decoder(file, *table);
    auto place = [&](const char* name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < decoder.columnCount(); ++i) {
            if (equalNoCase(decoder.column(i).name, name)) return i;
        }
        return std::nullopt;
    };
    const auto id = place("Id");
    const auto name = place("Name");
    const auto type = place("Type");
    const auto properties = place("LvProp");
    if (!id || !name || !type) {
        file.release(table);
        return file.damaged("the catalog");
    }
    const std::vector<std::size_t> wanted{*id, *name, *type};
    std::vector<std::unique_ptr<MdbCatalogEntry>> entries;
    std::string failure;
    std::vector<Value> values;
    std::vector<Value> block;
    const DbStatus walked = JetPageWalk(file, *table).walk([&](const RowBytes& row) {
            if (!decoder.read(row, wanted, values)) {
                failure = "the catalog";
                return false;
            }
            const std::optional<std::int64_t> number = values[0].toInteger();
            if (!number || values[2].toInteger() != kTableObject || !values[1].isText()) {
                return true;
            }
            if (properties &&
                (!decoder.read(row, {*properties}, block) ||
                 (!block[0].isNull() && !propertyBlockParses(block[0].toText())))) {
                failure = "the properties of table '" + values[1].toText() + "'";
                return false;
            }
            auto entry = std::make_unique<MdbCatalogEntry>();
            *entry = MdbCatalogEntry{};
            entry->mdb = file.mdb;
            entry->object_type = MDB_TABLE;
            entry->table_pg = static_cast<unsigned long>(*number & 0x00FFFFFF);
            std::snprintf(entry->object_name, sizeof entry->object_name, "%s",
                          values[1].toText().c_str());
            entries.push_back(std::move(entry));
            return true;
        });
    file.release(table);
    if (!walked.ok()) return file.damaged("the catalog");
    if (!failure.empty()) return file.damaged(failure);
    file.catalog = std::move(entries);
    return DbStatus::success();
}

}  // namespace formetta::data
