// A view of an Access (Jet) table: its rows in the file's order or in the
// order of the current index (its columns and directions, ties in the file's
// order), seeks, bookmarks and the current row's values. The index pages are
// not read: walks and seeks read the rows (the key columns only, until a row
// is current), so a stale or half-written index cannot give a wrong answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formetta/data/jet_catalog.h"
#include "formetta/data/jet_page_walk.h"
#include "formetta/data/jet_row_decoder.h"

namespace formetta::data {

class JetTableView final : public TableView {
public:
    JetTableView(std::shared_ptr<JetFile> file, MdbTableDef* table,
                 std::vector<JetIndexDef> indexes);
    ~JetTableView() override { freeTable(); }
    JetTableView(const JetTableView&) = delete;
    JetTableView& operator=(const JetTableView&) = delete;

    DbStatus setLockEdits(bool) override;
    DbStatus setIndex(std::string_view indexName) override;
    std::string currentIndex() const override { return index_ != nullptr ? index_->name : ""; }
    DbStatus seek(SeekComparison comparison, const std::vector<Value>& key) override;
    bool noMatch() const override { return noMatch_; }
    DbStatus bookmark(std::string& out) const override;
    DbStatus setBookmark(std::string_view bookmark) override;
    DbStatus moveFirst() override;
    DbStatus moveNext() override;
    bool eof() const override { return !valid() || !current_; }
    FieldRead field(std::string_view name) const override;
    void close() override;
    bool isOpen() const override { return valid(); }

private:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // A row found by a scan: where it is, its place in the file's row order and
    // the values of the current index's columns.
    struct Entry {
        RowRef ref;
        std::size_t sequence = 0;
        std::vector<Value> keys;
    };

    bool valid() const;
    void freeTable();
    int compareKeys(const std::vector<Value>& a, const std::vector<Value>& b, std::size_t n) const;
    int compareEntries(const Entry& a, const Entry& b) const;

    // Walks the live rows in the file's order while `visit(const Entry&)`
    // returns true; with `keys`, each entry carries the current index's
    // column values. `passOver(page, start, size)` may tell from a row's
    // bytes that the visit has no use for it.
    template <class PassOver, class Visit>
    DbStatus scan(bool keys, PassOver&& passOver, Visit&& visit);
    template <class Visit>
    DbStatus scan(bool keys, Visit&& visit);

    void clearPosition();
    DbStatus loadOrder();
    DbStatus locateCurrent();
    DbStatus loadRow(RowRef ref, std::size_t position, DbStatus missing);

    std::shared_ptr<JetFile> file_;
    MdbTableDef* table_ = nullptr;
    std::vector<JetIndexDef> indexes_;
    std::vector<std::string> columns_;
    std::vector<std::size_t> allColumns_;
    const JetIndexDef* index_ = nullptr;
    std::vector<std::size_t> indexColumns_;
    std::vector<RowRef> order_;
    bool loaded_ = false;
    std::optional<RowRef> current_;
    std::size_t position_ = kNoRow;
    std::vector<Value> row_;
    bool noMatch_ = false;
    bool open_ = true;
};

}  // namespace formetta::data
