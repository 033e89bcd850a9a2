// Access (Jet) adapter of the database engine, over mdbtools' library.
//
// mdbtools keeps one page buffer per open file; every operation here reads the
// page it needs before it looks at it, so several views of one file share a
// handle safely on the one thread. Rows are found by walking the table's data
// pages (mdb_read_next_dpg) and cracking each row (mdb_crack_row), which checks
// that every field lies inside its row; the values are decoded here, so that a
// null and an empty text stay apart.
#include "formetta/data/jet_engine.h"

#include <mdbtools.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "formetta/data/file_lookup.h"
#include "formetta/data/jet_block_stream.h"
#include "formetta/data/jet_header.h"
#include "formetta/data/jet_values.h"

namespace formetta::data {
namespace {

// More index entries than any table can have (Access allows 32 indexes, and a
// few more entries for relationships).
constexpr unsigned kMaxIndexes = 256;

// Access keeps dates from the year 100 to 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958466.0;

DbStatus error(int number, std::string description) {
    return DbStatus{number, std::move(description)};
}

// Little-endian numbers of a page.
inline unsigned get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

DbStatus objectInvalid() { return error(kErrObjectInvalid, "Object invalid or no longer set."); }
DbStatus noCurrentRecord() { return error(kErrNoCurrentRecord, "No current record."); }

// ---------------------------------------------------------------------------
// The open file.

// The handle and the table definitions read through it, which are released
// before the handle they point into.
struct JetFile {
    MdbHandle* mdb = nullptr;
    // The blocks behind the handle's stream (null if mdbtools reads the file
    // itself); they go with the handle.
    BlockStream* blocks = nullptr;
    std::string path;
    std::vector<MdbTableDef*> tables;

    JetFile() = default;
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;
    ~JetFile() { close(); }
    void close() {
        for (MdbTableDef* t : tables) mdb_free_tabledef(t);
        tables.clear();
        blocks = nullptr;
        if (mdb != nullptr) {
            mdb_close(mdb);
            mdb = nullptr;
        }
    }
    // The bytes of a whole page, or null past the end of the file. Read from
    // the blocks without a copy where there are blocks (valid until the file
    // is read again), else into the handle's buffer.
    const unsigned char* page(std::uint32_t number) const {
        const auto size = static_cast<std::size_t>(mdb->fmt->pg_size);
        if (blocks != nullptr) {
            return blockBytes(*blocks, static_cast<std::uint64_t>(number) * size, size);
        }
        // Read whatever the handle believes its buffer holds (a memo's read
        // leaves its page number behind with another page in the buffer).
        mdb->cur_pg = 0;
        return mdb_read_pg(mdb, number) == static_cast<ssize_t>(size) ? mdb->pg_buf : nullptr;
    }
    void release(MdbTableDef* table) {
        const auto it = std::find(tables.begin(), tables.end(), table);
        if (it != tables.end()) {
            mdb_free_tabledef(*it);
            tables.erase(it);
        }
    }
    DbStatus damaged(std::string_view what) const {
        return error(kErrEngine, "The database file '" + path + "' could not be read (" +
                                     std::string(what) + "); it may be damaged or being written.");
    }
};

// mdbtools walks a table's data pages through its usage map and does not
// check the map's size: an empty or cut map (a damaged file) would be read
// past its end. A map is usable with its type byte and at least one entry.
bool usageMapUsable(const MdbTableDef& table) {
    return table.usage_map != nullptr && table.map_sz >= 5 &&
           (table.usage_map[0] == 0 || table.usage_map[0] == 1);
}

// The catalog (table MSysObjects, whose definition is always on page 2) is
// read by mdbtools through the same walk; its map is checked first.
bool catalogReadable(MdbHandle* mdb) {
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = 2;
    std::strcpy(entry.object_name, "MSysObjects");
    MdbTableDef* table = mdb_read_table(&entry);
    if (table == nullptr) return false;
    const bool usable = usageMapUsable(*table);
    mdb_free_tabledef(table);
    return usable;
}

// The pages a table's usage map lists, in ascending order, as mdbtools'
// walk finds them: a map of type 0 holds a first page number and a bitmap of
// the pages from there; one of type 1 holds the numbers of map pages, each a
// bitmap (after 4 bytes) of the next (page size - 4) * 8 pages, where page
// number 0 means that stretch has no pages. Page 0 (the file's header) is
// never listed. False when a map page is missing from the file (cut short while written).
bool listMapPages(const JetFile& file, const MdbTableDef& table, std::vector<std::uint32_t>& out) {
    out.clear();
    const unsigned char* map = table.usage_map;
    const auto mapSize = static_cast<std::size_t>(table.map_sz);
    auto addBits = [&](const unsigned char* bits, std::size_t bytes, std::uint64_t first) {
        for (std::size_t i = 0; i < bytes; ++i) {
            unsigned b = bits[i];
            while (b != 0) {
                const int bit = __builtin_ctz(b);
                b &= b - 1;
                const std::uint64_t page = first + i * 8 + static_cast<std::uint64_t>(bit);
                if (page > 0xFFFFFFFFu) return false;
                if (page != 0) out.push_back(static_cast<std::uint32_t>(page));
            }
        }
        return true;
    };
    if (map[0] == 0) {
        (void)addBits(map + 5, mapSize - 5, get32(map + 1));
        return true;
    }
    const auto pageSize = static_cast<std::size_t>(file.mdb->fmt->pg_size);
    const std::uint64_t perMapPage = (pageSize - 4) * 8;
    for (std::size_t m = 0; m < (mapSize - 1) / 4; ++m) {
        const std::uint32_t mapPage = get32(map + 1 + m * 4);
        if (mapPage == 0) continue;
        const unsigned char* bits = file.page(mapPage);
        if (bits == nullptr) return false;
        if (!addBits(bits + 4, pageSize - 4, m * perMapPage)) break;
    }
    return true;
}

struct RowRef {
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    friend bool operator==(const RowRef&, const RowRef&) = default;
};

struct IndexColumn {
    std::size_t column = 0;  // place in the table's columns
    bool descending = false;
};

struct IndexDef {
    std::string name;
    std::vector<IndexColumn> columns;
};

// The most rows a page of this size can list (each needs 2 bytes of offset table).
std::size_t maxRowsOnPage(const MdbHandle& mdb) {
    return static_cast<std::size_t>(mdb.fmt->pg_size) / 2;
}

class JetTableView final : public TableView {
public:
    JetTableView(std::shared_ptr<JetFile> file, MdbTableDef* table, std::vector<IndexDef> indexes)
        : file_(std::move(file)), table_(table), indexes_(std::move(indexes)) {
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
            columns_.emplace_back(col->name);
        }
    }
    ~JetTableView() override { freeTable(); }
    JetTableView(const JetTableView&) = delete;
    JetTableView& operator=(const JetTableView&) = delete;

