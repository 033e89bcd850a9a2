// The SQLite/SQLCipher engine: seeks in index order, row walking, bookmarks,
// nulls, names without regard to case, passwords and invalidated objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "db_fixture.h"
#include "formetta/data/sqlite_engine.h"

namespace formetta::data {
namespace {

using testing::TempFolder;

const char* const kSchema = R"sql(
CREATE TABLE People (Num INTEGER, Name TEXT, Note TEXT);
CREATE UNIQUE INDEX ByNum ON People (Num);
CREATE INDEX ByName ON People (Name COLLATE NOCASE);
INSERT INTO People VALUES (30, 'carol', 'c'), (10, 'Alice', NULL), (20, 'bob', 'b'),
                          (40, NULL, 'n');
CREATE TABLE Chart (Pat INTEGER, Tab INTEGER, Stamp TEXT, Item TEXT);
CREATE INDEX PTD ON Chart (Pat, Tab, Stamp DESC);
INSERT INTO Chart VALUES (1, 2, '2024-01-01', 'old'), (1, 2, '2024-06-01', 'new'),
                         (1, 3, '2024-07-01', 'tab3'), (2, 2, '2024-02-02', 'p2'),
                         (1, NULL, '2024-03-03', 'nulltab');
)sql";

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::makeDatabase(dir.file("clinic.db"), kSchema);
        engine = makeSqliteEngine();
        ws = engine->workspace(0);
        ASSERT_TRUE(ws->openDatabase(dir.file("clinic.db"), {}, db).ok());
    }

    std::shared_ptr<TableView> view(const char* table, const char* index = nullptr) {
        std::shared_ptr<TableView> v;
        EXPECT_TRUE(db->openTable(table, TableViewMode::ReadOnly, v).ok());
        if (index != nullptr) {
            EXPECT_TRUE(v->setIndex(index).ok());
        }
        return v;
    }

    static std::string text(const TableView& v, const char* field) {
        FieldRead r = v.field(field);
        EXPECT_TRUE(r.status.ok()) << r.status.description;
        return r.value.isNull() ? "<null>" : r.value.toText();
    }

    TempFolder dir;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<Workspace> ws;
    std::shared_ptr<Database> db;
};

