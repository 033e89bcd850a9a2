// What the two reading passes share: the slot they work on, where its failures are
// noted, its status label, and a few small helpers. Internal to the reading library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/line_reader.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::reading::detail {

inline constexpr std::string_view kFailedOrCancelled = "FAILED or cancelled";
// The label of a large cross-reference table is refreshed every this many entries.
inline constexpr Long kEntriesPerLabel = 7738;
// The label of the object pass is refreshed every this many objects.
inline constexpr Long kObjectsPerLabel = 100;

inline size_t at(int slot) { return static_cast<size_t>(slot); }
inline int labelOf(int slot) { return slot - 1; }
inline bool isInputSlot(int slot) { return slot == 1 || slot == 2; }

inline std::string num(std::int64_t n) { return std::to_string(n); }

// The 1-based position right after a line read at `start` (its first line-end
// character is skipped; a second one is skipped by the next read). Nothing when it
// would leave the range of positions.
inline bool advance(Long start, const std::string& line, Long& pos) {
    const auto next = CheckedLong(std::int64_t{start} + static_cast<std::int64_t>(line.size()) + 1);
    if (!next) {
        return false;
    }
    pos = *next;
    return true;
}

// A piece of document text for a reason: shortened, in double quotes, and with every
// byte outside printable ASCII shown as "?" so that no control sequence reaches a
// terminal or the log window.
inline std::string quoted(std::string_view text, int16_t n) {
    std::string shown = ShortenForDisplay(std::string(text), n);
    for (char& c : shown) {
        if (c < 0x20 || c > 0x7e) {
            c = '?';
        }
    }
    return "\"" + shown + "\"";
}

// Why a line could not be read, in words.
inline std::string readFailure(Long status) {
    switch (status) {
    case kBeyondEnd:
        return "the file ends there";
    case kNoLineEnd:
        return "the line is longer than 100000 bytes";
    case kLengthFailed:
        return "the file length could not be obtained";
    case kPositionFailed:
        return "the file could not be positioned there";
    case kReadFailed:
        return "the bytes could not be read";
    default:
        return "the read failed (status " + num(status) + ")";
    }
}

// Everything one pass over one slot needs, so that its steps stay small.
struct SlotPass {
    DocumentTables& t;
    MergeStatus& st;
    int slot;
    const char* routine;

    // Bytes of object text the object pass may still read. In a sound document every
    // byte belongs to at most one object; damaged offsets that make objects overlap
    // would otherwise cost time and memory that grow with the square of their count.
    std::int64_t* textBudget = nullptr;
    // The pass's reader of the slot's file (one window for the whole pass).
    WindowedFileReader* reader = nullptr;

    bool fail(std::string text) const {
        st.noteRefusal(slot, routine, std::move(text));
        return false;
    }
    FileNumber file() const { return t.iFileNum[at(slot)]; }
    const std::string& label() const { return st.doing(labelOf(slot)); }
    void setLabel(const std::string& text) const { st.setDoing(labelOf(slot), text); }
    void appendLabel(std::string_view text) const { st.appendDoing(labelOf(slot), std::string(text)); }
};

}  // namespace quirebind::reading::detail
