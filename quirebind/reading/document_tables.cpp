#include "quirebind/reading/document_tables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {

namespace {

// The version number of a header line "%PDF-1.4": the numeric value of what follows the
// first five characters (leading digits and one decimal point; nothing readable is 0).
double headerVersion(std::string_view header) {
    if (header.size() <= 5) {
        return 0.0;
    }
    std::string_view v = header.substr(5);
    const size_t first = v.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return 0.0;
    }
    v = v.substr(first);
    double value = 0.0;
    double scale = 0.0;
    for (char c : v) {
        if (IsDigitChar(c)) {
            if (scale == 0.0) {
                value = value * 10.0 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10.0;
            }
        } else if (c == '.' && scale == 0.0) {
            scale = 0.1;
        } else {
            break;
        }
    }
    return value;
}

template <typename T>
Long storeAt(std::vector<T>& table, Long& count, T value) {
    try {
        const auto n = static_cast<size_t>(count);
        if (table.size() == n) {
            // The usual case: built in place at the end rather than made empty and
            // then overwritten.
            table.push_back(std::move(value));
        } else {
            if (table.size() < n) {
                table.resize(n + 1);
            }
            table[n] = std::move(value);
        }
        return count++;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
}

// The string's text replaced by one that does not lie in it, keeping its storage when
// that is large enough.
void setText(std::string& s, std::string_view text) {
    s.resize(text.size());
    if (!text.empty()) {
        std::memcpy(s.data(), text.data(), text.size());
    }
}

}  // namespace

DocumentTables::DocumentTables() {
    ResetDocumentTables();
}

void DocumentTables::ResetDocumentTables() {
    // The output's header lines: those of the input with the higher version number, the
    // first input's on a tie.
    int from = 0;
    if (boPdfOk[2]) {
        from = headerVersion(sHeader1[2]) > headerVersion(sHeader1[1]) ? 2 : 1;
    } else if (boPdfOk[1]) {
        from = 1;
    }
    std::string h1 = from == 0 ? std::string() : sHeader1[static_cast<size_t>(from)];
    std::string h2 = from == 0 ? std::string() : sHeader2[static_cast<size_t>(from)];
    sHeader1[3] = TrimTrailingSet(h1, kBlanks) + "\r";
    sHeader2[3] = TrimTrailingSet(h2, kBlanks) + "\r\n";

    // The entries beyond the count are kept: the next document's entries are written
    // over them and reuse their texts' storage (only entries below the count are read).
    if (dictEntries.empty()) {
        dictEntries.emplace_back();
    }
    dictEntries[0] = DictEntry{};
    lNumDictEntries = 0;

    for (auto& column : sections) {
        column.assign(1, SectionColumn{});
    }
    lNumSections.fill(0);
    InitSection(0);

    sObjLines.assign(1, std::string());
    lNumObjLines = 0;
    objects.assign(1, ObjectRecord{});

    lSize.fill(0);
    lRootObj.fill(-1);
    lInfoObj.fill(-1);
    InitObjectRecord(0);

    sTrailerLines.assign(1, std::string());
    lNumTrailerLines = 0;
    missingLengths.assign(1, MissingLength{});
    lNumMissingLengths = 0;
    iDictDepth = 0;
}

bool DocumentTables::GrowObjectTable(int slot, MergeStatus* status) {
    const std::int64_t target = std::int64_t{lSize[1]} + lSize[2] + lSize[3] - 1;
    const std::int64_t upper = static_cast<std::int64_t>(objects.size()) - 1;
    if (upper >= target) {
        return true;
    }
    if (target >= std::int64_t{0x7fffffff}) {
        return false;
    }
    try {
        objects.reserve(static_cast<size_t>(target) + 1);
        for (std::int64_t i = upper + 1; i <= target; ++i) {
            if (status != nullptr) {
                status->letPendingEventsRun();
            }
            objects.emplace_back();
            InitObjectRecord(static_cast<Long>(i));
            objects.back().bDoc = static_cast<std::uint8_t>(slot);
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void DocumentTables::InitObjectRecord(Long index) {
    ObjectRecord& r = objects.at(static_cast<size_t>(index));
    r = ObjectRecord{};
    r.lObjNum = index;
}

bool DocumentTables::GrowSectionList() {
    Long m = 0;
    for (int s = 1; s <= kSlotCount; ++s) {
        m = std::max(m, lNumSections[static_cast<size_t>(s)]);
    }
    const Long upper = static_cast<Long>(sections[1].size()) - 1;
    if (upper >= m) {
        return true;
    }
    try {
        for (auto& column : sections) {
            column.resize(static_cast<size_t>(m) + 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (Long k = upper + 1; k <= m; ++k) {
        InitSection(k);
    }
    return true;
}

void DocumentTables::InitSection(Long k) {
    for (int s = 1; s <= kSlotCount; ++s) {
        section(s, k) = SectionColumn{};
    }
}

Long DocumentTables::GlobalIndexOf(Long objNum, int slot) const {
    std::int64_t index = 0;
    switch (slot) {
    case 1:
        index = objNum;
        break;
    case 2:
        index = std::int64_t{objNum} + lSize[1];
        break;
    case 3:
        index = std::int64_t{objNum} + lSize[1] + lSize[2];
        break;
    default:
        return 0;
    }
    // A number so large that its index cannot be held lies outside every table.
    return CheckedLong(index).value_or(-1);
}

Long DocumentTables::ObjNumAt(Long globalIndex) const {
    if (globalIndex < 0 || static_cast<size_t>(globalIndex) >= objects.size()) {
        return -1;
    }
    return objects[static_cast<size_t>(globalIndex)].lObjNum;
}

Long DocumentTables::AppendObjLine(std::string line) {
    return storeAt(sObjLines, lNumObjLines, std::move(line));
}

Long DocumentTables::AppendTrailerLine(std::string line) {
    return storeAt(sTrailerLines, lNumTrailerLines, std::move(line));
}

Long DocumentTables::AppendMissingLength(const MissingLength& record) {
    return storeAt(missingLengths, lNumMissingLengths, record);
}

Long DocumentTables::NewDictEntry(std::string key) {
    DictEntry e;
    e.sKey = std::move(key);
    return storeAt(dictEntries, lNumDictEntries, std::move(e));
}

Long DocumentTables::NewDictEntry(std::string_view key, std::string_view value) {
    try {
        const auto n = static_cast<size_t>(lNumDictEntries);
        if (dictEntries.size() < n) {
            dictEntries.resize(n);
        }
        // Built in place: at the end as a new element, or over one left from before
        // (whose texts' storage is used again).
        DictEntry& e = dictEntries.size() == n ? dictEntries.emplace_back() : dictEntries[n];
        e.lNext = -1;
        e.boNested = false;
        e.lNestedFirst = -1;
        setText(e.sKey, key);
        setText(e.sValue, value);
        return lNumDictEntries++;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
}

}  // namespace quirebind::reading