    DbStatus setLockEdits(bool) override { return valid() ? DbStatus::success() : objectInvalid(); }

    DbStatus setIndex(std::string_view indexName) override {
        if (!valid()) return objectInvalid();
        const auto it = std::find_if(indexes_.begin(), indexes_.end(), [&](const IndexDef& d) {
            return equalNoCase(d.name, indexName);
        });
        if (it == indexes_.end()) {
            return error(kErrIndexNotFound,
                         "'" + std::string(indexName) + "' isn't an index in this table.");
        }
        index_ = &*it;
        noMatch_ = false;
        order_.clear();
        loaded_ = false;
        clearPosition();
        return DbStatus::success();
    }

    std::string currentIndex() const override { return index_ != nullptr ? index_->name : ""; }

    DbStatus seek(SeekComparison comparison, const std::vector<Value>& key) override {
        if (!valid()) return objectInvalid();
        if (index_ == nullptr) {
            return error(kErrNoCurrentIndex, "Operation invalid without a current index.");
        }
        if (key.empty() || key.size() > index_->columns.size()) {
            return error(kErrBadArgument, "Invalid procedure call or argument");
        }
        std::vector<Value> probe;
        for (std::size_t i = 0; i < key.size(); ++i) {
            std::optional<Value> v = keyForColumn(key[i], index_->columns[i].column);
            if (!v) {
                // A key that the column's type cannot hold matches no row.
                noMatch_ = true;
                clearPosition();
                return DbStatus::success();
            }
            probe.push_back(std::move(*v));
        }
        const bool backward =
            comparison == SeekComparison::LessOrEqual || comparison == SeekComparison::Less;
        // Rows with the same whole key are in file order, so for "=" on every
        // column of the index the first matching row is the answer.
        const bool firstMatchWins = comparison == SeekComparison::Equal &&
                                    probe.size() == index_->columns.size();
        // "=" on whole-number columns: the key bytes of each row are compared
        // as they lie on the page, and a row whose key differs is passed over
        // without building its values.
        std::vector<WholeNumberKey> wanted;
        if (comparison == SeekComparison::Equal && probe.size() == index_->columns.size()) {
            for (std::size_t i = 0; i < probe.size(); ++i) {
                const std::size_t col = index_->columns[i].column;
                const MdbColumn* c = column(col);
                if (!probe[i].isInteger() || !wholeNumberColumn(col) || !c->is_fixed ||
                    c->col_size <= 0) {
                    wanted.clear();
                    break;
                }
                const int countSize = file_->mdb->f->jet_version == MDB_VER_JET3 ? 1 : 2;
                wanted.push_back(WholeNumberKey{c->col_num / 8, 1u << (c->col_num % 8),
                                                countSize + c->fixed_offset, c->col_size,
                                                c->col_type, *probe[i].toInteger()});
            }
        }
        const bool jet3 = file_->mdb->f->jet_version == MDB_VER_JET3;
        auto differs = [&](const unsigned char* pg, int start, std::size_t size) {
            return !wanted.empty() && keyBytesDiffer(pg, start, size, jet3, wanted);
        };
        std::optional<Entry> best;
        DbStatus st = scan(true, differs, [&](const Entry& e) {
            const int c = compareKeys(e.keys, probe, probe.size());
            bool fits = false;
            switch (comparison) {
                case SeekComparison::Equal: fits = c == 0; break;
                case SeekComparison::GreaterOrEqual: fits = c >= 0; break;
                case SeekComparison::Greater: fits = c > 0; break;
                case SeekComparison::LessOrEqual: fits = c <= 0; break;
                case SeekComparison::Less: fits = c < 0; break;
            }
            if (!fits) return true;
            if (!best) {
                best = e;
                return !firstMatchWins;
            }
            const int order = compareEntries(e, *best);
            if ((order < 0) != backward && order != 0) best = e;
            return true;
        });
        if (!st.ok()) return st;
        if (!best) {
            noMatch_ = true;
            clearPosition();
            return DbStatus::success();
        }
        noMatch_ = false;
        return loadRow(best->ref, kNoRow, noCurrentRecord());
    }

