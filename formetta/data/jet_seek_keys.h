// Seeks on an Access (Jet) table's index: the key as the column holds it, and
// for "=" on whole-number columns a test on a row's bytes that passes over the
// rows whose key differs without building their values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formetta/data/jet_file.h"

namespace formetta::data {

// The key value as the column holds it: numbers for numeric columns, text for
// the others; nullopt when a numeric column is asked for non-numeric text.
std::optional<Value> seekKeyForColumn(const MdbColumn& column, const Value& key);

// Whether a row whose key compares to the asked one as `order` (negative,
// zero, positive) fits the comparison.
bool seekFits(SeekComparison comparison, int order);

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

// The byte tests for "=" on every column of an index (`columns`, places in the
// table's columns) with the keys `probe`; empty when a column is no fixed-size
// whole-number column or a key no integer.
std::vector<WholeNumberKey> wholeNumberKeys(const JetFile& file, const MdbTableDef& table,
                                            const std::vector<std::size_t>& columns,
                                            const std::vector<Value>& probe);

// Whether the row at start/size of page pg holds other numbers than the keys
// want, told from its bytes as the row decoder would read them (a null or short
// field equals no number). False, so that the row is decoded and compared as
// usual, when the row has not every column of the table or the bytes are not
// where a full row keeps them.
bool keyBytesDiffer(const MdbTableDef& table, bool jet3, const unsigned char* pg, int start,
                    std::size_t size, const std::vector<WholeNumberKey>& keys);

}  // namespace formetta::data
