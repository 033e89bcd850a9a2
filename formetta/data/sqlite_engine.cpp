// SQLite/SQLCipher adapter of the database engine.
//
// Every value reaches SQLite as a bound parameter; the only names pasted into
// statements are table, column, index and collation names read from the
// database's own schema (or checked against it), and those are quoted.
//
// A table view reads its current row by row id. Seeks, the first row and
// bookmarks are single lookups through the index; walking on with moveNext uses
// a snapshot of the row ids in index order, taken when a walk first needs it
// (and again after moveFirst, or when the current row is newer than the
// snapshot). That keeps walks, seeks and bookmarks exact without holding a
// statement open between calls.
#define SQLITE_HAS_CODEC 1
#include "formetta/data/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "formetta/data/engine_workspaces.h"
#include "formetta/data/file_lookup.h"

namespace formetta::data {
namespace {

constexpr int kBusyTimeoutMs = 2000;

DbStatus error(int number, std::string description) {
    return DbStatus{number, std::move(description)};
}

DbStatus objectInvalid() { return objectInvalidStatus(); }

DbStatus noCurrentRecord() {
    return error(kErrNoCurrentRecord, "No current record.");
}


std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// The connection a database and its views share; db becomes null when closed.
//
// Statements are prepared once per connection: a statement that is done with
// goes back, reset and with its bindings cleared, to a pool keyed by its
// text, and the next use of the same text takes it from there. A batch that
// fills a form for many patients runs the same few statements (seeks, rows by
// row id, index look-ups) for every patient, and preparing them again each
// time cost more than running them. Every text is built from the schema,
// never from a value, so the pool stays as small as the schema; it is capped
// all the same.
struct Connection {
    sqlite3* db = nullptr;