    bool noMatch() const override { return noMatch_; }

    DbStatus bookmark(std::string& out) const override {
        if (!valid()) return objectInvalid();
        if (!current_) return noCurrentRecord();
        out = std::to_string(current_->page) + ":" + std::to_string(current_->row);
        return DbStatus::success();
    }

    DbStatus setBookmark(std::string_view bookmark) override {
        if (!valid()) return objectInvalid();
        const DbStatus bad = error(kErrBadBookmark, "Not a valid bookmark.");
        const auto colon = bookmark.find(':');
        if (colon == std::string_view::npos) return bad;
        std::uint32_t page = 0;
        std::uint16_t row = 0;
        const auto a = bookmark.substr(0, colon);
        const auto b = bookmark.substr(colon + 1);
        const auto [pa, ea] = std::from_chars(a.data(), a.data() + a.size(), page);
        const auto [pb, eb] = std::from_chars(b.data(), b.data() + b.size(), row);
        if (a.empty() || b.empty() || ea != std::errc() || eb != std::errc() ||
            pa != a.data() + a.size() || pb != b.data() + b.size()) {
            return bad;
        }
        return loadRow(RowRef{page, row}, kNoRow, bad);
    }

    DbStatus moveFirst() override {
        if (!valid()) return objectInvalid();
        if (index_ == nullptr) {
            // File order: the first live row; the walk's snapshot is taken
            // when moveNext needs it.
            order_.clear();
            loaded_ = false;
            std::optional<RowRef> first;
            if (DbStatus st = scan(false, [&](const Entry& e) {
                    first = e.ref;
                    return false;
                });
                !st.ok()) {
                return st;
            }
            if (!first) {
                clearPosition();
                return DbStatus::success();
            }
            return loadRow(*first, kNoRow, noCurrentRecord());
        }
        // A fresh snapshot, so rows written meanwhile show up.
        if (DbStatus st = loadOrder(); !st.ok()) return st;
        if (order_.empty()) {
            clearPosition();
            return DbStatus::success();
        }
        return loadRow(order_[0], 0, noCurrentRecord());
    }

    DbStatus moveNext() override {
        if (!valid()) return objectInvalid();
        if (!current_) return noCurrentRecord();
        if (DbStatus st = locateCurrent(); !st.ok()) return st;
        const std::size_t next = position_ + 1;
        if (next >= order_.size()) {
            clearPosition();
            return DbStatus::success();
        }
        return loadRow(order_[next], next, error(kErrNoCurrentRecord, "Record is deleted."));
    }

    bool eof() const override { return !valid() || !current_; }

    FieldRead field(std::string_view name) const override {
        if (!valid()) return {Value(), objectInvalid()};
        const auto it = std::find_if(columns_.begin(), columns_.end(),
                                     [&](const std::string& c) { return equalNoCase(c, name); });
        if (it == columns_.end()) {
            return {Value(), error(kErrFieldNotFound, "Item not found in this collection.")};
        }
        if (!current_ || row_.empty()) return {Value(), noCurrentRecord()};
        return {row_[static_cast<std::size_t>(it - columns_.begin())], DbStatus::success()};
    }

    void close() override {
        open_ = false;
        order_.clear();
        loaded_ = false;
        clearPosition();
        freeTable();
    }

    bool isOpen() const override { return valid(); }

private:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // A row found by a scan: where it is, its place in the file's row order and
    // the values of the current index's columns.
    struct Entry {
        RowRef ref;
        std::size_t sequence = 0;
        std::vector<Value> keys;
    };

    bool valid() const {
        return open_ && table_ != nullptr && file_ && file_->mdb != nullptr &&
               std::find(file_->tables.begin(), file_->tables.end(), table_) != file_->tables.end();
    }

    void freeTable() {
        // Closing the file has already released the definition.
        if (table_ != nullptr && file_) file_->release(table_);
        table_ = nullptr;
    }

