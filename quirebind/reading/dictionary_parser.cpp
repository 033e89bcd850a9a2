#include "quirebind/reading/dictionary_parser.h"

namespace quirebind::reading {

Long DictionaryParser::ParseDictLines(const std::vector<std::string>& lines, Long first, Long last, bool nested) {
    (void)lines;
    (void)first;
    (void)last;
    (void)nested;
    return -1;
}

DictParse DictionaryParser::ParseDictionary(std::string_view text, Long start, bool nested) {
    (void)text;
    (void)start;
    (void)nested;
    return {};
}

EntryParse DictionaryParser::ParseDictEntry(std::string_view inner, Long start, bool nested) {
    (void)inner;
    (void)start;
    (void)nested;
    return {};
}

}  // namespace quirebind::reading
