// The objects of an Access (Jet) file: the tables its catalog lists, and a
// table's definition with its columns and indexes, checked before use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formetta/data/jet_file.h"

namespace formetta::data {

struct JetIndexColumn {
    std::size_t column = 0;  // place in the table's columns
    bool descending = false;
};

struct JetIndexDef {
    std::string name;
    std::vector<JetIndexColumn> columns;
};

// Reads the catalog (table MSysObjects, whose definition is always on page 2)
// into file.catalog: the name and definition page of every table. Only those
// columns are read; the objects' property blocks are not (Formetta has no use
// for them, and a damaged one kept mdbtools' own catalog reader busy without end).
DbStatus readJetCatalog(JetFile& file);

// Reads the definition of the table of `entry` (named `name` in messages),
// its columns and, with `indexes`, its usable indexes; the definition is kept
// in file.tables. An error when a part of it does not parse.
DbStatus readJetTable(JetFile& file, MdbCatalogEntry& entry, std::string_view name,
                      MdbTableDef*& out, std::vector<JetIndexDef>* indexes);

}  // namespace formetta::data
