// The database engine that Formetta reads the clinic's database files through:
// a workspace that opens database files (optionally with a password), table views
// ordered by a named index, seek, bookmarks, row walking and fields by name.
//
// The interface carries no type of the library behind it; makeSqliteEngine()
// (sqlite_engine.h) is the shipped adapter, tests may hand in fakes.
//
// Nothing here throws. Every operation that can fail returns a DbStatus whose
// number is the engine's error number (0 = success) and whose description is the
// engine's standard text for it; callers report it through the error scheme.
//
// Lifetime: a database keeps working only while its workspace is open; a view
// only while its database is open. Closing a parent invalidates its children,
// and every later call on an invalidated object fails with error 3420
// (kErrObjectInvalid), which callers read as "the connection is gone".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace formetta::data {

// Error numbers the callers test for. Descriptions come with each DbStatus.
inline constexpr int kErrObjectNotSet = 91;          // object variable not set
inline constexpr int kErrNoCurrentIndex = 3019;      // seek without a current index
inline constexpr int kErrNoCurrentRecord = 3021;     // no current record (EOF/BOF)
inline constexpr int kErrFileNotFound = 3024;        // could not find file
inline constexpr int kErrBadPassword = 3031;         // not a valid password
inline constexpr int kErrTableNotFound = 3078;       // table does not exist
inline constexpr int kErrBadBookmark = 3159;         // not a valid bookmark
inline constexpr int kErrFieldNotFound = 3265;       // item not found in this collection
inline constexpr int kErrUnrecognizedFormat = 3343;  // not a database file
inline constexpr int kErrObjectInvalid = 3420;       // object invalid or no longer set
inline constexpr int kErrIndexNotFound = 3800;       // not an index in this table
inline constexpr int kErrEngine = 3146;              // any other engine/driver failure
inline constexpr int kErrBadArgument = 5;            // invalid procedure call or argument

struct DbStatus {
    int number = 0;
    std::string description;

    bool ok() const { return number == 0; }
    static DbStatus success() { return {}; }
};

// One field value: null, an integer, a real number, text or bytes.
class Value {
public:
    Value() = default;  // null
    static Value null() { return {}; }
    static Value integer(std::int64_t v);
    static Value real(double v);
    static Value text(std::string v);
    static Value blob(std::string bytes);

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isText() const { return std::holds_alternative<Text>(v_); }
    bool isBlob() const { return std::holds_alternative<Blob>(v_); }

    // The value as text, untrimmed: integers in decimal, reals in their shortest
    // round-trip form ("5" for 5.0, "3.25"), text and bytes as stored, null as "".
    std::string toText() const;
    // The value as a number: integers and reals as they are; text when, after
    // trimming blanks, it is a whole decimal number; otherwise (null, bytes,
    // other text) no number.
    std::optional<double> toNumber() const;
    // The value as a whole number, exact for integers of any size: integers as
    // they are, reals without a fraction, text that is a whole decimal number
    // after trimming blanks; otherwise no number.
    std::optional<std::int64_t> toInteger() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    struct Text {
        std::string s;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Blob {
        std::string s;
        friend bool operator==(const Blob&, const Blob&) = default;
    };
    std::variant<std::monostate, std::int64_t, double, Text, Blob> v_;
};

// A field read: the value (possibly null) or the error that prevented the read.
struct FieldRead {
    Value value;
    DbStatus status;
};

// Comparison of a seek, in the order of the current index.
enum class SeekComparison { Equal, GreaterOrEqual, Greater, LessOrEqual, Less };

// The comparison texts callers use ("=", ">=", ">", "<=", "<"); nullopt for others.
std::optional<SeekComparison> seekComparisonFromText(std::string_view text);

// A table view ("table-type recordset"): the rows of one table in the order of
// its current index (physical order before an index is set). The position is
// either on a row or past the end (eof()).
class TableView {
public:
    virtual ~TableView() = default;

    // Optimistic (false) or pessimistic (true) locking for edits; Formetta never
    // edits through a view, it only asks for optimistic locking.
    virtual DbStatus setLockEdits(bool pessimistic) = 0;
    // Makes the named index current; the position becomes undefined until the
    // next seek or move. Error 3800 when the table has no such index.
    virtual DbStatus setIndex(std::string_view indexName) = 0;
    virtual std::string currentIndex() const = 0;

    // Positions on the first row (in index order) whose key compares with the
    // given key values as asked. Fewer key values than index columns compare
    // only the leading columns. When nothing matches, noMatch() becomes true and
    // the position is undefined (reading fields then fails with 3021).
    virtual DbStatus seek(SeekComparison comparison, const std::vector<Value>& key) = 0;
    virtual bool noMatch() const = 0;

    // Bookmark of the current row (opaque bytes, storable as text); setBookmark
    // repositions exactly on that row. Error 3021 without a current row, 3159 for
    // a bookmark that names no row of this view.
    virtual DbStatus bookmark(std::string& out) const = 0;
    virtual DbStatus setBookmark(std::string_view bookmark) = 0;

    virtual DbStatus moveFirst() = 0;
    virtual DbStatus moveNext() = 0;
    // True past the last row (and in an empty view). A view that is no longer
    // valid reports true as well.
    virtual bool eof() const = 0;

    // Field of the current row by name, matched without regard to letter case.
    // Error 3265 for an unknown name, 3021 without a current row.
    virtual FieldRead field(std::string_view name) const = 0;

    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

enum class TableViewMode { Updatable, ReadOnly };

class Database {
public:
    virtual ~Database() = default;

    // Opens a table view of the named table (error 3078 when there is none).
    virtual DbStatus openTable(std::string_view tableName, TableViewMode mode,
                               std::shared_ptr<TableView>& out) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Reads between beginReading() and endReading() see one state of the
    // database, and another program's write may have to wait for the end (a
    // batch reads each patient's rows that way); outside them each read sees
    // the latest state. Engines without such a state do nothing.
    virtual void beginReading() {}
    virtual void endReading() {}
};

struct OpenOptions {
    bool exclusive = false;
    bool readOnly = false;
    // The password; nullopt = no connect text. A file without protection opens
    // whatever password is given.
    std::optional<std::string> password;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens a database file. The file's name is found without regard to letter
    // case in its folder. Errors: 3024 missing file, 3031 wrong password,
    // 3343 not a database, 3146 other failures.
    virtual DbStatus openDatabase(const std::string& path, const OpenOptions& options,
                                  std::shared_ptr<Database>& out) = 0;
    // Closes every database opened through this workspace.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Workspace number `index` (Formetta uses 0); a closed workspace is replaced
    // by a fresh one on the next call.
    virtual std::shared_ptr<Workspace> workspace(int index) = 0;
};

}  // namespace formetta::data
