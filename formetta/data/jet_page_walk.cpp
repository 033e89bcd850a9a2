#include "formetta/data/jet_page_walk.h"

namespace formetta::data {
namespace {

// How many moves in a row a pointer may lead through.
constexpr int kMaxMoves = 8;

// Where the pointer of a moved row (at `start` of the page `pg`) leads.
RowRef movedTo(const unsigned char* pg, int start) {
    const unsigned char* p = pg + start;
    return RowRef{static_cast<std::uint32_t>(p[1] | (p[2] << 8) | (p[3] << 16)), p[0]};
}

}  // namespace

bool usageMapUsable(const MdbTableDef& table) {
    return table.usage_map != nullptr && table.map_sz >= 5 &&
           (table.usage_map[0] == 0 || table.usage_map[0] == 1);
}

// A map of type 0 holds a first page number and a bitmap of the pages from
// there; one of type 1 holds the numbers of map pages, each a bitmap (after 4
// bytes) of the next (page size - 4) * 8 pages, where page number 0 means that
// stretch has no pages. Page 0 (the file's header) is never listed.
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
        (void)addBits(map + 5, mapSize - 5, jetGet32(map + 1));
        return true;
    }
    const std::size_t pageSize = file.pageSize();
    const std::uint64_t perMapPage = (pageSize - 4) * 8;
    for (std::size_t m = 0; m < (mapSize - 1) / 4; ++m) {
        const std::uint32_t mapPage = jetGet32(map + 1 + m * 4);
        if (mapPage == 0) continue;
        const unsigned char* bits = file.page(mapPage);
        if (bits == nullptr) return false;
        if (!addBits(bits + 4, pageSize - 4, m * perMapPage)) break;
    }
    return true;
}

bool jetSlotBytes(const JetFile& file, const unsigned char* pg, std::uint16_t row, int& start,
                  std::size_t& size) {
    const int pageSize = static_cast<int>(file.pageSize());
    const int rco = file.mdb->fmt->row_count_offset;
    const auto rows = static_cast<int>(jetGet16(pg + rco));
    // Each row needs 2 bytes of the offset table.
    if (rows > pageSize / 2 || rco + 2 + 2 * rows > pageSize || row >= rows) return false;
    // The end of a row is the start of the one before it (or the page end).
    const int end = row == 0 ? pageSize : static_cast<int>(jetGet16(pg + rco + row * 2) & 0x1FFFu);
    start = static_cast<int>(jetGet16(pg + rco + 2 + row * 2) & 0x1FFFu);
    if (start < rco + 2 + 2 * rows || end > pageSize || end <= start) return false;
    size = static_cast<std::size_t>(end - start);
    return true;
}

// The slot `row` of the page `pg`: its flags and bytes; false when the page's
// offset table or the slot is damaged or the page has no such row.
bool JetPageWalk::slotOnPage(const unsigned char* pg, std::uint16_t row, int& start,
                             std::size_t& size, int& flags) const {
    const int rco = file_.mdb->fmt->row_count_offset;
    const auto rows = static_cast<int>(jetGet16(pg + rco));
    const int pageSize = static_cast<int>(file_.pageSize());
    if (rows > pageSize / 2 || rco + 2 + 2 * rows > pageSize || row >= rows) return false;
    flags = static_cast<int>(jetGet16(pg + rco + 2 + row * 2)) & (kDeletedRow | kMovedRow);
    if ((flags & kDeletedRow) != 0) return true;  // its bytes do not matter
    if (!jetSlotBytes(file_, pg, row, start, size)) return false;
    return (flags & kMovedRow) == 0 || size >= 4;
}

// Reads a data page of this table into the handle's buffer.
bool JetPageWalk::bufferDataPage(std::uint32_t page) const {
    const unsigned char* pg = file_.mdb->pg_buf;
    return page != 0 && file_.buffer(page) && pg[0] == MDB_PAGE_DATA &&
           jetGet32(pg + 4) == table_.entry->table_pg;
}

// Follows a moved row's pointer (the slot at `start` of page `pg`) to the
// row's bytes, which are then in the handle's buffer. The slot it leads to is
// marked deleted (`hidden`), or not, as some writers leave it. False for a
// broken pointer.
bool JetPageWalk::followMoved(const unsigned char* pg, int start, RowBytes& out,
                              bool& hidden) const {
    RowRef at = movedTo(pg, start);
    const unsigned char* buffer = file_.mdb->pg_buf;
    const int rco = file_.mdb->fmt->row_count_offset;
    for (int hop = 0; hop < kMaxMoves; ++hop) {
        if (!bufferDataPage(at.page) || !jetSlotBytes(file_, buffer, at.row, out.start, out.size)) {
            return false;
        }
        const unsigned flags = jetGet16(buffer + rco + 2 + at.row * 2);
        if ((flags & kMovedRow) == 0) {
            hidden = (flags & kDeletedRow) != 0;
            out.at = at;
            out.page = buffer;
            out.buffered = true;
            return true;
        }
        if (out.size < 4) return false;
        at = movedTo(buffer, out.start);
    }
    return false;
}

bool JetPageWalk::find(RowRef ref, RowBytes& out) const {
    int flags = 0;
    const unsigned char* buffer = file_.mdb->pg_buf;
    out.ref = ref;
    if (!bufferDataPage(ref.page) || !slotOnPage(buffer, ref.row, out.start, out.size, flags) ||
        (flags & kDeletedRow) != 0) {
        return false;
    }
    bool hidden = false;
    if ((flags & kMovedRow) != 0) return followMoved(buffer, out.start, out, hidden);
    out.at = ref;
    out.page = buffer;
    out.buffered = true;
    return true;
}

}  // namespace formetta::data
