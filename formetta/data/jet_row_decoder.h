// The values of a row of an Access (Jet) table. mdbtools cracks the row into
// fields (checking that every field lies inside its row); the values are
// decoded here, so that a null and an empty text stay apart, and long values
// (Memo, OLE Object) are gathered from their pages here as well, with every
// page and pointer checked.
//
// Values: integers (Byte, Integer, Long Integer; Yes/No as -1 or 0), reals
// (Single, Double, Currency, Decimal), text (Text, Memo, replication IDs),
// bytes (Binary, OLE Object) and dates as text ("YYYY-MM-DD", " HH:MM" when
// there is a time of day, ":SS" when that has seconds).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formetta/data/jet_page_walk.h"

namespace formetta::data {

// The bytes of a long value (Memo or OLE Object) whose field is the `size`
// bytes at `field`: a 12-byte head (length and flags, then where its pages
// are), followed by the bytes themselves when they are kept in the row.
// Nullopt when the head or the pages it leads to do not parse (a pointer to a
// page or row that is not there, a chain that loops).
std::optional<std::string> readJetLongValue(const JetFile& file, const unsigned char* field,
                                            std::size_t size);

// Where the null mask of the row at start/size of page pg begins, when the row
// has every column of the table (the common case, whose fixed-size values lie
// where the table's definition puts them); nullopt for any other row.
std::optional<int> fullRowNullMask(const MdbTableDef& table, bool jet3, const unsigned char* pg,
                                   int start, std::size_t size);

class JetRowDecoder {
public:
    JetRowDecoder(const JetFile& file, const MdbTableDef& table) : file_(file), table_(table) {}

    std::size_t columnCount() const { return table_.num_cols; }
    const MdbColumn& column(std::size_t i) const {
        return *static_cast<const MdbColumn*>(
            g_ptr_array_index(table_.columns, static_cast<guint>(i)));
    }

    // The values of the columns `which` (places in the table's columns) of a
    // row, in that order: fixed-size ones straight from a row that has every
    // column, the others from the cracked row. False when the row or a long
    // value does not parse. The handle's buffer holds the row's page afterwards.
    bool read(const RowBytes& row, const std::vector<std::size_t>& which,
              std::vector<Value>& out) const;

    // A fixed-size column's field of a row (of the page pg) that has every
    // column of the table (the common case), found without cracking the whole
    // row; false for any other row or column.
    bool fixedField(const unsigned char* pg, int start, std::size_t size, std::size_t col,
                    MdbField& f) const;

private:
    // The value of one field of the buffered page; nullopt when it is a long
    // value that does not parse.
    std::optional<Value> decode(std::size_t col, const MdbField& f) const;

    const JetFile& file_;
    const MdbTableDef& table_;
    mutable std::vector<MdbField> fields_;
};

}  // namespace formetta::data
