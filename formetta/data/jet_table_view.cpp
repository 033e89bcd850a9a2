#include "formetta/data/jet_table_view.h"

#include <algorithm>
#include <charconv>

#include "formetta/data/engine_workspaces.h"
#include "formetta/data/file_lookup.h"
#include "formetta/data/jet_seek_keys.h"
#include "formetta/data/jet_values.h"

namespace formetta::data {
namespace {

DbStatus noCurrentRecord() { return DbStatus{kErrNoCurrentRecord, "No current record."}; }
DbStatus recordDeleted() { return DbStatus{kErrNoCurrentRecord, "Record is deleted."}; }

}  // namespace

JetTableView::JetTableView(std::shared_ptr<JetFile> file, MdbTableDef* table,
                           std::vector<JetIndexDef> indexes)
    : file_(std::move(file)), table_(table), indexes_(std::move(indexes)) {
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
        columns_.emplace_back(col->name);
        allColumns_.push_back(i);
    }
}

DbStatus JetTableView::setLockEdits(bool) {
    return valid() ? DbStatus::success() : objectInvalidStatus();
}

DbStatus JetTableView::setIndex(std::string_view indexName) {
    if (!valid()) return objectInvalidStatus();
    const auto it = std::find_if(indexes_.begin(), indexes_.end(), [&](const JetIndexDef& d) {
        return equalNoCase(d.name, indexName);
    });
    if (it == indexes_.end()) {
        return DbStatus{kErrIndexNotFound,
                        "'" + std::string(indexName) + "' isn't an index in this table."};
    }
    index_ = &*it;
    indexColumns_.clear();
    for (const JetIndexColumn& c : index_->columns) indexColumns_.push_back(c.column);
    noMatch_ = false;
    order_.clear();
    loaded_ = false;
    clearPosition();
    return DbStatus::success();
}

DbStatus JetTableView::seek(SeekComparison comparison, const std::vector<Value>& key) {
    if (!valid()) return objectInvalidStatus();
    if (index_ == nullptr) {
        return DbStatus{kErrNoCurrentIndex, "Operation invalid without a current index."};
    }
    if (key.empty() || key.size() > index_->columns.size()) {
        return DbStatus{kErrBadArgument, "Invalid procedure call or argument"};
    }
    const JetRowDecoder decoder(*file_, *table_);
    std::vector<Value> probe;
    for (std::size_t i = 0; i < key.size(); ++i) {
        std::optional<Value> v = seekKeyForColumn(decoder.column(indexColumns_[i]), key[i]);
        if (!v) {
            // A key that the column's type cannot hold matches no row.
            noMatch_ = true;
            clearPosition();
            return DbStatus::success();
        }
        probe.push_back(std::move(*v));
    }
    const bool backward =
        comparison == SeekComparison::LessOrEqual || comparison == SeekComparison::Less;
    // Rows with the same whole key are in file order, so for "=" on every
    // column of the index the first matching row is the answer.
    const bool wholeKey = comparison == SeekComparison::Equal && probe.size() == indexColumns_.size();
    // "=" on whole-number columns: the key bytes of each row are compared as
    // they lie on the page, and a row whose key differs is passed over without
    // building its values.
    const std::vector<WholeNumberKey> wanted =
        wholeKey ? wholeNumberKeys(*file_, *table_, indexColumns_, probe)
                 : std::vector<WholeNumberKey>{};
    const bool jet3 = file_->jet3();
    auto differs = [&](const unsigned char* pg, int start, std::size_t size) {
        return !wanted.empty() && keyBytesDiffer(*table_, jet3, pg, start, size, wanted);
    };
    std::optional<Entry> best;
    DbStatus st = scan(true, differs, [&](const Entry& e) {
        if (!seekFits(comparison, compareKeys(e.keys, probe, probe.size()))) return true;
        if (!best) {
            best = e;
            return !wholeKey;
        }
        const int order = compareEntries(e, *best);
        if ((order < 0) != backward && order != 0) best = e;
        return true;
    });
    if (!st.ok()) return st;
    if (!best) {
        noMatch_ = true;
        clearPosition();
        return DbStatus::success();
    }
    noMatch_ = false;
    return loadRow(best->ref, kNoRow, noCurrentRecord());
}

