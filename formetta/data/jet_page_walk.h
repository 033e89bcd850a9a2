// The rows of a table of an Access (Jet) file: its data pages as its usage map
// lists them, the live rows of each page in the file's order, and a row found
// again by where it is. A row the Access engine moved to another page (it
// grew) is read through the pointer left in its first slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "formetta/data/jet_file.h"

namespace formetta::data {

// Where a row is: its page and its slot in the page's offset table.
struct RowRef {
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    friend bool operator==(const RowRef&, const RowRef&) = default;
};

// A live row's bytes: `page` holds them from `start` on; `at` is where they
// are (another slot than `ref` for a moved row), and `buffered` tells that
// `page` is the handle's buffer (which mdbtools' row functions read).
struct RowBytes {
    RowRef ref;
    RowRef at;
    const unsigned char* page = nullptr;
    int start = 0;
    std::size_t size = 0;
    bool buffered = false;
};

// mdbtools walks a table's data pages through its usage map and does not
// check the map's size: an empty or cut map (a damaged file) would be read
// past its end. A map is usable with its type byte and at least one entry.
bool usageMapUsable(const MdbTableDef& table);

// The pages a table's usage map lists, in ascending order. False when a map
// page is missing from the file (cut short while written).
bool listMapPages(const JetFile& file, const MdbTableDef& table, std::vector<std::uint32_t>& out);

// The bytes of slot `row` of the page `pg` (whatever its flags); false when
// the page's offset table or the slot does not parse or there is no such row.
bool jetSlotBytes(const JetFile& file, const unsigned char* pg, std::uint16_t row, int& start,
                  std::size_t& size);

class JetPageWalk {
public:
    JetPageWalk(const JetFile& file, const MdbTableDef& table) : file_(file), table_(table) {}

    // Finds a live row by where it is (following a move); its page is then
    // in the handle's buffer. False when the page is no data page of this
    // table or the slot holds no live row.
    bool find(RowRef ref, RowBytes& out) const;

    // Walks the live rows in the file's order, each once, while
    // `visit(const RowBytes&)` returns true. `passOver(page, start, size)`
    // may tell from a row's bytes that the visit has no use for it. A page
    // or row that does not parse ends the walk with an error.
    //
    // The pages are read where the file's blocks hold them; a visit may read
    // the file (the walk fetches its page again afterwards).
    template <class PassOver, class Visit>
    DbStatus walk(PassOver&& passOver, Visit&& visit) const;

    template <class Visit>
    DbStatus walk(Visit&& visit) const {
        return walk([](const unsigned char*, int, std::size_t) { return false; },
                    std::forward<Visit>(visit));
    }

private:
    // Flags of a row's entry in a data page's offset table. A row the Access
    // engine moved to another page leaves a pointer in its slot (row number,
    // then the page in 3 bytes); the slot it moved to is marked deleted, so
    // that a walk of that page passes it over, and is read through the pointer.
    static constexpr int kDeletedRow = 0x8000;
    static constexpr int kMovedRow = 0x4000;

    bool slotOnPage(const unsigned char* pg, std::uint16_t row, int& start, std::size_t& size,
                    int& flags) const;
    bool bufferDataPage(std::uint32_t page) const;
    bool followMoved(const unsigned char* pg, int start, RowBytes& out, bool& hidden) const;
    DbStatus damagedPage(std::uint32_t page) const {
        return file_.damaged("page " + std::to_string(page));
    }

    const JetFile& file_;
    const MdbTableDef& table_;
};

template <class PassOver, class Visit>
DbStatus JetPageWalk::walk(PassOver&& passOver, Visit&& visit) const {
    // Moved rows are read through their pointer, where they were first
    // written. Their new slot is marked deleted, so the walk passes it over;
    // where it is not (some writers leave it live), the walk passes it over
    // when it reaches it (`reached`), and a pointer to such a row the walk
    // has already read in its new place is passed over instead.
    std::unordered_set<std::uint64_t> reached;
    auto key = [](RowRef r) { return (static_cast<std::uint64_t>(r.page) << 16) | r.row; };
    // The data pages come from the table's usage map, each once, in order.
    std::vector<std::uint32_t> pages;
    if (!listMapPages(file_, table_, pages)) {
        return file_.damaged("the page map of table '" + std::string(table_.name) + "'");
    }
    const auto owner = static_cast<std::uint32_t>(table_.entry->table_pg);
    const int rco = file_.mdb->fmt->row_count_offset;
    const int pageSize = static_cast<int>(file_.pageSize());
    RowBytes row;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const std::uint32_t page = pages[n];
        // A page the map lists but the file cannot give (cut short while
        // being written) is an error, not the end.
        const unsigned char* pg = file_.page(page);
        if (pg == nullptr) return damagedPage(page);
        // The map may list pages that are no longer this table's data.
        if (pg[0] != MDB_PAGE_DATA || jetGet32(pg + 4) != owner) continue;
        const auto rows = static_cast<int>(jetGet16(pg + rco));
        // The rows lie between the offset table and the end of the page,
        // each ending where the one before it starts.
        const int firstByte = rco + 2 + 2 * rows;
        if (firstByte > pageSize) return damagedPage(page);
        int end = pageSize;
        for (int r = 0; r < rows; ++r) {
            const auto raw = static_cast<int>(jetGet16(pg + rco + 2 + 2 * r));
            const int flags = raw & (kDeletedRow | kMovedRow);
            const int start = raw & 0x1FFF;
            const int rowEnd = end;
            end = start;
            if ((flags & kDeletedRow) != 0) continue;
            if (start < firstByte || rowEnd <= start || rowEnd > pageSize ||
                ((flags & kMovedRow) != 0 && rowEnd - start < 4)) {
                return damagedPage(page);
            }
            row.ref = RowRef{page, static_cast<std::uint16_t>(r)};
            if ((flags & kMovedRow) != 0) {
                bool hidden = false;
                if (!followMoved(pg, start, row, hidden)) {
                    return file_.damaged("the moved row " + std::to_string(r) + " of page " +
                                         std::to_string(page));
                }
                const bool readBefore =
                    !hidden &&
                    std::binary_search(pages.begin(), pages.begin() + static_cast<long>(n) + 1,
                                       row.at.page) &&
                    (row.at.page != page || row.at.row < row.ref.row);
                const bool twice = !reached.insert(key(row.at)).second;
                if (twice || readBefore) {
                    if ((pg = file_.page(page)) == nullptr) return damagedPage(page);
                    continue;
                }
            } else {
                if (!reached.empty() && reached.count(key(row.ref)) != 0) continue;
                row.at = row.ref;
                row.page = pg;
                row.start = start;
                row.size = static_cast<std::size_t>(rowEnd - start);
                row.buffered = false;
            }
            if (passOver(row.page, row.start, row.size)) {
                if (row.buffered && (pg = file_.page(page)) == nullptr) return damagedPage(page);
                continue;
            }
            if (!visit(static_cast<const RowBytes&>(row))) return DbStatus::success();
            // The visit may have read the file: the walk's page is fetched again.
            if ((pg = file_.page(page)) == nullptr) return damagedPage(page);
        }
    }
    return DbStatus::success();
}

}  // namespace formetta::data