TEST_F(EngineTest, SeekFindsTheFirstRowInIndexOrder) {
    struct Case {
        const char* name;
        const char* table;
        const char* index;
        const char* comparison;
        std::vector<Value> key;
        const char* field;
        const char* expected;  // nullptr: no match
    };
    const Case cases[] = {
        {"equal number", "People", "ByNum", "=", {Value::integer(20)}, "Name", "bob"},
        {"number given as text", "People", "ByNum", "=", {Value::text("20")}, "Name", "bob"},
        {"no such number", "People", "ByNum", "=", {Value::integer(25)}, "Name", nullptr},
        {"empty text matches no number", "People", "ByNum", "=", {Value::text("")}, "Name",
         nullptr},
        {"greater or equal between keys", "People", "ByNum", ">=", {Value::integer(25)}, "Name",
         "carol"},
        {"greater than", "People", "ByNum", ">", {Value::integer(30)}, "Note", "n"},
        {"greater than the last", "People", "ByNum", ">", {Value::integer(40)}, "Name", nullptr},
        {"less than takes the nearest below", "People", "ByNum", "<", {Value::integer(30)},
         "Name", "bob"},
        {"less or equal", "People", "ByNum", "<=", {Value::integer(20)}, "Name", "bob"},
        {"name without regard to case", "People", "ByName", "=", {Value::text("ALICE")}, "Name",
         "Alice"},
        {"name not there", "People", "ByName", "=", {Value::text("dave")}, "Name", nullptr},
        {"name greater or equal", "People", "ByName", ">=", {Value::text("B")}, "Name", "bob"},
        {"leading column only: null tab sorts first", "Chart", "PTD", "=", {Value::integer(1)},
         "Item", "nulltab"},
        {"two columns: newest first", "Chart", "PTD", "=",
         {Value::integer(1), Value::integer(2)}, "Item", "new"},
        {"all three columns", "Chart", "PTD", "=",
         {Value::integer(1), Value::integer(2), Value::text("2024-01-01")}, "Item", "old"},
        {"greater or equal on a descending column", "Chart", "PTD", ">=",
         {Value::integer(1), Value::integer(2), Value::text("2024-03-01")}, "Item", "old"},
        {"less than on a descending column", "Chart", "PTD", "<",
         {Value::integer(1), Value::integer(2), Value::text("2024-03-01")}, "Item", "new"},
        {"greater or equal on a later tab", "Chart", "PTD", ">=",
         {Value::integer(1), Value::integer(3)}, "Item", "tab3"},
        {"past the patient", "Chart", "PTD", ">", {Value::integer(1)}, "Item", "p2"},
        {"greater or equal before the first patient", "Chart", "PTD", ">=",
         {Value::integer(0)}, "Item", "nulltab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = view(c.table, c.index);
        const auto cmp = seekComparisonFromText(c.comparison);
        ASSERT_TRUE(cmp.has_value());
        ASSERT_TRUE(v->seek(*cmp, c.key).ok());
        if (c.expected == nullptr) {
            EXPECT_TRUE(v->noMatch());
            EXPECT_EQ(v->field(c.field).status.number, kErrNoCurrentRecord);
        } else {
            EXPECT_FALSE(v->noMatch());
            EXPECT_EQ(text(*v, c.field), c.expected);
        }
    }
}

TEST_F(EngineTest, RowsWalkInIndexOrderFromASeekAndFromTheFirstRow) {
    struct Case {
        const char* name;
        const char* table;
        const char* index;  // nullptr: physical order
        std::vector<Value> seekKey;  // empty: moveFirst
        const char* field;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"physical order", "People", nullptr, {}, "Name", {"carol", "Alice", "bob", "<null>"}},
        {"name order, null first", "People", "ByName", {}, "Name",
         {"<null>", "Alice", "bob", "carol"}},
        {"number order", "People", "ByNum", {}, "Num", {"10", "20", "30", "40"}},
        {"from a seek to the end", "Chart", "PTD", {Value::integer(1)}, "Item",
         {"nulltab", "new", "old", "tab3", "p2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = view(c.table, c.index);
        if (c.seekKey.empty()) {
            ASSERT_TRUE(v->moveFirst().ok());
        } else {
            ASSERT_TRUE(v->seek(SeekComparison::GreaterOrEqual, c.seekKey).ok());
        }
        std::vector<std::string> got;
        while (!v->eof()) {
            got.push_back(text(*v, c.field));
            ASSERT_TRUE(v->moveNext().ok());
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(v->moveNext().number, kErrNoCurrentRecord);
        EXPECT_EQ(v->field(c.field).status.number, kErrNoCurrentRecord);
    }
}

TEST_F(EngineTest, RowsAddedWhileTheViewIsOpenAreFoundAndWalked) {
    auto v = view("People", "ByNum");
    ASSERT_TRUE(v->moveFirst().ok());
    ASSERT_TRUE(v->moveNext().ok());  // the walk has taken its snapshot
    ASSERT_EQ(text(*v, "Name"), "bob");
    // Another program adds a row meanwhile.
    testing::makeDatabase(dir.file("clinic.db"),
                          "INSERT INTO People VALUES (25, 'dan', 'd');");
    ASSERT_TRUE(v->moveNext().ok());
    EXPECT_EQ(text(*v, "Name"), "carol");  // the old snapshot goes on
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(25)}).ok());
    ASSERT_FALSE(v->noMatch());
    ASSERT_TRUE(v->moveNext().ok());  // from the new row the walk takes a new snapshot
    EXPECT_EQ(text(*v, "Name"), "carol");
    ASSERT_TRUE(v->moveFirst().ok());
    std::vector<std::string> names;
    while (!v->eof()) {
        names.push_back(text(*v, "Num"));
        ASSERT_TRUE(v->moveNext().ok());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"10", "20", "25", "30", "40"}));
}

// Statements are kept prepared between reads: a read after another program
// changed the table sees the change, and the reads before it hold no lock
// that would keep the other program from writing.
TEST_F(EngineTest, ReadsAgainAfterAnotherProgramWritesSeeTheChange) {
    auto v = view("People", "ByNum");
    for (const char* name : {"bobby", "robert", "bob"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(20)}).ok());
        std::string mark;
        ASSERT_TRUE(v->bookmark(mark).ok());
        ASSERT_TRUE(v->moveNext().ok());
        testing::makeDatabase(dir.file("clinic.db"), std::string("UPDATE People SET Name = '") +
                                                         name + "' WHERE Num = 20;");
        ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(20)}).ok());
        EXPECT_EQ(text(*v, "Name"), name);
        ASSERT_TRUE(v->moveFirst().ok());
        ASSERT_TRUE(v->setBookmark(mark).ok());
        EXPECT_EQ(text(*v, "Name"), name);
    }
}