DbStatus JetTableView::bookmark(std::string& out) const {
    if (!valid()) return objectInvalidStatus();
    if (!current_) return noCurrentRecord();
    out = std::to_string(current_->page) + ":" + std::to_string(current_->row);
    return DbStatus::success();
}

DbStatus JetTableView::setBookmark(std::string_view bookmark) {
    if (!valid()) return objectInvalidStatus();
    const DbStatus bad{kErrBadBookmark, "Not a valid bookmark."};
    const auto colon = bookmark.find(':');
    if (colon == std::string_view::npos) return bad;
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    const auto a = bookmark.substr(0, colon);
    const auto b = bookmark.substr(colon + 1);
    const auto [pa, ea] = std::from_chars(a.data(), a.data() + a.size(), page);
    const auto [pb, eb] = std::from_chars(b.data(), b.data() + b.size(), row);
    if (a.empty() || b.empty() || ea != std::errc() || eb != std::errc() ||
        pa != a.data() + a.size() || pb != b.data() + b.size()) {
        return bad;
    }
    return loadRow(RowRef{page, row}, kNoRow, bad);
}

DbStatus JetTableView::moveFirst() {
    if (!valid()) return objectInvalidStatus();
    if (index_ == nullptr) {
        // File order: the first live row; the walk's snapshot is taken when
        // moveNext needs it.
        order_.clear();
        loaded_ = false;
        std::optional<RowRef> first;
        if (DbStatus st = scan(false, [&](const Entry& e) {
                first = e.ref;
                return false;
            });
            !st.ok()) {
            return st;
        }
        if (!first) {
            clearPosition();
            return DbStatus::success();
        }
        return loadRow(*first, kNoRow, noCurrentRecord());
    }
    // A fresh snapshot, so rows written meanwhile show up.
    if (DbStatus st = loadOrder(); !st.ok()) return st;
    if (order_.empty()) {
        clearPosition();
        return DbStatus::success();
    }
    return loadRow(order_[0], 0, noCurrentRecord());
}

DbStatus JetTableView::moveNext() {
    if (!valid()) return objectInvalidStatus();
    if (!current_) return noCurrentRecord();
    if (DbStatus st = locateCurrent(); !st.ok()) return st;
    const std::size_t next = position_ + 1;
    if (next >= order_.size()) {
        clearPosition();
        return DbStatus::success();
    }
    return loadRow(order_[next], next, recordDeleted());
}

FieldRead JetTableView::field(std::string_view name) const {
    if (!valid()) return {Value(), objectInvalidStatus()};
    const auto it = std::find_if(columns_.begin(), columns_.end(),
                                 [&](const std::string& c) { return equalNoCase(c, name); });
    if (it == columns_.end()) {
        return {Value(), DbStatus{kErrFieldNotFound, "Item not found in this collection."}};
    }
    if (!current_ || row_.empty()) return {Value(), noCurrentRecord()};
    return {row_[static_cast<std::size_t>(it - columns_.begin())], DbStatus::success()};
}

void JetTableView::close() {
    open_ = false;
    order_.clear();
    loaded_ = false;
    clearPosition();
    freeTable();
}

bool JetTableView::valid() const {
    return open_ && table_ != nullptr && file_ && file_->isOpen() &&
           std::find(file_->tables.begin(), file_->tables.end(), table_) != file_->tables.end();
}

void JetTableView::freeTable() {
    // Closing the file has already released the definition.
    if (table_ != nullptr && file_) file_->release(table_);
    table_ = nullptr;
}

