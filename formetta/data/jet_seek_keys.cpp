#include "formetta/data/jet_seek_keys.h"

#include <cstring>

#include "formetta/data/jet_row_decoder.h"

namespace formetta::data {
namespace {

// Whether a column holds whole numbers in fixed bytes (Byte, Integer, Long).
bool wholeNumberColumn(const MdbColumn& column) {
    switch (column.col_type) {
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_COMPLEX:
            return true;
        default:
            return false;
    }
}

const MdbColumn& columnOf(const MdbTableDef& table, std::size_t i) {
    return *static_cast<const MdbColumn*>(g_ptr_array_index(table.columns, static_cast<guint>(i)));
}

}  // namespace

std::optional<Value> seekKeyForColumn(const MdbColumn& column, const Value& key) {
    if (key.isNull()) return key;
    switch (column.col_type) {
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

bool seekFits(SeekComparison comparison, int order) {
    switch (comparison) {
        case SeekComparison::Equal: return order == 0;
        case SeekComparison::GreaterOrEqual: return order >= 0;
        case SeekComparison::Greater: return order > 0;
        case SeekComparison::LessOrEqual: return order <= 0;
        case SeekComparison::Less: return order < 0;
    }
    return false;
}

std::vector<WholeNumberKey> wholeNumberKeys(const JetFile& file, const MdbTableDef& table,
                                            const std::vector<std::size_t>& columns,
                                            const std::vector<Value>& probe) {
    std::vector<WholeNumberKey> keys;
    const int countSize = file.jet3() ? 1 : 2;
    for (std::size_t i = 0; i < probe.size() && i < columns.size(); ++i) {
        const MdbColumn& c = columnOf(table, columns[i]);
        if (!probe[i].isInteger() || !wholeNumberColumn(c) || !c.is_fixed || c.col_size <= 0) {
            return {};
        }
        keys.push_back(WholeNumberKey{c.col_num / 8, 1u << (c.col_num % 8),
                                      countSize + c.fixed_offset, c.col_size, c.col_type,
                                      *probe[i].toInteger()});
    }
    return keys;
}

bool keyBytesDiffer(const MdbTableDef& table, bool jet3, const unsigned char* pg, int start,
                    std::size_t size, const std::vector<WholeNumberKey>& keys) {
    const int end = start + static_cast<int>(size) - 1;
    const std::optional<int> found = fullRowNullMask(table, jet3, pg, start, size);
    if (!found) return false;
    const int mask = *found;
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

}  // namespace formetta::data
