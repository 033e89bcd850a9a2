#include "formetta/data/jet_row_decoder.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "formetta/data/jet_values.h"

namespace formetta::data {
namespace {

// Access keeps dates from the year 100 to 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958466.0;

// The head of a long value: its length in the low bits; the top bit says the
// bytes follow in the row, the next one that they are one whole row
// elsewhere; neither, that they are a chain of rows, each starting with the
// pointer to the next (row number, then the page in 3 bytes; page 0 ends it).
constexpr std::uint32_t kInline = 0x80000000u;
constexpr std::uint32_t kOneRow = 0x40000000u;
constexpr std::size_t kHead = 12;

RowRef pointerAt(const unsigned char* p) {
    return RowRef{static_cast<std::uint32_t>(p[1] | (p[2] << 8) | (p[3] << 16)), p[0]};
}

// The bytes of a row of a long-value page; false when it is not there.
bool longValueRow(const JetFile& file, RowRef at, const unsigned char*& bytes, std::size_t& size) {
    if (at.page == 0) return false;
    const unsigned char* pg = file.page(at.page);
    if (pg == nullptr || pg[0] != MDB_PAGE_DATA) return false;
    int start = 0;
    if (!jetSlotBytes(file, pg, at.row, start, size)) return false;
    bytes = pg + start;
    return true;
}

}  // namespace

std::optional<std::string> readJetLongValue(const JetFile& file, const unsigned char* field,
                                            std::size_t size) {
    if (size < kHead) return std::string();
    // The bytes are taken as the pages hold them (the row's rest, the whole
    // row, the rows of the chain); the length in the head is not relied on.
    const std::uint32_t word = jetGet32(field);
    if ((word & kInline) != 0) {
        return std::string(reinterpret_cast<const char*>(field + kHead), size - kHead);
    }
    RowRef at = pointerAt(field + 4);
    const unsigned char* bytes = nullptr;
    std::size_t rowSize = 0;
    if ((word & kOneRow) != 0) {
        if (!longValueRow(file, at, bytes, rowSize)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes), rowSize);
    }
    if ((word & 0xFF000000u) != 0) return std::nullopt;  // flags of no known kind
    // A chain that comes back to a row it has passed is damage: it would never end.
    std::string out;
    std::unordered_set<std::uint64_t> seen;
    do {
        if (!seen.insert((static_cast<std::uint64_t>(at.page) << 16) | at.row).second) {
            return std::nullopt;
        }
        if (!longValueRow(file, at, bytes, rowSize) || rowSize < 4) return std::nullopt;
        out.append(reinterpret_cast<const char*>(bytes + 4), rowSize - 4);
        at = pointerAt(bytes);
    } while (at.page != 0);
    return out;
}

std::optional<int> fullRowNullMask(const MdbTableDef& table, bool jet3, const unsigned char* pg,
                                   int start, std::size_t size) {
    const int end = start + static_cast<int>(size) - 1;
    const unsigned rowCols = jet3 ? pg[start] : jetGet16(pg + start);
    if (rowCols != table.num_cols) return std::nullopt;
    const int maskSize = static_cast<int>((rowCols + 7) / 8);
    if (table.num_var_cols > 0) {
        const int at = jet3 ? end - maskSize : end - maskSize - 1;
        if (at <= start) return std::nullopt;
        const unsigned rowVarCols = jet3 ? pg[at] : jetGet16(pg + at);
        if (rowVarCols != table.num_var_cols) return std::nullopt;
    }
    return end - maskSize + 1;
}