TEST_F(EngineTest, ReadsBetweenBeginAndEndSeeOneStateOfTheFile) {
    auto v = view("People", "ByNum");
    db->beginReading();
    db->beginReading();  // a second begin changes nothing
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(20)}).ok());
    EXPECT_EQ(text(*v, "Name"), "bob");
    // Another program cannot write meanwhile...
    EXPECT_THROW(testing::makeDatabase(dir.file("clinic.db"),
                                       "UPDATE People SET Name = 'bobby' WHERE Num = 20;"),
                 std::runtime_error);
    ASSERT_TRUE(v->moveFirst().ok());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(20)}).ok());
    EXPECT_EQ(text(*v, "Name"), "bob");
    db->endReading();
    db->endReading();
    // ...and can once the reading has ended; the next read sees its change.
    testing::makeDatabase(dir.file("clinic.db"), "UPDATE People SET Name = 'bobby' WHERE Num = 20;");
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(20)}).ok());
    EXPECT_EQ(text(*v, "Name"), "bobby");
}

TEST_F(EngineTest, BookmarkRepositionsExactlyOnTheRow) {
    auto v = view("People", "ByName");
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::text("bob")}).ok());
    std::string mark;
    ASSERT_TRUE(v->bookmark(mark).ok());
    ASSERT_TRUE(v->moveFirst().ok());
    ASSERT_EQ(text(*v, "Name"), "<null>");
    ASSERT_TRUE(v->setBookmark(mark).ok());
    EXPECT_EQ(text(*v, "Name"), "bob");
    // The walk goes on from the bookmarked row in index order.
    ASSERT_TRUE(v->moveNext().ok());
    EXPECT_EQ(text(*v, "Name"), "carol");

    // A bookmark taken on one view repositions another view of the same table.
    auto other = view("People");
    ASSERT_TRUE(other->setBookmark(mark).ok());
    EXPECT_EQ(text(*other, "Note"), "b");

    for (const char* bad : {"", "abc", "999", "12x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(v->setBookmark(bad).number, kErrBadBookmark);
    }
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::text("nobody")}).ok());
    EXPECT_EQ(v->bookmark(mark).number, kErrNoCurrentRecord);
}

TEST_F(EngineTest, FieldsByNameWithNulls) {
    auto v = view("People", "ByNum");
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(10)}).ok());
    EXPECT_TRUE(v->field("Note").value.isNull());
    EXPECT_TRUE(v->field("Note").status.ok());
    EXPECT_EQ(v->field("nAmE").value, Value::text("Alice"));
    EXPECT_EQ(v->field("NUM").value, Value::integer(10));
    EXPECT_EQ(v->field("Missing").status.number, kErrFieldNotFound);
}

TEST_F(EngineTest, UnknownNamesAndMisuseGiveTheirErrors) {
    std::shared_ptr<TableView> v;
    EXPECT_EQ(db->openTable("Nope", TableViewMode::ReadOnly, v).number, kErrTableNotFound);
    EXPECT_EQ(v, nullptr);
    ASSERT_TRUE(db->openTable("people", TableViewMode::Updatable, v).ok());
    EXPECT_TRUE(v->setLockEdits(false).ok());
    EXPECT_EQ(v->setIndex("NoSuchIndex").number, kErrIndexNotFound);
    // An index of another table is no index of this one.
    EXPECT_EQ(v->setIndex("PTD").number, kErrIndexNotFound);
    EXPECT_NE(v->seek(SeekComparison::Equal, {Value::integer(1)}).number, 0);
    ASSERT_TRUE(v->setIndex("bynum").ok());
    EXPECT_EQ(v->currentIndex(), "ByNum");
    EXPECT_EQ(v->seek(SeekComparison::Equal, {}).number, kErrBadArgument);
    EXPECT_EQ(v->seek(SeekComparison::Equal, {Value::integer(1), Value::integer(2)}).number,
              kErrBadArgument);
    std::shared_ptr<Database> none;
    EXPECT_EQ(ws->openDatabase(dir.file("absent.mdb"), {}, none).number, kErrFileNotFound);
}