// Compares the first n key values in the current index's order (directions applied).
int JetTableView::compareKeys(const std::vector<Value>& a, const std::vector<Value>& b,
                              std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
        int c = compareJetValues(a[i], b[i]);
        if (index_->columns[i].descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

int JetTableView::compareEntries(const Entry& a, const Entry& b) const {
    if (index_ != nullptr) {
        if (int c = compareKeys(a.keys, b.keys, index_->columns.size()); c != 0) return c;
    }
    return a.sequence < b.sequence ? -1 : (a.sequence > b.sequence ? 1 : 0);
}

template <class Visit>
DbStatus JetTableView::scan(bool keys, Visit&& visit) {
    return scan(keys, [](const unsigned char*, int, std::size_t) { return false; },
                std::forward<Visit>(visit));
}

template <class PassOver, class Visit>
DbStatus JetTableView::scan(bool keys, PassOver&& passOver, Visit&& visit) {
    const JetRowDecoder decoder(*file_, *table_);
    const bool withKeys = keys && index_ != nullptr;
    std::size_t sequence = 0;
    // One entry for the whole walk: its key vector keeps its room.
    Entry e;
    DbStatus failed = DbStatus::success();
    DbStatus st = JetPageWalk(*file_, *table_).walk(
        [&](const unsigned char* pg, int start, std::size_t size) {
            // A row passed over still has its place in the file's order.
            if (!passOver(pg, start, size)) return false;
            ++sequence;
            return true;
        },
        [&](const RowBytes& row) {
            e.ref = row.ref;
            e.sequence = sequence++;
            e.keys.clear();
            if (withKeys && !decoder.read(row, indexColumns_, e.keys)) {
                failed = file_->damaged("row " + std::to_string(row.ref.row) + " of page " +
                                        std::to_string(row.ref.page));
                return false;
            }
            return visit(static_cast<const Entry&>(e));
        });
    if (!st.ok()) return st;
    return failed;
}

void JetTableView::clearPosition() {
    current_.reset();
    position_ = kNoRow;
    row_.clear();
}

// The snapshot of rows in index order (file order without an index).
DbStatus JetTableView::loadOrder() {
    std::vector<Entry> entries;
    if (DbStatus st = scan(true, [&](const Entry& e) {
            entries.push_back(e);
            return true;
        });
        !st.ok()) {
        return st;
    }
    if (index_ != nullptr) {
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            return compareKeys(a.keys, b.keys, index_->columns.size()) < 0;
        });
    }
    order_.clear();
    order_.reserve(entries.size());
    for (const Entry& e : entries) order_.push_back(e.ref);
    loaded_ = true;
    position_ = kNoRow;
    return DbStatus::success();
}

DbStatus JetTableView::locateCurrent() {
    if (loaded_ && position_ < order_.size() && order_[position_] == *current_) {
        return DbStatus::success();
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!loaded_ || attempt == 1) {
            if (DbStatus st = loadOrder(); !st.ok()) return st;
        }
        const auto it = std::find(order_.begin(), order_.end(), *current_);
        if (it != order_.end()) {
            position_ = static_cast<std::size_t>(it - order_.begin());
            return DbStatus::success();
        }
    }
    clearPosition();
    return recordDeleted();
}

// Makes the row current and reads all its values.
DbStatus JetTableView::loadRow(RowRef ref, std::size_t position, DbStatus missing) {
    clearPosition();
    RowBytes row;
    if (!JetPageWalk(*file_, *table_).find(ref, row)) return missing;
    std::vector<Value> values;
    if (!JetRowDecoder(*file_, *table_).read(row, allColumns_, values)) {
        return file_->damaged("row " + std::to_string(ref.row) + " of page " +
                              std::to_string(ref.page));
    }
    row_ = std::move(values);
    current_ = ref;
    position_ = position;
    return DbStatus::success();
}

}  // namespace formetta::data