bool JetRowDecoder::fixedField(const unsigned char* pg, int start, std::size_t size,
                               std::size_t col, MdbField& f) const {
    const MdbColumn& c = column(col);
    if (!c.is_fixed || c.col_type == MDB_BOOL || c.col_size <= 0) return false;
    const bool jet3 = file_.jet3();
    const std::optional<int> mask = fullRowNullMask(table_, jet3, pg, start, size);
    if (!mask) return false;
    const int countSize = jet3 ? 1 : 2;
    const int end = start + static_cast<int>(size) - 1;
    const int maskAt = *mask + c.col_num / 8;
    if (maskAt <= start || maskAt > end) return false;
    const int valueAt = start + countSize + c.fixed_offset;
    if (valueAt + c.col_size > end + 1) return false;
    f.is_null = (pg[maskAt] & (1 << (c.col_num % 8))) != 0 ? 0 : 1;
    f.start = valueAt;
    f.siz = c.col_size;
    f.is_fixed = 1;
    f.colnum = static_cast<int>(col);
    return true;
}

bool JetRowDecoder::read(const RowBytes& row, const std::vector<std::size_t>& which,
                         std::vector<Value>& out) const {
    out.clear();
    MdbHandle* mdb = file_.mdb;
    // mdbtools reads the row from the handle's buffer.
    if (!row.buffered && !file_.buffer(row.at.page)) return false;
    const unsigned char* pg = mdb->pg_buf;
    bool cracked = false;
    for (const std::size_t col : which) {
        MdbField f{};
        if (!fixedField(pg, row.start, row.size, col, f)) {
            if (!cracked) {
                fields_.assign(std::max<std::size_t>(table_.num_cols, 1), MdbField{});
                if (mdb_crack_row(const_cast<MdbTableDef*>(&table_), row.start, row.size,
                                  fields_.data()) < 0) {
                    return false;
                }
                cracked = true;
            }
            f = fields_[col];
        }
        std::optional<Value> v = decode(col, f);
        if (!v) return false;
        out.push_back(std::move(*v));
        // A memo's pages replace the buffered one; the rest of the row is on this page.
        if (mdb->cur_pg != row.at.page && !file_.buffer(row.at.page)) return false;
    }
    return true;
}

std::optional<Value> JetRowDecoder::decode(std::size_t col, const MdbField& f) const {
    MdbHandle* mdb = file_.mdb;
    const MdbColumn& c = column(col);
    if (c.col_type == MDB_BOOL) return Value::integer(f.is_null ? 0 : -1);
    if (f.is_null) return Value::null();
    const int pageSize = static_cast<int>(file_.pageSize());
    if (f.start < 0 || f.siz < 0 || f.start + f.siz > pageSize) return Value::null();
    const unsigned char* p = mdb->pg_buf + f.start;
    const auto size = static_cast<std::size_t>(f.siz);
    auto fixed = [&](std::size_t need) { return size >= need; };
    switch (c.col_type) {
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
            char* s = mdb_numeric_to_string(mdb, f.start, c.col_scale, c.col_prec);
            if (s == nullptr) return Value::null();
            const double v = std::strtod(s, nullptr);
            g_free(s);
            return Value::real(v);
        }
        case MDB_BINARY:
            return Value::blob(std::string(reinterpret_cast<const char*>(p), size));
        case MDB_OLE: {
            std::optional<std::string> bytes = readJetLongValue(file_, p, size);
            if (!bytes) return std::nullopt;
            return Value::blob(std::move(*bytes));
        }
        case MDB_MEMO: {
            // The text of the memo's bytes, converted as a Text column's.
            std::optional<std::string> bytes = readJetLongValue(file_, p, size);
            if (!bytes) return std::nullopt;
            if (bytes->empty()) return Value::text("");
            char* s = mdb_col_to_string(mdb, bytes->data(), 0, MDB_TEXT,
                                        static_cast<gint32>(bytes->size()));
            std::string text = s != nullptr ? std::string(s) : std::string();
            g_free(s);
            return Value::text(std::move(text));
        }
        case MDB_TEXT:
        case MDB_REPID:
        default: {
            if (size == 0) return Value::text("");
            char* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, c.col_type, f.siz);
            std::string text = s != nullptr ? std::string(s) : std::string();
            g_free(s);
            return Value::text(std::move(text));
        }
    }
}

}  // namespace formetta::data