    MdbColumn* column(std::size_t i) const {
        return static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, static_cast<guint>(i)));
    }

    // The key value as the column holds it: numbers for numeric columns, text
    // for the others; nullopt when a numeric column is asked for non-numeric text.
    std::optional<Value> keyForColumn(const Value& key, std::size_t col) const {
        if (key.isNull()) return key;
        switch (column(col)->col_type) {
            case MDB_BOOL:
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_COMPLEX:
                if (auto n = key.toInteger()) return Value::integer(*n);
                if (auto d = key.toNumber()) return Value::real(*d);
                return std::nullopt;
            case MDB_MONEY:
            case MDB_FLOAT:
            case MDB_DOUBLE:
            case MDB_NUMERIC:
                if (auto d = key.toNumber()) return Value::real(*d);
                return std::nullopt;
            case MDB_BINARY:
            case MDB_OLE:
                return key;
            default:
                return Value::text(key.toText());
        }
    }

    // Compares the first n key values in the current index's order (directions applied).
    int compareKeys(const std::vector<Value>& a, const std::vector<Value>& b, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            int c = compareJetValues(a[i], b[i]);
            if (index_->columns[i].descending) c = -c;
            if (c != 0) return c;
        }
        return 0;
    }

    int compareEntries(const Entry& a, const Entry& b) const {
        if (index_ != nullptr) {
            if (int c = compareKeys(a.keys, b.keys, index_->columns.size()); c != 0) return c;
        }
        return a.sequence < b.sequence ? -1 : (a.sequence > b.sequence ? 1 : 0);
    }

    // Flags of a row's entry in a data page's offset table.
    static constexpr int kDeletedRow = 0x8000;
    // The row was moved to another page; its slot holds a pointer to it
    // (row number, then the page in 3 bytes).
    static constexpr int kMovedRow = 0x4000;
    // How many moves in a row a pointer may lead through.
    static constexpr int kMaxMoves = 8;

    // The slot `row` of the page `pg`: its flags and bytes; false when the
    // page's offset table or the slot is damaged or the page has no such row.
    bool slotOnPage(const unsigned char* pg, std::uint16_t row, int& start, std::size_t& size,
                    int& flags) const {
        MdbHandle* mdb = file_->mdb;
        const int pageSize = static_cast<int>(mdb->fmt->pg_size);
        const int rco = mdb->fmt->row_count_offset;
        const auto rows = static_cast<int>(get16(pg + rco));
        if (static_cast<std::size_t>(rows) > maxRowsOnPage(*mdb) ||
            rco + 2 + 2 * rows > pageSize || row >= rows) {
            return false;
        }
        const auto raw = static_cast<int>(get16(pg + rco + 2 + row * 2));
        flags = raw & (kDeletedRow | kMovedRow);
        if ((flags & kDeletedRow) != 0) return true;  // its bytes do not matter
        // The end of a row is the start of the one before it (or the page end).
        const int end =
            row == 0 ? pageSize : static_cast<int>(get16(pg + rco + row * 2) & 0x1FFFu);
        start = raw & 0x1FFF;
        if (start < rco + 2 + 2 * rows || end > pageSize || end <= start) return false;
        size = static_cast<std::size_t>(end - start);
        return (flags & kMovedRow) == 0 || size >= 4;
    }

    // Reads a data page of this table into the handle's buffer.
    bool readDataPage(std::uint32_t page) const {
        MdbHandle* mdb = file_->mdb;
        return page != 0 && mdb_read_pg(mdb, page) == mdb->fmt->pg_size &&
               mdb->pg_buf[0] == MDB_PAGE_DATA &&
               get32(mdb->pg_buf + 4) == table_->entry->table_pg;
    }

    // Reads a data page of this table into the handle's buffer, whatever the
    // handle believes the buffer holds (a memo's read leaves its page number
    // behind with the data page still in the buffer).
    bool bufferDataPage(std::uint32_t page) const {
        file_->mdb->cur_pg = 0;
        return readDataPage(page);
    }

    // Where the pointer of a moved row (at start of the page pg) leads.
    static RowRef movedTo(const unsigned char* pg, int start) {
        const unsigned char* p = pg + start;
        return RowRef{static_cast<std::uint32_t>(p[1] | (p[2] << 8) | (p[3] << 16)), p[0]};
    }

    // Follows a moved row's pointer (the slot at start of page pg) to the
    // row's bytes, which are then in the handle's buffer; `at` is where they
    // are and `targetFlags` the flags of that slot. False for a broken pointer.
    bool followMoved(const unsigned char* pg, int start, RowRef& at, int& rowStart,
                     std::size_t& rowSize, int& targetFlags) const {
        at = movedTo(pg, start);
        const unsigned char* buffer = file_->mdb->pg_buf;
        for (int hop = 0; hop < kMaxMoves; ++hop) {
            if (!bufferDataPage(at.page) ||
                !slotOnPage(buffer, at.row, rowStart, rowSize, targetFlags) ||
                (targetFlags & kDeletedRow) != 0) {
                return false;
            }
            if ((targetFlags & kMovedRow) == 0) return true;
            at = movedTo(buffer, rowStart);
        }
        return false;
    }

    // Reads the page of a row into the handle's buffer and finds the row's
    // bytes (following a move; `dataPage` is the page that holds them); false
    // when the page is no data page of this table or the row is not a live row.
    bool findRow(RowRef ref, int& start, std::size_t& size, std::uint32_t& dataPage) const {
        int flags = 0;
        const unsigned char* buffer = file_->mdb->pg_buf;
        if (!bufferDataPage(ref.page) || !slotOnPage(buffer, ref.row, start, size, flags) ||
            (flags & kDeletedRow) != 0) {
            return false;
        }
        dataPage = ref.page;
        if ((flags & kMovedRow) == 0) return true;
        RowRef at;
        if (!followMoved(buffer, start, at, start, size, flags)) return false;
        dataPage = at.page;
        return true;
    }

    // Cracks the row at start/size of the buffered page into fields.
    bool crack(int start, std::size_t size, std::vector<MdbField>& fields) const {
        fields.assign(std::max<std::size_t>(table_->num_cols, 1), MdbField{});
        return mdb_crack_row(table_, start, size, fields.data()) >= 0;
    }

    // A fixed-size column's field of a row (of the page pg) that has every
    // column of the table (the common case), found without cracking the whole
    // row; false for any other row or column (the caller cracks the row then).
    bool fixedField(const unsigned char* pg, int start, std::size_t size, std::size_t col,
                    MdbField& f) const {
        const MdbColumn* c = column(col);
        if (!c->is_fixed || c->col_type == MDB_BOOL || c->col_size <= 0) return false;
        const bool jet3 = file_->mdb->f->jet_version == MDB_VER_JET3;
        const int countSize = jet3 ? 1 : 2;
        const int end = start + static_cast<int>(size) - 1;
        const unsigned rowCols = jet3 ? pg[start] : (pg[start] | (pg[start + 1] << 8));
        if (rowCols != table_->num_cols) return false;
        const int maskSize = static_cast<int>((rowCols + 7) / 8);
        if (table_->num_var_cols > 0) {
            const int at = jet3 ? end - maskSize : end - maskSize - 1;
            if (at <= start) return false;
            const unsigned rowVarCols = jet3 ? pg[at] : (pg[at] | (pg[at + 1] << 8));
            if (rowVarCols != table_->num_var_cols) return false;
        }
        const int maskAt = end - maskSize + 1 + c->col_num / 8;
        if (maskAt <= start || maskAt > end) return false;
        const int valueAt = start + countSize + c->fixed_offset;
        if (valueAt + c->col_size > end + 1) return false;
        f.is_null = (pg[maskAt] & (1 << (c->col_num % 8))) != 0 ? 0 : 1;
        f.start = valueAt;
        f.siz = c->col_size;
        f.is_fixed = 1;
        f.colnum = static_cast<int>(col);
        return true;
    }

    // Whether a column holds whole numbers in fixed bytes (Byte, Integer, Long).
    bool wholeNumberColumn(std::size_t col) const {
        switch (column(col)->col_type) {
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_COMPLEX:
                return true;
            default:
                return false;
        }
    }

    // A whole-number key of a seek: where its column lies in a row with every
    // column, and the number wanted.
    struct WholeNumberKey {
        int maskByte = 0;  // of the row's null mask
        unsigned maskBit = 0;
        int valueAt = 0;  // from the row's start
        int size = 0;
        int type = 0;
        std::int64_t wanted = 0;
    };

    // Whether the row at start/size of page pg holds other numbers than the
    // keys want, told from its bytes as fixedField and decode would read them
    // (a null or short field equals no number). False, so that the row is
    // cracked and compared as usual, when the row has not every column of
    // the table or the bytes are not where a full row keeps them.
    bool keyBytesDiffer(const unsigned char* pg, int start, std::size_t size, bool jet3,
                        const std::vector<WholeNumberKey>& keys) const {
        const int end = start + static_cast<int>(size) - 1;
        const unsigned rowCols = jet3 ? pg[start] : get16(pg + start);
        if (rowCols != table_->num_cols) return false;
        const int maskSize = static_cast<int>((rowCols + 7) / 8);
        if (table_->num_var_cols > 0) {
            const int at = jet3 ? end - maskSize : end - maskSize - 1;
            if (at <= start) return false;
            const unsigned rowVarCols = jet3 ? pg[at] : get16(pg + at);
            if (rowVarCols != table_->num_var_cols) return false;
        }
        const int mask = end - maskSize + 1;
        for (const WholeNumberKey& k : keys) {
            if (mask + k.maskByte <= start || mask + k.maskByte > end) return false;
            if (start + k.valueAt + k.size > end + 1) return false;
        }
        for (const WholeNumberKey& k : keys) {
            if ((pg[mask + k.maskByte] & k.maskBit) == 0) return true;  // null
            const unsigned char* p = pg + start + k.valueAt;
            std::int64_t v = 0;
            switch (k.type) {
                case MDB_BYTE:
                    if (k.size < 1) return true;
                    v = p[0];
                    break;
                case MDB_INT: {
                    if (k.size < 2) return true;
                    std::int16_t n = 0;
                    std::memcpy(&n, p, 2);
                    v = n;
                    break;
                }
                default: {  // Long and the complex column's number
                    if (k.size < 4) return true;
                    std::int32_t n = 0;
                    std::memcpy(&n, p, 4);
                    v = n;
                    break;
                }
            }
            if (v != k.wanted) return true;
        }
        return false;
    }

    // The value of one cracked field of the buffered page.
    Value decode(std::size_t col, const MdbField& f) const {
        MdbHandle* mdb = file_->mdb;
        MdbColumn* c = column(col);
        if (c->col_type == MDB_BOOL) return Value::integer(f.is_null ? 0 : -1);
        if (f.is_null) return Value::null();
        const int pageSize = static_cast<int>(mdb->fmt->pg_size);
        if (f.start < 0 || f.siz < 0 || f.start + f.siz > pageSize) return Value::null();
        const unsigned char* p = mdb->pg_buf + f.start;
        auto fixed = [&](int need) { return f.siz >= need; };
        switch (c->col_type) {
            case MDB_BYTE:
                return fixed(1) ? Value::integer(p[0]) : Value::null();
            case MDB_INT: {
                if (!fixed(2)) return Value::null();
                std::int16_t v = 0;
                std::memcpy(&v, p, 2);
                return Value::integer(v);
            }
            case MDB_LONGINT:
            case MDB_COMPLEX: {
                if (!fixed(4)) return Value::null();
                std::int32_t v = 0;
                std::memcpy(&v, p, 4);
                return Value::integer(v);
            }
            case MDB_MONEY: {
                if (!fixed(8)) return Value::null();
                std::int64_t v = 0;
                std::memcpy(&v, p, 8);
                return Value::real(static_cast<double>(v) / 10000.0);
            }
            case MDB_FLOAT: {
                if (!fixed(4)) return Value::null();
                float v = 0;
                std::memcpy(&v, p, 4);
                return Value::real(static_cast<double>(v));
            }
            case MDB_DOUBLE: {
                if (!fixed(8)) return Value::null();
                double v = 0;
                std::memcpy(&v, p, 8);
                return Value::real(v);
            }
            case MDB_DATETIME: {
                if (!fixed(8)) return Value::null();
                double v = 0;
                std::memcpy(&v, p, 8);
                if (!std::isfinite(v) || v < kFirstDate || v >= kLastDate) return Value::real(v);
                return Value::text(jetDateText(v));
            }
            case MDB_NUMERIC: {
                if (!fixed(17)) return Value::null();
                char* s = mdb_numeric_to_string(mdb, f.start, c->col_scale, c->col_prec);
                if (s == nullptr) return Value::null();
                const double v = std::strtod(s, nullptr);
                g_free(s);
                return Value::real(v);
            }
            case MDB_BINARY:
                return Value::blob(std::string(reinterpret_cast<const char*>(p),
                                               static_cast<std::size_t>(f.siz)));
            case MDB_OLE: {
                c->cur_value_start = f.start;
                c->cur_value_len = f.siz;
                std::size_t size = 0;
                void* data = f.siz >= MDB_MEMO_OVERHEAD ? mdb_ole_read_full(mdb, c, &size) : nullptr;
                std::string bytes = data != nullptr ? std::string(static_cast<char*>(data), size)
                                                    : std::string();
                g_free(data);
                return Value::blob(std::move(bytes));
            }
            case MDB_TEXT:
            case MDB_MEMO:
            case MDB_REPID:
            default: {
                if (f.siz == 0) return Value::text("");
                if (c->col_type == MDB_MEMO && f.siz < MDB_MEMO_OVERHEAD) return Value::text("");
                char* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, c->col_type, f.siz);
                std::string text = s != nullptr ? std::string(s) : std::string();
                g_free(s);
                return Value::text(std::move(text));
            }
        }
    }

    // Walks the live rows of the table in the file's order while `visit`
    // returns true; with `keys`, each entry carries the current index's
    // column values.
    template <class Visit>
    DbStatus scan(bool keys, Visit&& visit) {
        return scan(keys, [](const unsigned char*, int, std::size_t) { return false; },
                    std::forward<Visit>(visit));
    }

    // The walk, where `passOver(page, start, size)` may tell from a row's
    // bytes that the visit has no use for it: such a row is counted in the
    // file's order but neither decoded nor visited.
    //
    // The pages are read where the file's blocks hold them; only a row that
    // is decoded is copied into the handle's buffer (with its page), which is
    // what mdbtools' row functions read.
    template <class PassOver, class Visit>
    DbStatus scan(bool keys, PassOver&& passOver, Visit&& visit) {
        MdbHandle* mdb = file_->mdb;
        std::vector<MdbField> fields;
        std::size_t sequence = 0;
        Entry e;
        // Moved rows are read through their pointer, where they were first
        // written; a moved row's new place is then passed over when the walk
        // reaches it (`reached`), and a pointer to a row the walk has already
        // read in its new place is passed over instead.
        std::unordered_set<std::uint64_t> reached;
        auto key = [](RowRef r) { return (static_cast<std::uint64_t>(r.page) << 16) | r.row; };
        // The data pages come from the table's usage map, each once, in order.
        std::vector<std::uint32_t> pages;
        if (!listMapPages(*file_, *table_, pages)) {
            return file_->damaged("the page map of table '" + std::string(table_->name) + "'");
        }
        const std::uint32_t owner = static_cast<std::uint32_t>(table_->entry->table_pg);
        const int rco = mdb->fmt->row_count_offset;
        const int pageSize = static_cast<int>(mdb->fmt->pg_size);
        for (std::size_t n = 0; n < pages.size(); ++n) {
            const std::uint32_t page = pages[n];
            // A page the map lists but the file cannot give (cut short while
            // being written) is an error, not the end.
            const unsigned char* pg = file_->page(page);
            if (pg == nullptr) return damagedPage(page);
            // The map may list pages that are no longer this table's data.
            if (pg[0] != MDB_PAGE_DATA || get32(pg + 4) != owner) continue;
            const auto rows = static_cast<int>(get16(pg + rco));
            // The rows lie between the offset table and the end of the page,
            // each ending where the one before it starts.
            const int firstByte = rco + 2 + 2 * rows;
            if (firstByte > pageSize) return damagedPage(page);
            int end = pageSize;
            for (int r = 0; r < rows; ++r) {
                const auto raw = static_cast<int>(get16(pg + rco + 2 + 2 * r));
                const int flags = raw & (kDeletedRow | kMovedRow);
                int start = raw & 0x1FFF;
                const int rowEnd = end;
                end = start;
                if ((flags & kDeletedRow) != 0) continue;
                if (start < firstByte || rowEnd <= start || rowEnd > pageSize ||
                    ((flags & kMovedRow) != 0 && rowEnd - start < 4)) {
                    return damagedPage(page);
                }
                auto size = static_cast<std::size_t>(rowEnd - start);
                const RowRef here{page, static_cast<std::uint16_t>(r)};
                // The page that holds the row's bytes.
                const unsigned char* rowPage = pg;
                bool moved = false;
                if ((flags & kMovedRow) != 0) {
                    RowRef at;
                    int targetFlags = 0;
                    if (!followMoved(pg, start, at, start, size, targetFlags)) {
                        return file_->damaged("the moved row " + std::to_string(r) + " of page " +
                                              std::to_string(page));
                    }
                    const bool readBefore =
                        std::binary_search(pages.begin(), pages.begin() + static_cast<long>(n) + 1,
                                           at.page) &&
                        (at.page != page || at.row < here.row);
                    const bool twice = !reached.insert(key(at)).second;
                    if (twice || readBefore) {
                        if ((pg = file_->page(page)) == nullptr) return damagedPage(page);
                        continue;
                    }
                    // The row's bytes are in the handle's buffer now.
                    rowPage = mdb->pg_buf;
                    moved = true;
                } else if (!reached.empty() && reached.count(key(here)) != 0) {
                    continue;
                }
                // One entry for the whole walk: its key vector keeps its room.
                e.ref = here;
                e.sequence = sequence++;
                if (passOver(rowPage, start, size)) {
                    if (moved && (pg = file_->page(page)) == nullptr) return damagedPage(page);
                    continue;
                }
                e.keys.clear();
                if (keys && index_ != nullptr) {
                    if (!moved) {
                        if (!bufferDataPage(page)) return damagedPage(page);
                        rowPage = mdb->pg_buf;
                    }
                    bool cracked = false;
                    for (const IndexColumn& ic : index_->columns) {
                        MdbField f{};
                        if (!fixedField(rowPage, start, size, ic.column, f)) {
                            if (!cracked && !crack(start, size, fields)) {
                                return file_->damaged("row " + std::to_string(r) + " of page " +
                                                      std::to_string(page));
                            }
                            cracked = true;
                            f = fields[ic.column];
                        }
                        e.keys.push_back(decode(ic.column, f));
                    }
                }
                // Following a move or reading a memo has read the file: the
                // walk's page is fetched again.
                if ((moved || (keys && index_ != nullptr)) && (pg = file_->page(page)) == nullptr) {
                    return damagedPage(page);
                }
                if (!visit(static_cast<const Entry&>(e))) return DbStatus::success();
            }
        }
        return DbStatus::success();
    }

    DbStatus damagedPage(std::uint32_t page) const {
        return file_->damaged("page " + std::to_string(page));
    }

    void clearPosition() {
        current_.reset();
        position_ = kNoRow;
        row_.clear();
    }

    // The snapshot of rows in index order (file order without an index).
    DbStatus loadOrder() {
        std::vector<Entry> entries;
        if (DbStatus st = scan(true, [&](const Entry& e) {
                entries.push_back(e);
                return true;
            });
            !st.ok()) {
            return st;
        }
        if (index_ != nullptr) {
            std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
                return compareKeys(a.keys, b.keys, index_->columns.size()) < 0;
            });
        }
        order_.clear();
        order_.reserve(entries.size());
        for (const Entry& e : entries) order_.push_back(e.ref);
        loaded_ = true;
        position_ = kNoRow;
        return DbStatus::success();
    }

    DbStatus locateCurrent() {
        if (loaded_ && position_ < order_.size() && order_[position_] == *current_) {
            return DbStatus::success();
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!loaded_ || attempt == 1) {
                if (DbStatus st = loadOrder(); !st.ok()) return st;
            }
            const auto it = std::find(order_.begin(), order_.end(), *current_);
            if (it != order_.end()) {
                position_ = static_cast<std::size_t>(it - order_.begin());
                return DbStatus::success();
            }
        }
        clearPosition();
        return error(kErrNoCurrentRecord, "Record is deleted.");
    }

    // Makes the row current and reads all its values.
    DbStatus loadRow(RowRef ref, std::size_t position, DbStatus missing) {
        clearPosition();
        int start = 0;
        std::size_t size = 0;
        std::uint32_t dataPage = 0;
        if (!findRow(ref, start, size, dataPage)) return missing;
        std::vector<MdbField> fields;
        if (!crack(start, size, fields)) {
            return file_->damaged("row " + std::to_string(ref.row) + " of page " +
                                  std::to_string(ref.page));
        }
        std::vector<Value> row;
        row.reserve(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            row.push_back(decode(i, fields[i]));
            // A memo's pages replace the buffered one; the rest of the row is on this page.
            if (file_->mdb->cur_pg != dataPage &&
                mdb_read_pg(file_->mdb, dataPage) != file_->mdb->fmt->pg_size) {
                return file_->damaged("page " + std::to_string(dataPage));
            }
        }
        row_ = std::move(row);
        current_ = ref;
        position_ = position;
        return DbStatus::success();
    }

    std::shared_ptr<JetFile> file_;
    MdbTableDef* table_ = nullptr;
    std::vector<IndexDef> indexes_;
    std::vector<std::string> columns_;
    const IndexDef* index_ = nullptr;
    std::vector<RowRef> order_;
    bool loaded_ = false;
    std::optional<RowRef> current_;
    std::size_t position_ = kNoRow;
    std::vector<Value> row_;
    bool noMatch_ = false;
    bool open_ = true;
};

