// Parsing "<< ... >>" texts into chains of DictEntry records in the document tables.
// An entry is a key and the raw text of its value; only a value that is itself a
// dictionary is parsed further, and only when the caller asks for nested parsing.
// Every top-level slash starts an entry, so a name value becomes an entry of its own
// ("/Type /Pages" gives "/Type" with an empty value, then "/Pages").
//
// The parser serves the window's pending events once per dictionary and once per
// entry, stops at the next entry when the user cancels, and refuses to nest deeper
// than kMaxDictDepth (each dictionary and each entry adds one level).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {

struct DictParse {
    Long firstEntry = -1;  // first entry of the chain; -1 when there is none
    Long result = -1;      // 0 = parsed to the end, -1 = refused, > 0 = stopped early at this position
};

struct EntryParse {
    Long entry = -1;  // index of the new entry; -1 when none was made
    Long next = -1;   // where the following key begins; 0 = no entry left; -1 = error
};

class DictionaryParser {
public:
    DictionaryParser(DocumentTables& tables, MergeStatus& status) : tables_(tables), status_(status) {}

    // Joins lines first..last (no separator), trims blanks and parses the result.
    // Returns the first entry, or -1.
    Long ParseDictLines(const std::vector<std::string>& lines, Long first, Long last, bool nested);
    // Parses the dictionary text that starts at or after start (1-based).
    DictParse ParseDictionary(std::string_view text, Long start, bool nested);
    // Parses one key and its value in the text between "<<" and ">>".
    EntryParse ParseDictEntry(std::string_view inner, Long start, bool nested);

private:
    DictParse parseDictionary(std::string_view text, Long start, bool nested);
    EntryParse parseDictEntry(std::string_view inner, Long start, bool nested);

    DocumentTables& tables_;
    MergeStatus& status_;
};

}  // namespace quirebind::reading