TEST_F(EngineTest, SeekValuesNeverBecomeStatementText) {
    auto v = view("People", "ByName");
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::text("x' OR '1'='1")}).ok());
    EXPECT_TRUE(v->noMatch());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::text("bob\"; DROP TABLE People; --")}).ok());
    EXPECT_TRUE(v->noMatch());
    ASSERT_TRUE(v->moveFirst().ok());
    EXPECT_FALSE(v->eof());
}

TEST_F(EngineTest, ClosingAParentInvalidatesItsChildren) {
    auto a = view("People", "ByNum");
    auto b = view("Chart");
    ASSERT_TRUE(a->moveFirst().ok());
    b->close();
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(b->moveFirst().number, kErrObjectInvalid);
    EXPECT_TRUE(a->isOpen());

    ws->close();
    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(a->isOpen());
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(a->seek(SeekComparison::Equal, {Value::integer(10)}).number, kErrObjectInvalid);
    EXPECT_EQ(a->field("Name").status.number, kErrObjectInvalid);
    std::shared_ptr<TableView> v;
    EXPECT_EQ(db->openTable("People", TableViewMode::ReadOnly, v).number, kErrObjectInvalid);

    // Workspace 0 is a fresh one after its close.
    auto fresh = engine->workspace(0);
    EXPECT_NE(fresh, ws);
    EXPECT_TRUE(fresh->isOpen());
    EXPECT_EQ(engine->workspace(0), fresh);
}

TEST(EngineFiles, PasswordsAndFileNamesWithoutRegardToCase) {
    TempFolder dir;
    const std::string secret = "S3CRET";
    testing::makeDatabase(dir.file("ZEP.MDB"), "CREATE TABLE T (A INTEGER);", &secret);
    testing::makeDatabase(dir.file("Appoint.mdb"), "CREATE TABLE T (A INTEGER);");
    testing::writeFile(dir.file("empty.mdb"), "");

    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> password;
        int expected;
    };
    const Case cases[] = {
        {"right password, name in other case", "zep.mdb", "S3CRET", 0},
        {"right password, exact name", "ZEP.MDB", "S3CRET", 0},
        {"wrong password", "zep.mdb", "WRONG", kErrBadPassword},
        {"password in other case", "zep.mdb", "s3cret", kErrBadPassword},
        {"empty password", "zep.mdb", "", kErrBadPassword},
        {"no password", "zep.mdb", std::nullopt, kErrBadPassword},
        {"plain file needs none", "APPOINT.MDB", std::nullopt, 0},
        {"plain file ignores one", "appoint.mdb", "ANYTHING", 0},
        {"empty file is an empty database", "EMPTY.mdb", "X", 0},
        {"missing file", "nothere.mdb", "S3CRET", kErrFileNotFound},
    };
    auto engine = makeSqliteEngine();
    auto ws = engine->workspace(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Database> db;
        OpenOptions options;
        options.password = c.password;
        const DbStatus st = ws->openDatabase(dir.file(c.file), options, db);
        EXPECT_EQ(st.number, c.expected) << st.description;
        if (c.password && !c.password->empty()) {
            EXPECT_EQ(st.description.find(*c.password), std::string::npos);
        }
        EXPECT_EQ(db != nullptr, c.expected == 0);
    }
}

TEST(EngineValues, TextAndNumberForms) {
    struct Case {
        const char* name;
        Value value;
        const char* text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    };
    const Case cases[] = {
        {"null", Value(), "", std::nullopt, std::nullopt},
        {"integer", Value::integer(-42), "-42", -42.0, -42},
        {"integer beyond a double's precision", Value::integer(9007199254740993),
         "9007199254740993", 9007199254740992.0, 9007199254740993},
        {"whole real", Value::real(5.0), "5", 5.0, 5},
        {"real", Value::real(3.25), "3.25", 3.25, std::nullopt},
        {"real out of range", Value::real(1e30), "1e+30", 1e30, std::nullopt},
        {"numeric text with blanks", Value::text(" 7 "), " 7 ", 7.0, 7},
        {"decimal text", Value::text("2.5"), "2.5", 2.5, std::nullopt},
        {"text", Value::text("abc"), "abc", std::nullopt, std::nullopt},
        {"number then text", Value::text("12abc"), "12abc", std::nullopt, std::nullopt},
        {"empty text", Value::text(""), "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toText(), c.text);
        EXPECT_EQ(c.value.toNumber(), c.number);
        EXPECT_EQ(c.value.toInteger(), c.integer);
    }
}

}  // namespace
}  // namespace formetta::data