    ~Connection() { close(); }
    void close() {
        for (auto& [text, stmt] : idle_) {
            sqlite3_finalize(stmt);
        }
        idle_.clear();
        if (db != nullptr) {
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }
    DbStatus engineError(std::string_view what) const {
        std::string text(what);
        if (db != nullptr) {
            text += ": ";
            text += sqlite3_errmsg(db);
        }
        return error(kErrEngine, std::move(text));
    }

    // A prepared statement for `sql` (nullptr when it cannot be prepared).
    sqlite3_stmt* take(const std::string& sql) {
        if (db == nullptr) {
            return nullptr;
        }
        if (const auto it = idle_.find(sql); it != idle_.end()) {
            sqlite3_stmt* stmt = it->second;
            idle_.erase(it);
            return stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }
    // Takes a statement back. Its run ends here, so no read stays open
    // between uses.
    void giveBack(std::string sql, sqlite3_stmt* stmt) {
        if (stmt == nullptr) {
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (db == nullptr || idle_.size() >= kMaxIdle || idle_.count(sql) != 0) {
            sqlite3_finalize(stmt);
            return;
        }
        idle_.emplace(std::move(sql), stmt);
    }

private:
    static constexpr std::size_t kMaxIdle = 64;
    std::unordered_map<std::string, sqlite3_stmt*> idle_;
};

// A statement from the connection's pool, given back when it goes out of
// scope.
class Statement {
public:
    Statement(Connection& conn, std::string sql)
        : conn_(conn), sql_(std::move(sql)), stmt_(conn.take(sql_)) {}
    ~Statement() { conn_.giveBack(std::move(sql_), stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    bool bind(int index, const Value& v) {
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (v.isInteger()) {
            rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(*v.toInteger()));
        } else if (v.isReal()) {
            rc = sqlite3_bind_double(stmt_, index, *v.toNumber());
        } else if (v.isBlob()) {
            const std::string bytes = v.toText();
            rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        } else {
            const std::string text = v.toText();
            rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        return rc == SQLITE_OK;
    }
    bool bindText(int index, std::string_view text) {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    bool bindInt(int index, std::int64_t v) {
        return sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(v)) == SQLITE_OK;
    }
    int step() { return sqlite3_step(stmt_); }

    std::string text(int col) const {
        const auto* p = sqlite3_column_text(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p),
                                                          static_cast<std::size_t>(n));
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    Value value(int col) const {
        switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_INTEGER:
            return Value::integer(sqlite3_column_int64(stmt_, col));
        case SQLITE_FLOAT:
            return Value::real(sqlite3_column_double(stmt_, col));
        case SQLITE_TEXT:
            return Value::text(text(col));
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
            const int n = sqlite3_column_bytes(stmt_, col);
            return Value::blob(p == nullptr ? std::string()
                                            : std::string(p, static_cast<std::size_t>(n)));
        }
        default:
            return Value::null();
        }
    }

private:
    Connection& conn_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

struct IndexColumn {
    std::string name;
    std::string collation;
    bool descending = false;
};

class SqliteTableView final : public TableView {
public:
    SqliteTableView(std::shared_ptr<Connection> conn, std::string table,
                    std::vector<std::string> columns)
        : conn_(std::move(conn)), table_(std::move(table)), columns_(std::move(columns)) {}

    DbStatus setLockEdits(bool pessimistic) override {
        if (!valid()) {
            return objectInvalid();
        }
        pessimistic_ = pessimistic;
        return DbStatus::success();
    }

    DbStatus setIndex(std::string_view indexName) override {
        if (!valid()) {
            return objectInvalid();
        }
        std::string actualName;
        std::vector<IndexColumn> cols;
        if (DbStatus st = readIndex(indexName, actualName, cols); !st.ok()) {
            return st;
        }
        indexName_ = std::move(actualName);
        indexColumns_ = std::move(cols);
        noMatch_ = false;
        loaded_ = false;
        clearPosition();
        return DbStatus::success();
    }

    std::string currentIndex() const override { return indexName_; }

    DbStatus seek(SeekComparison comparison, const std::vector<Value>& key) override {
        if (!valid()) {
            return objectInvalid();
        }
        if (indexName_.empty()) {
            return error(kErrNoCurrentIndex, "Operation invalid without a current index.");
        }
        if (key.empty() || key.size() > indexColumns_.size()) {
            return error(kErrBadArgument, "Invalid procedure call or argument");
        }
        std::string sql = "SELECT rowid FROM " + quoteIdentifier(table_) + " WHERE " +
                          seekCondition(comparison, key) + " ORDER BY " +
                          orderBy(comparison == SeekComparison::LessOrEqual ||
                                  comparison == SeekComparison::Less) +
                          " LIMIT 1";
        Statement st(*conn_, sql);
        if (!st.ok()) {
            return conn_->engineError("Seek failed");
        }
        int param = 1;
        for (const Value& v : key) {
            if (!v.isNull() && !st.bind(param++, v)) {
                return conn_->engineError("Seek failed");
            }
        }
        const int rc = st.step();
        if (rc == SQLITE_DONE) {
            noMatch_ = true;
            clearPosition();
            return DbStatus::success();
        }
        if (rc != SQLITE_ROW) {
            return conn_->engineError("Seek failed");
        }
        noMatch_ = false;
        return loadRow(st.integer(0), kNoRow, noCurrentRecord());
    }

    bool noMatch() const override { return noMatch_; }

    DbStatus bookmark(std::string& out) const override {
        if (!valid()) {
            return objectInvalid();
        }
        if (!current_) {
            return noCurrentRecord();
        }
        out = std::to_string(*current_);
        return DbStatus::success();
    }

    DbStatus setBookmark(std::string_view bookmark) override {
        if (!valid()) {
            return objectInvalid();
        }
        std::int64_t rowid = 0;
        const auto [end, ec] = std::from_chars(bookmark.data(), bookmark.data() + bookmark.size(),
                                               rowid);
        if (bookmark.empty() || ec != std::errc() || end != bookmark.data() + bookmark.size()) {
            return error(kErrBadBookmark, "Not a valid bookmark.");
        }
        return loadRow(rowid, kNoRow, error(kErrBadBookmark, "Not a valid bookmark."));
    }

    DbStatus moveFirst() override {
        if (!valid()) {
            return objectInvalid();
        }
        // The next walk takes a fresh snapshot, so rows added meanwhile show up.
        loaded_ = false;
        Statement st(*conn_, "SELECT rowid FROM " + quoteIdentifier(table_) + " ORDER BY " +
                                    orderBy(false) + " LIMIT 1");
        if (!st.ok()) {
            return conn_->engineError("Reading the table failed");
        }
        const int rc = st.step();
        if (rc == SQLITE_DONE) {
            clearPosition();
            return DbStatus::success();
        }
        if (rc != SQLITE_ROW) {
            return conn_->engineError("Reading the table failed");
        }
        return loadRow(st.integer(0), kNoRow, noCurrentRecord());
    }

    DbStatus moveNext() override {
        if (!valid()) {
            return objectInvalid();
        }
        if (!current_) {
            return noCurrentRecord();
        }
        if (DbStatus st = locateCurrent(); !st.ok()) {
            return st;
        }
        const std::size_t next = position_ + 1;
        if (next >= order_.size()) {
            clearPosition();
            return DbStatus::success();
        }
        return loadRow(order_[next], next, error(kErrNoCurrentRecord, "Record is deleted."));
    }

    bool eof() const override { return !valid() || !current_; }

    FieldRead field(std::string_view name) const override {
        if (!valid()) {
            return {Value(), objectInvalid()};
        }
        const auto it = std::find_if(columns_.begin(), columns_.end(),
                                     [&](const std::string& c) { return equalNoCase(c, name); });
        if (it == columns_.end()) {
            return {Value(), error(kErrFieldNotFound, "Item not found in this collection.")};
        }
        if (!current_ || row_.empty()) {
            return {Value(), noCurrentRecord()};
        }
        return {row_[static_cast<std::size_t>(it - columns_.begin())], DbStatus::success()};
    }

    void close() override {
        open_ = false;
        order_.clear();
        loaded_ = false;
        clearPosition();
    }

    bool isOpen() const override { return valid(); }

private:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    bool valid() const { return open_ && conn_ && conn_->db != nullptr; }

    DbStatus readIndex(std::string_view requested, std::string& actualName,
                       std::vector<IndexColumn>& cols) const {
        Statement find(*conn_,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                       "COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
        if (!find.ok() || !find.bindText(1, table_) || !find.bindText(2, requested)) {
            return conn_->engineError("Reading the index failed");
        }
        if (find.step() != SQLITE_ROW) {
            return error(kErrIndexNotFound,
                         "'" + std::string(requested) + "' isn't an index in this table.");
        }
        actualName = find.text(0);
        Statement info(*conn_, "PRAGMA index_xinfo(" + quoteIdentifier(actualName) + ")");
        if (!info.ok()) {
            return conn_->engineError("Reading the index failed");
        }
        // Columns: seqno, cid, name, desc, coll, key. Rows with key = 0 are the
        // row id that SQLite appends; an expression column (cid -2) has no name.
        while (info.step() == SQLITE_ROW) {
            if (info.integer(5) == 0) {
                continue;
            }
            if (info.integer(1) < 0) {
                return error(kErrEngine, "The index '" + actualName +
                                             "' uses an expression and cannot be used for seeks.");
            }
            cols.push_back(IndexColumn{info.text(2), info.text(4), info.integer(3) != 0});
        }
        if (cols.empty()) {
            return error(kErrIndexNotFound,
                         "'" + std::string(requested) + "' isn't an index in this table.");
        }
        return DbStatus::success();
    }

    std::string columnRef(const IndexColumn& c) const {
        std::string out = quoteIdentifier(c.name);
        if (!c.collation.empty()) {
            out += " COLLATE " + quoteIdentifier(c.collation);
        }
        return out;
    }

    // ORDER BY of the current index (physical order without one), optionally reversed.
    std::string orderBy(bool reversed) const {
        std::string out;
        for (const IndexColumn& c : indexColumns_) {
            out += columnRef(c);
            out += (c.descending != reversed) ? " DESC, " : " ASC, ";
        }
        out += reversed ? "rowid DESC" : "rowid ASC";
        return out;
    }

    // Condition "column lies after (or before) the key value in index order".
    // NULL sorts first in ascending and last in descending order.
    std::string beyond(const IndexColumn& c, bool keyIsNull, bool after) const {
        const bool upward = (c.descending != after);  // true: greater values qualify
        const std::string ref = columnRef(c);
        if (keyIsNull) {
            // Ascending: every non-null value lies after NULL, nothing before it.
            return (after != c.descending) ? "(" + ref + " IS NOT NULL)" : "(0)";
        }
        if (upward) {
            return "(" + ref + " > ?)";
        }
        return "(" + ref + " < ? OR " + ref + " IS NULL)";
    }

    std::string equalTo(const IndexColumn& c, bool keyIsNull) const {
        return keyIsNull ? "(" + quoteIdentifier(c.name) + " IS NULL)"
                         : "(" + columnRef(c) + " = ?)";
    }

    // The comparison of the leading index columns with the key, in index order.
    // Each non-null key value is one numbered parameter ("?N"), bound in key order.
    std::string seekCondition(SeekComparison comparison, const std::vector<Value>& key) const {
        if (comparison == SeekComparison::Equal) {
            std::string out;
            for (std::size_t i = 0; i < key.size(); ++i) {
                out += (i == 0 ? "" : " AND ") + equalTo(indexColumns_[i], key[i].isNull());
            }
            return out;
        }
        const bool after = comparison == SeekComparison::GreaterOrEqual ||
                           comparison == SeekComparison::Greater;
        const bool inclusive = comparison == SeekComparison::GreaterOrEqual ||
                               comparison == SeekComparison::LessOrEqual;
        return nested(0, key, after, inclusive);
    }

    // cond(i) = beyond(i) OR (equal(i) AND cond(i + 1)); past the last key
    // value, cond is true for an inclusive comparison and false otherwise.
    std::string nested(std::size_t i, const std::vector<Value>& key, bool after,
                       bool inclusive) const {
        if (i == key.size()) {
            return inclusive ? "1" : "0";
        }
        const IndexColumn& c = indexColumns_[i];
        const bool isNull = key[i].isNull();
        std::string b = numbered(beyond(c, isNull, after), i, key);
        std::string e = numbered(equalTo(c, isNull), i, key);
        return "(" + b + " OR (" + e + " AND " + nested(i + 1, key, after, inclusive) + "))";
    }

    // Replaces "?" by "?N" where N is the parameter number of key value i.
    static std::string numbered(const std::string& term, std::size_t i,
                                const std::vector<Value>& key) {
        int n = 0;
        for (std::size_t k = 0; k <= i; ++k) {
            if (!key[k].isNull()) {
                ++n;
            }
        }
        std::string out;
        for (char ch : term) {
            out += ch;
            if (ch == '?') {
                out += std::to_string(n);
            }
        }
        return out;
    }

    void clearPosition() {
        current_.reset();
        position_ = kNoRow;
        row_.clear();
    }

    // Takes the snapshot of row ids in index order that walking needs.
    DbStatus loadOrder() {
        Statement st(*conn_, "SELECT rowid FROM " + quoteIdentifier(table_) + " ORDER BY " +
                                    orderBy(false));
        if (!st.ok()) {
            return conn_->engineError("Reading the table failed");
        }
        std::vector<std::int64_t> order;
        int rc = SQLITE_ROW;
        while ((rc = st.step()) == SQLITE_ROW) {
            order.push_back(st.integer(0));
        }
        if (rc != SQLITE_DONE) {
            return conn_->engineError("Reading the table failed");
        }
        order_ = std::move(order);
        loaded_ = true;
        position_ = kNoRow;
        return DbStatus::success();
    }

    // Finds the current row in the snapshot (taking a new one when the row
    // came after it was taken).
    DbStatus locateCurrent() {
        if (loaded_ && position_ < order_.size() && order_[position_] == *current_) {
            return DbStatus::success();
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!loaded_ || attempt == 1) {
                if (DbStatus st = loadOrder(); !st.ok()) {
                    return st;
                }
            }
            const auto it = std::find(order_.begin(), order_.end(), *current_);
            if (it != order_.end()) {
                position_ = static_cast<std::size_t>(it - order_.begin());
                return DbStatus::success();
            }
        }
        clearPosition();
        return error(kErrNoCurrentRecord, "Record is deleted.");
    }

    // Makes the row with this id current; `position` is its place in the
    // snapshot when known (kNoRow otherwise); `missing` is the error when the
    // table has no such row.
    DbStatus loadRow(std::int64_t rowid, std::size_t position, DbStatus missing) {
        clearPosition();
        Statement st(*conn_, "SELECT * FROM " + quoteIdentifier(table_) + " WHERE rowid = ?1");
        if (!st.ok() || !st.bindInt(1, rowid)) {
            return conn_->engineError("Reading the row failed");
        }
        const int rc = st.step();
        if (rc == SQLITE_DONE) {
            return missing;
        }
        if (rc != SQLITE_ROW) {
            return conn_->engineError("Reading the row failed");
        }
        const int n = sqlite3_column_count(st.get());
        row_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            row_.push_back(st.value(i));
        }
        current_ = rowid;
        position_ = position;
        return DbStatus::success();
    }

    std::shared_ptr<Connection> conn_;
    std::string table_;
    std::vector<std::string> columns_;
    std::string indexName_;
    std::vector<IndexColumn> indexColumns_;
    // Row ids in index order for walking; taken when a walk needs it.
    std::vector<std::int64_t> order_;
    bool loaded_ = false;
    // The current row (none past the end or after a failed seek) and its
    // place in order_ when known.
    std::optional<std::int64_t> current_;
    std::size_t position_ = kNoRow;
    std::vector<Value> row_;
    bool noMatch_ = false;
    bool pessimistic_ = false;
    bool open_ = true;
};

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}
    ~SqliteDatabase() override = default;

    DbStatus openTable(std::string_view tableName, TableViewMode mode,
                       std::shared_ptr<TableView>& out) override {
        (void)mode;  // no edits are made through views, so both modes read alike
        if (!isOpen()) {
            return objectInvalid();
        }
        Statement find(*conn_,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                       "COLLATE NOCASE");
        if (!find.ok() || !find.bindText(1, tableName)) {
            return conn_->engineError("Opening the table failed");
        }
        if (find.step() != SQLITE_ROW) {
            return error(kErrTableNotFound, "The Microsoft Jet database engine cannot find the "
                                            "input table or query '" +
                                                std::string(tableName) + "'.");
        }
        const std::string actual = find.text(0);
        Statement info(*conn_, "PRAGMA table_info(" + quoteIdentifier(actual) + ")");
        if (!info.ok()) {
            return conn_->engineError("Opening the table failed");
        }
        std::vector<std::string> columns;
        while (info.step() == SQLITE_ROW) {
            columns.push_back(info.text(1));
        }
        auto view = std::make_shared<SqliteTableView>(conn_, actual, std::move(columns));
        // Physical (row id) order until an index is set.
        if (DbStatus st = view->moveFirst(); !st.ok()) {
            return st;
        }
        out = std::move(view);
        return DbStatus::success();
    }

    void close() override { conn_->close(); }
    bool isOpen() const override { return conn_->db != nullptr; }

    // One read transaction: SQLite takes its shared lock with the first read
    // and keeps it (and its page cache, unchecked) until the end, instead of
    // locking and checking the file again for every statement.
    void beginReading() override {
        if (conn_->db != nullptr && sqlite3_get_autocommit(conn_->db) != 0) {
            sqlite3_exec(conn_->db, "BEGIN", nullptr, nullptr, nullptr);
        }
    }
    void endReading() override {
        if (conn_->db != nullptr && sqlite3_get_autocommit(conn_->db) == 0) {
            sqlite3_exec(conn_->db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }

private:
    std::shared_ptr<Connection> conn_;
};

bool hasPlainHeader(const std::string& path, bool& empty) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto got = in.gcount();
    empty = got == 0;
    static constexpr char kMagic[] = "SQLite format 3";  // 15 characters + NUL = 16 bytes
    return got == 16 && std::equal(head.begin(), head.end(), kMagic, kMagic + 16);
}

// Opens the file, applies the key (when given) and reads the schema, which is
// where a wrong key shows.
int openConnection(const std::string& path, const OpenOptions& options,
                   const std::string* key, sqlite3*& db) {
    const int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX;
    db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (key != nullptr) {
        rc = sqlite3_key(db, key->data(), static_cast<int>(key->size()));
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    if (options.exclusive) {
        sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

class SqliteWorkspace final : public HandleWorkspace<Connection> {
protected:
    DbStatus openFound(const std::string& path, const std::string& found,
                       const OpenOptions& options, std::shared_ptr<Connection>& handle,
                       std::shared_ptr<Database>& out) override {
        bool empty = false;
        const bool plain = hasPlainHeader(found, empty);
        // A file without protection opens whatever password is given; anything
        // else is taken to be protected and needs the right one.
        const std::string noKey;
        const std::string* key = nullptr;
        if (!plain && !empty) {
            key = options.password ? &*options.password : &noKey;
        }
        if (key != nullptr && key->empty()) {
            // A protected file never opens without its password.
            return error(kErrBadPassword, "Not a valid password.");
        }
        auto conn = std::make_shared<Connection>();
        const int rc = openConnection(found, options, key, conn->db);
        if (rc != SQLITE_OK) {
            if (rc == SQLITE_NOTADB) {
                conn->close();
                return key != nullptr ? error(kErrBadPassword, "Not a valid password.")
                                      : error(kErrUnrecognizedFormat,
                                              "Unrecognized database format '" + path + "'.");
            }
            DbStatus st = conn->engineError("Could not open the database '" + path + "'");
            conn->close();
            return st;
        }
        out = std::make_shared<SqliteDatabase>(conn);
        handle = std::move(conn);
        return DbStatus::success();
    }
};

}  // namespace

std::unique_ptr<Engine> makeSqliteEngine() {
    return std::make_unique<WorkspaceEngine<SqliteWorkspace>>();
}

}  // namespace formetta::data