class JetDatabase final : public Database {
public:
    explicit JetDatabase(std::shared_ptr<JetFile> file) : file_(std::move(file)) {}

    DbStatus openTable(std::string_view tableName, TableViewMode,
                       std::shared_ptr<TableView>& out) override {
        if (!isOpen()) return objectInvalid();
        MdbHandle* mdb = file_->mdb;
        MdbCatalogEntry* entry = nullptr;
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (e->object_type == MDB_TABLE && equalNoCase(e->object_name, tableName)) {
                entry = e;
                break;
            }
        }
        if (entry == nullptr) {
            return error(kErrTableNotFound,
                         "The Microsoft Jet database engine cannot find the input table or query '" +
                             std::string(tableName) + "'.");
        }
        MdbTableDef* table = mdb_read_table(entry);
        if (table == nullptr) return file_->damaged("the definition of table '" +
                                                    std::string(tableName) + "'");
        file_->tables.push_back(table);
        if (!usageMapUsable(*table) || table->num_cols == 0 || table->num_cols > MDB_MAX_COLS ||
            mdb_read_columns(table) == nullptr || table->columns->len != table->num_cols) {
            file_->release(table);
            return file_->damaged("the columns of table '" + std::string(tableName) + "'");
        }
        std::vector<IndexDef> indexes;
        // Access allows 32 indexes a table; a damaged count would have mdbtools
        // allocate and read that many.
        if (table->num_idxs > kMaxIndexes || table->num_real_idxs > kMaxIndexes) {
            file_->release(table);
            return file_->damaged("the indexes of table '" + std::string(tableName) + "'");
        }
        // mdb_read_indices fills table->indices; its result is not a success flag.
        if (table->num_idxs > 0) mdb_read_indices(table);
        if (table->indices != nullptr) {
            for (unsigned i = 0; i < table->indices->len; ++i) {
                auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
                IndexDef def{idx->name, {}};
                bool usable = idx->num_keys > 0 && idx->num_keys <= MDB_MAX_IDX_COLS;
                for (unsigned k = 0; usable && k < idx->num_keys; ++k) {
                    const int colNum = idx->key_col_num[k];
                    if (colNum < 1 || static_cast<unsigned>(colNum) > table->num_cols) {
                        usable = false;
                        break;
                    }
                    def.columns.push_back(IndexColumn{static_cast<std::size_t>(colNum - 1),
                                                      idx->key_col_order[k] == MDB_DESC});
                }
                if (usable) indexes.push_back(std::move(def));
            }
        }
        auto view = std::make_shared<JetTableView>(file_, table, std::move(indexes));
        // File order until an index is set.
        if (DbStatus st = view->moveFirst(); !st.ok()) return st;
        out = std::move(view);
        return DbStatus::success();
    }

    void close() override { file_->close(); }
    bool isOpen() const override { return file_->mdb != nullptr; }

private:
    std::shared_ptr<JetFile> file_;
};

class JetWorkspace final : public Workspace {
public:
    DbStatus openDatabase(const std::string& path, const OpenOptions& options,
                          std::shared_ptr<Database>& out) override {
        if (!open_) return objectInvalid();
        const auto found = resolvePathNoCase(path);
        if (!found) return error(kErrFileNotFound, "Could not find file '" + path + "'.");
        const DbStatus unrecognized =
            error(kErrUnrecognizedFormat, "Unrecognized database format '" + path + "'.");
        std::string head(kJetHeaderBytes, '\0');
        {
            std::ifstream in(*found, std::ios::binary);
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            head.resize(static_cast<std::size_t>(in.gcount()));
        }
        const std::optional<JetHeader> header = readJetHeader(head);
        if (!header) return unrecognized;
        if (!jetPasswordMatches(*header, options.password)) {
            return error(kErrBadPassword, "Not a valid password.");
        }
        auto file = std::make_shared<JetFile>();
        file->path = path;
        file->mdb = mdb_open(found->c_str(), MDB_NOFLAGS);
        // mdbtools reads each page with a size check, a seek and a read of its
        // stream; the stream is replaced by one that reads the file in large
        // blocks, which is many times faster for a walk through a table.
        if (file->mdb != nullptr && file->mdb->f != nullptr) {
            const BlockFile blocks = openBlockStream(*found);
            if (blocks.stream != nullptr) {
                std::fclose(file->mdb->f->stream);
                file->mdb->f->stream = blocks.stream;
                file->blocks = blocks.blocks;
            }
        }
        if (file->mdb == nullptr) return unrecognized;
        if (!catalogReadable(file->mdb) || mdb_read_catalog(file->mdb, MDB_TABLE) == nullptr) {
            file->close();
            return unrecognized;
        }
        files_.push_back(file);
        out = std::make_shared<JetDatabase>(file);
        return DbStatus::success();
    }

    void close() override {
        for (auto& weak : files_) {
            if (auto file = weak.lock()) file->close();
        }
        files_.clear();
        open_ = false;
    }

    bool isOpen() const override { return open_; }

private:
    std::vector<std::weak_ptr<JetFile>> files_;
    bool open_ = true;
};

class JetEngine final : public Engine {
public:
    std::shared_ptr<Workspace> workspace(int index) override {
        auto& ws = workspaces_[index];
        if (!ws || !ws->isOpen()) ws = std::make_shared<JetWorkspace>();
        return ws;
    }

private:
    std::unordered_map<int, std::shared_ptr<JetWorkspace>> workspaces_;
};

}  // namespace

std::unique_ptr<Engine> makeJetEngine() { return std::make_unique<JetEngine>(); }

}  // namespace formetta::data
