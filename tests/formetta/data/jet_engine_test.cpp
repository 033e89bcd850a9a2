// The Access (Jet) engine: file kinds and passwords from the header, date
// texts, the same answers as the SQLite engine on the same data (the clinic's
// Access files mirrored to SQLite with mdbtools' export tools), and damaged
// files that fail without crashing.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

#include "formetta/data/database_files.h"
#include "formetta/data/jet_engine.h"
#include "formetta/data/jet_header.h"
#include "formetta/data/jet_values.h"
#include "formetta/data/sqlite_engine.h"
#include "jet_fixture.h"

namespace formetta::data {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

TEST(JetHeader, KindComesFromTheFirstBytes) {
    std::string jet(64, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    std::string ace(64, '\0');
    ace.replace(4, 15, "Standard ACE DB");
    const struct {
        std::string head;
        DatabaseFileKind kind;
    } cases[] = {
        {"", DatabaseFileKind::Empty},
        {std::string("SQLite format 3\0rest", 20), DatabaseFileKind::Sqlite},
        {"SQLite format 3", DatabaseFileKind::Other},  // cut short
        {jet, DatabaseFileKind::Jet},
        {ace, DatabaseFileKind::Jet},
        {"\x01\x02random bytes of a keyed SQLCipher file", DatabaseFileKind::Other},
        {jet.substr(0, 10), DatabaseFileKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(databaseFileKind(c.head), c.kind) << ::testing::PrintToString(c.head);
    }
}

TEST(JetHeader, PasswordsOfTheTestFiles) {
    REQUIRE_JET_FIXTURES(dir);
    const struct {
        const char* file;
        int version;
        const char* password;
    } cases[] = {
        {"clinic/zep.mdb", 1, ""},
        {"clinic/zep-protected.mdb", 1, "ZEPTEST1"},
        {"clinic/Appoint.mdb", 1, ""},
        {"DateTestDatabase.mdb", 1, ""},
        {"nwind.mdb", 0, ""},
    };
    for (const auto& c : cases) {
        const auto header = readJetHeader(readBytes(dir + c.file).substr(0, kJetHeaderBytes));
        ASSERT_TRUE(header.has_value()) << c.file;
        EXPECT_EQ(header->version, c.version) << c.file;
        EXPECT_EQ(header->password, c.password) << c.file;
    }
}

TEST(JetHeader, OpensOnlyWithTheFilesPassword) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    // A copy protected with another password, encoded as the header stores it.
    std::string bytes = readBytes(dir + "clinic/zep.mdb");
    std::string head = bytes.substr(0, kJetHeaderBytes);
    ASSERT_TRUE(writeJet4Password(head, "Other#99"));
    bytes.replace(0, head.size(), head);
    writeBytes(tmp.file("other.mdb"), bytes);
    std::filesystem::copy_file(dir + "clinic/zep-protected.mdb", tmp.file("protected.mdb"));
    std::filesystem::copy_file(dir + "clinic/zep.mdb", tmp.file("open.mdb"));

    const struct {
        const char* file;
        std::optional<std::string> password;
        int number;
    } cases[] = {
        {"protected.mdb", "ZEPTEST1", 0},
        {"protected.mdb", "zeptest1", kErrBadPassword},
        {"protected.mdb", "", kErrBadPassword},
        {"protected.mdb", std::nullopt, kErrBadPassword},
        {"other.mdb", "Other#99", 0},
        {"other.mdb", "ZEPTEST1", kErrBadPassword},
        {"open.mdb", "ANYTHING", 0},
        {"open.mdb", std::nullopt, 0},
    };
    auto engine = makeDatabaseFileEngine();
    for (const auto& c : cases) {
        std::shared_ptr<Database> db;
        OpenOptions options;
        options.password = c.password;
        const DbStatus st = engine->workspace(0)->openDatabase(tmp.file(c.file), options, db);
        EXPECT_EQ(st.number, c.number) << c.file << " " << c.password.value_or("<none>");
        if (st.ok()) {
            std::shared_ptr<TableView> v;
            ASSERT_TRUE(db->openTable("patient", TableViewMode::ReadOnly, v).ok());
            EXPECT_EQ(v->field("Last_Name").value.toText(), "Smith");
        }
    }
}

TEST(JetDates, DayCountsBecomeTheDateText) {
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30"},
        {1.5, "1899-12-31 12:00"},
        {-1.25, "1899-12-29 06:00"},  // before 1899-12-30 the fraction still counts forward
        {-0.5, "1899-12-30 12:00"},
        {2.0 + 1.0 / 86400.0, "1900-01-01 00:00:01"},
        {45550.354166666664, "2024-09-15 08:30"},
        {29285.0, "1980-03-05"},
        {2958465.0, "9999-12-31"},
        {-657434.0, "0100-01-01"},
        {59.0, "1900-02-27"},
        {61.0, "1900-03-01"},
        {2.0 - 0.1 / 86400.0, "1900-01-01"},  // a rounding up to midnight is the next day
    };
    for (const auto& c : cases) EXPECT_EQ(jetDateText(c.days), c.text) << c.days;
}

// ---------------------------------------------------------------------------
// The same questions to both engines, answered alike.

std::string show(const Value& v) {
    if (v.isNull()) return "null";
    if (v.isInteger()) return "int " + v.toText();
    if (v.isReal()) return "real " + v.toText();
    if (v.isBlob()) return "bytes " + std::to_string(v.toText().size());
    return "text '" + v.toText() + "'";
}

struct TableSpec {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> indexes;
};

// Everything a table answers: walks in file order and in every index's
// order, seeks on every key value (and case variants and misses), bookmarks.
class Transcript {
public:
    Transcript(Database& db, const TableSpec& table) : db_(db), table_(table) {}

    std::vector<std::string> run() {
        std::shared_ptr<TableView> v;
        const DbStatus st = db_.openTable(table_.name, TableViewMode::ReadOnly, v);
        if (!st.ok()) return {"open " + std::to_string(st.number)};
        out_.push_back("file order");
        walk(*v);
        for (const std::string& index : table_.indexes) {
            out_.push_back("index " + index + ": " + std::to_string(v->setIndex(index).number));
            out_.push_back("first: " + std::to_string(v->moveFirst().number));
            walk(*v);
            seeks(*v, index);
        }
        return out_;
    }

private:
    void row(TableView& v) {
        std::string line;
        for (const std::string& c : table_.columns) {
            const FieldRead r = v.field(c);
            line += c + "=" + (r.status.ok() ? show(r.value) : "error " +
                                                                   std::to_string(r.status.number));
            line += "; ";
        }
        out_.push_back(line);
    }

    void walk(TableView& v) {
        for (int guard = 0; !v.eof() && guard < 1000; ++guard) {
            row(v);
            const DbStatus st = v.moveNext();
            if (!st.ok()) {
                out_.push_back("next " + std::to_string(st.number));
                break;
            }
        }
        out_.push_back("eof");
    }

    // The key values to seek: every first-column value of the table, its
    // case variants, and values that match nothing.
    std::vector<Value> probes(TableView& v) {
        std::vector<Value> keys;
        (void)v.moveFirst();
        const std::string& column = keyColumn_;
        for (int guard = 0; !v.eof() && guard < 1000; ++guard) {
            const Value value = v.field(column).value;
            keys.push_back(value);
            if (value.isText()) {
                std::string upper = value.toText();
                std::string lower = upper;
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                keys.push_back(Value::text(upper));
                keys.push_back(Value::text(lower));
                keys.push_back(Value::text(value.toText() + "x"));
            } else if (value.isInteger()) {
                keys.push_back(Value::text(value.toText()));  // a number given as text
                keys.push_back(Value::integer(*value.toInteger() + 1));
            }
            (void)v.moveNext();
        }
        // Misses below and above every value. Text that is no number is not
        // asked of a numeric column: there the engines differ on purpose (the
        // Access engine refuses the type; SQLite sorts numbers before text).
        const bool numeric = !keys.empty() && (keys.front().isInteger() || keys.front().isReal());
        if (numeric) {
            keys.push_back(Value::integer(-5));
            keys.push_back(Value::integer(99999));
        } else {
            keys.push_back(Value::text("zzz"));
            keys.push_back(Value::text(""));
        }
        return keys;
    }

    void seeks(TableView& v, const std::string& index) {
        keyColumn_ = indexKeyColumn(index);
        if (keyColumn_.empty()) keyColumn_ = table_.columns.front();
        const std::vector<Value> keys = probes(v);
        const std::pair<SeekComparison, const char*> comparisons[] = {
            {SeekComparison::Equal, "="},      {SeekComparison::GreaterOrEqual, ">="},
            {SeekComparison::Greater, ">"},    {SeekComparison::LessOrEqual, "<="},
            {SeekComparison::Less, "<"},
        };
        for (const Value& key : keys) {
            for (const auto& [comparison, text] : comparisons) {
                const DbStatus st = v.seek(comparison, {key});
                out_.push_back(std::string("seek ") + text + " " + show(key) + ": " +
                               std::to_string(st.number) + (v.noMatch() ? " no match" : ""));
                if (!st.ok() || v.noMatch()) continue;
                row(v);
                // The bookmark leads back to the same row after moving away.
                std::string mark;
                if (!v.bookmark(mark).ok()) {
                    out_.push_back("no bookmark");
                    continue;
                }
                (void)v.moveFirst();
                out_.push_back("back: " + std::to_string(v.setBookmark(mark).number));
                row(v);
                const DbStatus next = v.moveNext();
                out_.push_back("next: " + std::to_string(next.number) + (v.eof() ? " eof" : ""));
                if (!v.eof()) row(v);
            }
        }
        out_.push_back("bad bookmark: " + std::to_string(v.setBookmark("no such row").number));
    }

    std::string indexKeyColumn(const std::string& index) const {
        const auto it = keyColumns.find(index);
        return it == keyColumns.end() ? std::string() : it->second;
    }

public:
    std::map<std::string, std::string> keyColumns;

private:
    Database& db_;
    const TableSpec& table_;
    std::vector<std::string> out_;
    std::string keyColumn_;
};

struct ClinicFile {
    const char* file;
    std::vector<TableSpec> tables;
    std::map<std::string, std::string> keyColumns;  // index → its first column
    const char* extraSql;                           // indexes (and corrections) of the mirror
};

std::vector<ClinicFile> clinicFiles() {
    return {
        {"zep.mdb",
         {{"Patient",
           {"Pat_Numb", "Last_Name", "First_Name", "Address1", "City", "Province", "Post_Code",
            "Home_Phone", "Work_Phone", "Cell_Phone", "Doctor", "PHN", "Dob", "SEX", "RefName",
            "FamilyDocName", "Next_Of_Kin", "Allergy1", "Misc_Info1", "Misc_Info2", "E_mail"},
           {"Patient_Number"}},
          {"Doctor",
           {"NewDoc_Numb", "Doc_Name", "NewMCIB", "Clinic", "OtherNumb", "Expand1", "Expand2",
            "Expand3"},
           {"NewDoc_Numb"}},
          {"RefDoc", {"RefDoc_Numb", "RefName", "Phone", "Fax", "Email"}, {"REFNAME", "PrimaryKey"}},
          {"INFO",
           {"Pat_Numb", "Tab", "Date", "Item20", "Item21", "Item22", "Item23", "Item24", "Item25",
            "Item26", "Item27", "Item28"},
           {"Pat_Type_Date"}}},
         {{"Patient_Number", "Pat_Numb"},
          {"NewDoc_Numb", "NewDoc_Numb"},
          {"REFNAME", "RefName"},
          {"PrimaryKey", "RefDoc_Numb"},
          {"Pat_Type_Date", "Pat_Numb"}},
         // mdb-export writes an empty text as NULL; the file holds empty texts here.
         "UPDATE Doctor SET Expand1 = '', Expand3 = '' WHERE NewDoc_Numb = 2;"
         "CREATE UNIQUE INDEX Patient_Number ON Patient (Pat_Numb);"
         "CREATE UNIQUE INDEX NewDoc_Numb ON Doctor (NewDoc_Numb);"
         "CREATE UNIQUE INDEX PrimaryKey ON RefDoc (RefDoc_Numb);"
         "CREATE INDEX REFNAME ON RefDoc (RefName COLLATE NOCASE);"
         "CREATE INDEX Pat_Type_Date ON INFO (Pat_Numb, Tab, \"Date\" DESC);"},
        {"Appoint.mdb",
         {{"APTS",
           {"Apt_Numb", "Pat_Numb", "Apt_Date", "Apt_Time", "Doctor", "Apt_Type", "Notes"},
           {"PrimaryKey", "Apt_Pat"}}},
         {{"PrimaryKey", "Apt_Numb"}, {"Apt_Pat", "Pat_Numb"}},
         "CREATE UNIQUE INDEX PrimaryKey ON APTS (Apt_Numb);"
         "CREATE INDEX Apt_Pat ON APTS (Pat_Numb, Apt_Date COLLATE NOCASE);"},
        {"QuendalPharmacy.mdb",
         {{"Pharmacy", {"PharmacyID", "Pharmacy", "Address1", "City", "Postal", "Phone", "Fax", "Note2"},
           {"PharmacyID"}}},
         {{"PharmacyID", "PharmacyID"}},
         "CREATE UNIQUE INDEX PharmacyID ON Pharmacy (PharmacyID);"},
    };
}

TEST(JetContract, AnswersAsTheSqliteEngineOnTheSameData) {
    REQUIRE_JET_FIXTURES(dir);
    if (!testing::haveMdbTools()) GTEST_SKIP() << "mdb-export/mdb-schema (mdbtools) missing";
    TempFolder tmp;
    auto jet = makeJetEngine();
    auto sqlite = makeSqliteEngine();
    for (const ClinicFile& f : clinicFiles()) {
        const std::string access = dir + "clinic/" + f.file;
        const std::string mirror = tmp.file(std::string(f.file) + ".sqlite");
        std::vector<std::string> names;
        for (const TableSpec& t : f.tables) names.push_back(t.name);
        testing::mirrorToSqlite(access, names, mirror, f.extraSql);

        std::shared_ptr<Database> a;
        std::shared_ptr<Database> b;
        ASSERT_TRUE(jet->workspace(0)->openDatabase(access, {}, a).ok()) << f.file;
        ASSERT_TRUE(sqlite->workspace(0)->openDatabase(mirror, {}, b).ok()) << f.file;
        for (const TableSpec& t : f.tables) {
            Transcript ta(*a, t);
            Transcript tb(*b, t);
            ta.keyColumns = tb.keyColumns = f.keyColumns;
            const std::vector<std::string> fromAccess = ta.run();
            const std::vector<std::string> fromSqlite = tb.run();
            ASSERT_GT(fromAccess.size(), 10u) << t.name;
            for (std::size_t i = 0; i < std::max(fromAccess.size(), fromSqlite.size()); ++i) {
                const std::string x = i < fromAccess.size() ? fromAccess[i] : "<missing>";
                const std::string y = i < fromSqlite.size() ? fromSqlite[i] : "<missing>";
                ASSERT_EQ(x, y) << f.file << " " << t.name << " line " << i;
            }
        }
    }
}

// What the clinic files hold where the SQLite sample differs in kind: dates
// from Date/Time columns, accented text, nulls and empty texts.
TEST(JetEngine, ReadsTheClinicValues) {
    REQUIRE_JET_FIXTURES(dir);
    auto engine = makeJetEngine();
    std::shared_ptr<Database> db;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(dir + "clinic/ZEP.MDB", {}, db).ok());
    std::shared_ptr<TableView> v;
    ASSERT_TRUE(db->openTable("PATIENT", TableViewMode::Updatable, v).ok());
    ASSERT_TRUE(v->setIndex("patient_number").ok());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::text("1002")}).ok());
    ASSERT_FALSE(v->noMatch());
    EXPECT_EQ(v->field("First_Name").value, Value::text("Marie-Hélène"));
    EXPECT_EQ(v->field("Next_Of_Kin").value, Value::text("Luc D'Arcy"));
    EXPECT_EQ(v->field("Dob").value, Value::text("1955-11-30"));
    EXPECT_EQ(v->field("Pat_Numb").value, Value::integer(1002));
    EXPECT_TRUE(v->field("Work_Phone").value.isNull());
    // "=" on the whole-number key: a miss leaves no row, and the next seek
    // still finds its own row (not the one before the miss); a key with a
    // fraction matches nothing, a negative one nothing either.
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(99999)}).ok());
    EXPECT_TRUE(v->noMatch());
    EXPECT_TRUE(v->eof());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(1003)}).ok());
    ASSERT_FALSE(v->noMatch());
    EXPECT_EQ(v->field("Pat_Numb").value, Value::integer(1003));
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::real(1001.5)}).ok());
    EXPECT_TRUE(v->noMatch());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(-1002)}).ok());
    EXPECT_TRUE(v->noMatch());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(1002)}).ok());
    ASSERT_FALSE(v->noMatch());
    EXPECT_EQ(v->field("First_Name").value, Value::text("Marie-Hélène"));
    EXPECT_EQ(v->field("No_Such_Field").status.number, kErrFieldNotFound);
    EXPECT_EQ(v->setIndex("NoSuchIndex").number, kErrIndexNotFound);
    std::shared_ptr<TableView> missing;
    EXPECT_EQ(db->openTable("Nobody", TableViewMode::ReadOnly, missing).number, kErrTableNotFound);

    std::shared_ptr<TableView> doctor;
    ASSERT_TRUE(db->openTable("Doctor", TableViewMode::ReadOnly, doctor).ok());
    ASSERT_TRUE(doctor->setIndex("NewDoc_Numb").ok());
    ASSERT_TRUE(doctor->seek(SeekComparison::Equal, {Value::integer(2)}).ok());
    EXPECT_EQ(doctor->field("Expand1").value, Value::text(""));
    EXPECT_TRUE(doctor->field("Expand2").value.isNull());

    std::shared_ptr<TableView> refdoc;
    ASSERT_TRUE(db->openTable("RefDoc", TableViewMode::ReadOnly, refdoc).ok());
    ASSERT_TRUE(refdoc->setIndex("REFNAME").ok());
    ASSERT_TRUE(refdoc->seek(SeekComparison::Equal, {Value::text("DR. ALICE BROWN")}).ok());
    EXPECT_FALSE(refdoc->noMatch());

    // Closing the database invalidates its views.
    db->close();
    EXPECT_EQ(v->moveFirst().number, kErrObjectInvalid);
    EXPECT_TRUE(v->eof());
}

TEST(JetEngine, ReadsOtherAccessFiles) {
    REQUIRE_JET_FIXTURES(dir);
    auto engine = makeJetEngine();
    std::shared_ptr<Database> nwind;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(dir + "nwind.mdb", {}, nwind).ok());
    std::shared_ptr<TableView> v;
    ASSERT_TRUE(nwind->openTable("Customers", TableViewMode::ReadOnly, v).ok());
    ASSERT_TRUE(v->setIndex("CompanyName").ok());
    ASSERT_TRUE(v->seek(SeekComparison::GreaterOrEqual, {Value::text("oc")}).ok());
    ASSERT_FALSE(v->noMatch());
    EXPECT_EQ(v->field("CompanyName").value.toText().rfind("Océ", 0), 0u);
    std::shared_ptr<TableView> umsatz;
    EXPECT_TRUE(nwind->openTable("UMSäTZE", TableViewMode::ReadOnly, umsatz).ok());

    std::shared_ptr<Database> dates;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(dir + "DateTestDatabase.mdb", {}, dates).ok());
    ASSERT_TRUE(dates->openTable("DateTest", TableViewMode::ReadOnly, v).ok());
    std::vector<std::string> seen;
    for (; !v->eof(); (void)v->moveNext()) {
        seen.push_back(v->field("IDCol").value.toText() + " " +
                       v->field("DateTimeCol").value.toText() + " " +
                       v->field("ShortTextCol").value.toText());
    }
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[1], "2 9999-01-01 Year 1999");
    EXPECT_EQ(seen[2], "3 1898-01-01 Pre-1900 years");
    EXPECT_EQ(seen[3], "4 0632-01-01 Pre-1000 years");
}

// The pictures of the Employees table (an OLE Object column, each picture on a
// chain of long-value pages of a Jet 3 file): size and last bytes.
TEST(JetEngine, ReadsOleObjectColumns) {
    REQUIRE_JET_FIXTURES(dir);
    auto engine = makeJetEngine();
    std::shared_ptr<Database> nwind;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(dir + "nwind.mdb", {}, nwind).ok());
    const struct {
        std::int64_t id;
        const char* lastName;
        std::size_t size;
        const char* end;
    } employees[] = {
        {1, "Davolio", 21626, "\x82\xad\x05\xfe"},  {2, "Fuller", 21626, "\xbf\xad\x05\xfe"},
        {3, "Leverling", 21722, "\x5f\xad\x05\xfe"}, {4, "Peacock", 21626, "\x16\xad\x05\xfe"},
        {5, "Buchanan", 21626, "\x40\xad\x05\xfe"},  {6, "Suyama", 21626, "\xd4\xad\x05\xfe"},
        {7, "King", 21626, "\x70\xad\x05\xfe"},      {8, "Callahan", 21626, "\xdf\xad\x05\xfe"},
        {9, "Dodsworth", 21626, "\xae\xad\x05\xfe"},
    };
    std::shared_ptr<TableView> v;
    ASSERT_TRUE(nwind->openTable("Employees", TableViewMode::ReadOnly, v).ok());
    std::vector<std::string> pictures;
    for (const auto& e : employees) {
        SCOPED_TRACE(e.lastName);
        ASSERT_FALSE(v->eof());
        EXPECT_EQ(v->field("EmployeeID").value, Value::integer(e.id));
        EXPECT_EQ(v->field("LastName").value, Value::text(e.lastName));
        const Value photo = v->field("Photo").value;
        ASSERT_TRUE(photo.isBlob());
        const std::string bytes = photo.toText();
        EXPECT_EQ(bytes.size(), e.size);
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x15\x1c\x2f\x00", 4));  // an OLE object's head
        EXPECT_EQ(bytes.substr(bytes.size() - 4), e.end);
        pictures.push_back(bytes);
        ASSERT_TRUE(v->moveNext().ok());
    }
    EXPECT_TRUE(v->eof());

    // Every picture of both tables with an OLE column, byte for byte as
    // mdbtools' export tool writes them (in hex, one a row, in file order).
    if (!testing::haveMdbTools()) return;
    for (const auto& [table, column] : {std::pair{"Employees", "Photo"}, {"Categories", "Picture"}}) {
        const auto exported = testing::commandOutput(
            "mdb-export -b hex -d '|' " + testing::shellQuote(dir + "nwind.mdb") + " " + table);
        ASSERT_TRUE(exported.has_value());
        std::vector<std::string> expected;
        for (std::size_t at = exported->find("151C2F00"); at != std::string::npos;
             at = exported->find("151C2F00", at)) {
            std::string bytes;
            for (; at + 1 < exported->size() && std::isxdigit(static_cast<unsigned char>((*exported)[at])); at += 2) {
                bytes += static_cast<char>(std::stoi(exported->substr(at, 2), nullptr, 16));
            }
            expected.push_back(bytes);
        }
        std::vector<std::string> read;
        ASSERT_TRUE(nwind->openTable(table, TableViewMode::ReadOnly, v).ok());
        for (; !v->eof(); (void)v->moveNext()) read.push_back(v->field(column).value.toText());
        EXPECT_EQ(read, expected) << table;
    }
}

// ---------------------------------------------------------------------------
// Damaged files and files being written: an error, never a crash or a hang.

// Opens the file and reads everything the clinic's start-up reads; the
// result does not matter, only that it comes back.
void readEverything(const std::string& path) {
    auto engine = makeDatabaseFileEngine();
    std::shared_ptr<Database> db;
    if (!engine->workspace(0)->openDatabase(path, {}, db).ok()) return;
    for (const char* table : {"Patient", "Doctor", "RefDoc", "INFO"}) {
        std::shared_ptr<TableView> v;
        if (!db->openTable(table, TableViewMode::ReadOnly, v).ok()) continue;
        for (int guard = 0; !v->eof() && guard < 100000; ++guard) {
            (void)v->field("Pat_Numb");
            if (!v->moveNext().ok()) break;
        }
        for (const char* index : {"Patient_Number", "NewDoc_Numb", "REFNAME", "Pat_Type_Date"}) {
            if (!v->setIndex(index).ok()) continue;
            (void)v->seek(SeekComparison::GreaterOrEqual, {Value::integer(1001)});
            (void)v->moveNext();
            // "=" on a whole-number key compares the key's bytes on the page.
            (void)v->seek(SeekComparison::Equal, {Value::integer(1004)});
            (void)v->moveNext();
        }
    }
}

TEST(JetDamage, TruncatedAndOverwrittenCopiesFailCleanly) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "clinic/zep.mdb");
    const std::size_t page = 4096;
    ASSERT_EQ(good.size() % page, 0u);
    const std::string path = tmp.file("zep.mdb");
    std::size_t damagedOpens = 0;
    // Cut at every page boundary and inside pages.
    for (std::size_t cut = 0; cut < good.size(); cut += page / 2 + 7) {
        writeBytes(path, good.substr(0, cut));
        readEverything(path);
    }
    // Each page overwritten with bytes that look like page data gone wrong.
    for (std::size_t p = 0; p < good.size() / page; ++p) {
        for (const char fill : {'\0', '\xff', '\x01'}) {
            std::string bad = good;
            for (std::size_t i = p * page + (p == 0 ? 0 : 1); i < (p + 1) * page; i += 3) bad[i] = fill;
            writeBytes(path, bad);
            auto engine = makeDatabaseFileEngine();
            std::shared_ptr<Database> db;
            if (!engine->workspace(0)->openDatabase(path, {}, db).ok()) ++damagedOpens;
            readEverything(path);
        }
    }
    EXPECT_GT(damagedOpens, 0u);
}

// Makes the usage map of the table whose definition is on page `tdef` an
// empty row (a Jet 4 file): mdbtools would read such a map past its end.
void emptyUsageMap(std::string& bytes, std::size_t tdef) {
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const std::size_t page = 4096;
    const std::size_t pgRow = u16(tdef * page + 55) | (u16(tdef * page + 57) << 16);
    const std::size_t mapPage = pgRow >> 8;
    const std::size_t row = pgRow & 0xFF;
    const std::size_t table = mapPage * page + 14;
    const unsigned end = row == 0 ? 4096u : (u16(table + 2 * (row - 1)) & 0x1FFFu);
    bytes[table + 2 * row] = static_cast<char>(end & 0xFF);
    bytes[table + 2 * row + 1] = static_cast<char>(end >> 8);
}

// The page of the Patient table's definition in zep.mdb: the table of the data
// page whose first row is patient 1001's (21 columns); 0 when not found.
std::size_t patientDefinitionPage(const std::string& bytes) {
    for (std::size_t p = 1; (p + 1) * 4096 <= bytes.size(); ++p) {
        const std::size_t at = p * 4096;
        const std::size_t row0 = static_cast<std::size_t>(
            static_cast<unsigned char>(bytes[at + 14]) |
            ((static_cast<unsigned char>(bytes[at + 15]) & 0x1F) << 8));
        if (bytes[at] == 1 && row0 + 4 < 4096 && bytes[at + row0] == 21 &&
            bytes[at + row0 + 2] == '\xe9' && bytes[at + row0 + 3] == '\x03') {
            return static_cast<unsigned char>(bytes[at + 4]);
        }
    }
    return 0;
}

TEST(JetDamage, AHugeIndexCountIsAnError) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    std::string bytes = readBytes(dir + "clinic/zep.mdb");
    const std::size_t tdef = patientDefinitionPage(bytes);
    ASSERT_NE(tdef, 0u);
    bytes[tdef * 4096 + 47 + 3] = 1;  // the index count (Jet 4) becomes 16,777,217
    writeBytes(tmp.file("zep.mdb"), bytes);
    auto engine = makeJetEngine();
    std::shared_ptr<Database> db;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(tmp.file("zep.mdb"), {}, db).ok());
    std::shared_ptr<TableView> v;
    EXPECT_EQ(db->openTable("Patient", TableViewMode::ReadOnly, v).number, kErrEngine);
    EXPECT_TRUE(db->openTable("Doctor", TableViewMode::ReadOnly, v).ok());
}

TEST(JetDamage, EmptyUsageMapsAreErrors) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "clinic/zep.mdb");
    auto engine = makeJetEngine();

    std::string catalog = good;
    emptyUsageMap(catalog, 2);  // the catalog's definition is always on page 2
    writeBytes(tmp.file("catalog.mdb"), catalog);
    std::shared_ptr<Database> db;
    EXPECT_EQ(engine->workspace(0)->openDatabase(tmp.file("catalog.mdb"), {}, db).number,
              kErrEngine);

    std::string patient = good;
    const std::size_t tdef = patientDefinitionPage(good);
    ASSERT_NE(tdef, 0u);
    emptyUsageMap(patient, tdef);
    writeBytes(tmp.file("patient.mdb"), patient);
    ASSERT_TRUE(engine->workspace(0)->openDatabase(tmp.file("patient.mdb"), {}, db).ok());
    std::shared_ptr<TableView> v;
    EXPECT_EQ(db->openTable("Patient", TableViewMode::ReadOnly, v).number, kErrEngine);
    EXPECT_TRUE(db->openTable("Doctor", TableViewMode::ReadOnly, v).ok());
}

// A table's property block in the catalog with a record of zero length (one
// byte changed) kept mdbtools' catalog reader busy without end, growing: the
// open fails at once with the "could not be read" report, and so does one of
// the files the fuzzer found (property records and a chunk length zeroed).
TEST(JetDamage, DamagedPropertyBlocksFailTheOpen) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "DateTestDatabase.mdb");
    const struct {
        const char* name;
        std::vector<std::pair<std::size_t, char>> bytes;  // offset, new value
        const char* table;
    } cases[] = {
        {"a property record of length 0", {{150560, '\x00'}}, "DateTest"},
        {"found by the fuzzer",
         {{71849, '\x00'}, {71851, '\x00'}, {71852, '\x00'}, {71855, '\x00'}, {152505, '\x00'},
          {152540, '\xb6'}},
         "MSysNavPaneGroups"},
    };
    auto engine = makeDatabaseFileEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        for (const auto& [at, value] : c.bytes) bytes[at] = value;
        writeBytes(tmp.file("zep.mdb"), bytes);
        std::shared_ptr<Database> db;
        const DbStatus st = engine->workspace(0)->openDatabase(tmp.file("zep.mdb"), {}, db);
        EXPECT_EQ(st.number, kErrEngine);
        EXPECT_NE(st.description.find("could not be read (the properties of table '" +
                                      std::string(c.table) + "')"),
                  std::string::npos)
            << st.description;
    }
}

// The first long-value row of the first picture in nwind.mdb (its bytes begin
// with an OLE object's head, after the pointer to the next row): its offset.
std::size_t firstPictureRow(const std::string& bytes) {
    const std::size_t head = bytes.find(std::string("\x15\x1c\x2f\x00\x02\x00\x00\x00", 8));
    return head == std::string::npos ? 0 : head - 4;
}

// Broken long-value chains of an OLE column: an error when the row is read,
// never a crash or a read without end.
TEST(JetDamage, BrokenPictureChainsAreErrors) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "nwind.mdb");
    const std::size_t page = 2048;
    const std::size_t row = firstPictureRow(good);
    ASSERT_NE(row, 0u);
    const std::size_t itsPage = row / page;
    // The row is the only one of its page (row 0), as large pictures are kept.
    ASSERT_EQ(static_cast<unsigned char>(good[itsPage * page + 10]), row % page);
    const struct {
        const char* name;
        std::size_t nextRow;
        std::size_t nextPage;
    } cases[] = {
        {"a chain that comes back to itself", 0, itsPage},
        {"a page past the end of the file", 0, good.size() / page + 5},
        {"a page that holds no rows (a table's definition)", 0, 2},
        {"a row its page does not have", 200, itsPage + 1},
    };
    auto engine = makeJetEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        bytes[row] = static_cast<char>(c.nextRow);
        for (std::size_t b = 0; b < 3; ++b) bytes[row + 1 + b] = static_cast<char>(c.nextPage >> (8 * b));
        writeBytes(tmp.file("nwind.mdb"), bytes);
        std::shared_ptr<Database> db;
        ASSERT_TRUE(engine->workspace(0)->openDatabase(tmp.file("nwind.mdb"), {}, db).ok());
        // The picture is one of the Employees' or Categories': reading that
        // table's rows fails with the damage report.
        std::vector<int> errors;
        for (const auto& [table, column] : {std::pair{"Employees", "Photo"}, {"Categories", "Picture"}}) {
            std::shared_ptr<TableView> v;
            DbStatus st = db->openTable(table, TableViewMode::ReadOnly, v);
            for (int guard = 0; st.ok() && !v->eof() && guard < 100; ++guard) {
                (void)v->field(column);
                st = v->moveNext();
            }
            if (!st.ok()) errors.push_back(st.number);
        }
        EXPECT_EQ(errors, std::vector<int>{kErrEngine});
        std::shared_ptr<TableView> customers;
        EXPECT_TRUE(db->openTable("Customers", TableViewMode::ReadOnly, customers).ok());
    }
}

// The Patient table of the clinic's zep.mdb in file order, and a walk of a view
// of it from where it stands ("number last name" a row; at most ten rows).
const std::vector<std::string> kClinicPatients{"1001 Smith", "1002 Tremblay", "1003 ",
                                               "1004 Nguyen"};
std::vector<std::string> patientWalk(TableView& v) {
    std::vector<std::string> walk;
    for (int guard = 0; !v.eof() && guard < 10; (void)v.moveNext(), ++guard) {
        walk.push_back(v.field("Pat_Numb").value.toText() + " " +
                       v.field("Last_Name").value.toText());
    }
    return walk;
}

// A view of the Patient table of a rewritten copy of zep.mdb reads the four
// patients and finds patient 1004 by "=" on its index (current afterwards).
void expectClinicPatients(TableView& v) {
    EXPECT_EQ(patientWalk(v), kClinicPatients);
    ASSERT_TRUE(v.setIndex("Patient_Number").ok());
    ASSERT_TRUE(v.seek(SeekComparison::Equal, {Value::integer(1004)}).ok());
    ASSERT_FALSE(v.noMatch());
    EXPECT_EQ(v.field("Last_Name").value, Value::text("Nguyen"));
    EXPECT_EQ(v.field("Dob").value, Value::text("2001-07-19"));
}

// How a row is moved in a copy of a file (Jet 4), as the Access engine moves a
// row that grew: its old slot keeps a pointer to its new place.
enum class Move {
    ToAListedPage,      // a new page at the end, in the table's usage map
    ToAnUnlistedPage,   // a new page reached only through the pointer
    ToAHiddenSlot,      // a new listed page, the new slot marked deleted (as Access leaves it)
    FromALaterPage,     // the row stays, its slot marked deleted, and the pointer is
                        // on a new listed page: the walk meets the row's place first
};

// Moves row `row` of data page `page` as `how` says.
void moveRow(std::string& bytes, std::size_t page, std::size_t row, Move how) {
    const std::size_t size = 4096;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    auto put16 = [&](std::size_t at, std::size_t v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto pointer = [](std::size_t toPage, std::size_t toRow) {
        return std::string{static_cast<char>(toRow), static_cast<char>(toPage & 0xFF),
                           static_cast<char>((toPage >> 8) & 0xFF), '\0'};
    };
    const std::size_t base = page * size;
    const std::size_t start = u16(base + 14 + 2 * row) & 0x1FFF;
    const std::size_t end = row == 0 ? size : (u16(base + 14 + 2 * (row - 1)) & 0x1FFF);
    const std::size_t target = bytes.size() / size;
    const bool back = how == Move::FromALaterPage;
    const std::string content = back ? pointer(page, row) : bytes.substr(base + start, end - start);

    std::string fresh(size, '\0');
    fresh[0] = 1;
    fresh[1] = 1;
    fresh.replace(4, 4, bytes.substr(base + 4, 4));  // the table's definition page
    fresh[12] = 1;                                   // one row
    const std::size_t at = size - content.size();
    const std::size_t flags = back ? 0x4000 : how == Move::ToAHiddenSlot ? 0x8000 : 0;
    fresh[14] = static_cast<char>(at & 0xFF);
    fresh[15] = static_cast<char>((at >> 8) | (flags >> 8));
    fresh.replace(at, content.size(), content);
    bytes += fresh;

    if (back) {
        put16(base + 14 + 2 * row, start | 0x8000);
    } else {
        bytes.replace(base + start, 4, pointer(target, 0));
        put16(base + 14 + 2 * row, start | 0x4000);
    }

    if (how != Move::ToAnUnlistedPage) {
        // The table's usage map (type 0: start page, then a bitmap).
        const std::size_t tdef = static_cast<unsigned char>(bytes[base + 4]);
        const std::size_t pgRow = u16(tdef * size + 55) | (u16(tdef * size + 57) << 16);
        const std::size_t mapBase = (pgRow >> 8) * size;
        const std::size_t mapRow = pgRow & 0xFF;
        const std::size_t mapAt = u16(mapBase + 14 + 2 * mapRow) & 0x1FFF;
        ASSERT_EQ(bytes[mapBase + mapAt], 0);
        bytes[mapBase + mapAt + 5 + target / 8] =
            static_cast<char>(bytes[mapBase + mapAt + 5 + target / 8] | (1 << (target % 8)));
    }
}

TEST(JetEngine, MovedRowsAreReadOnceWhereTheyWereFirstWritten) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "clinic/zep.mdb");
    auto engine = makeJetEngine();
    const std::pair<Move, const char*> moves[] = {
        {Move::ToAListedPage, "new page in the usage map"},
        {Move::ToAnUnlistedPage, "new page only through the pointer"},
        {Move::ToAHiddenSlot, "new slot marked deleted"},
        {Move::FromALaterPage, "pointer on a page after the row's"},
    };
    for (const auto& [how, name] : moves) {
        SCOPED_TRACE(name);
        std::string bytes = good;
        moveRow(bytes, 8, 3, how);  // patient 1004, the last row of page 8
        const std::string path = tmp.file(std::string(name) + ".mdb");
        writeBytes(path, bytes);
        std::shared_ptr<Database> db;
        ASSERT_TRUE(engine->workspace(0)->openDatabase(path, {}, db).ok());
        std::shared_ptr<TableView> v;
        ASSERT_TRUE(db->openTable("Patient", TableViewMode::ReadOnly, v).ok());
        expectClinicPatients(*v);
        std::string mark;
        ASSERT_TRUE(v->bookmark(mark).ok());
        ASSERT_TRUE(v->moveFirst().ok());
        ASSERT_TRUE(v->setBookmark(mark).ok());
        EXPECT_EQ(v->field("Last_Name").value, Value::text("Nguyen"));
    }
}

// Rewrites the usage map of the table whose definition is on page `tdef` (a
// Jet 4 file with an inline map) as large tables keep theirs: the map row
// names a map page, whose bitmap (after 4 bytes) marks the table's pages from
// page 0. The map page is appended to the file, or, with `present` false, only
// named (a number past the end of the file).
void moveUsageMapToMapPage(std::string& bytes, std::size_t tdef, bool present) {
    const std::size_t size = 4096;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const std::size_t pgRow = u16(tdef * size + 55) | (u16(tdef * size + 57) << 16);
    const std::size_t holder = (pgRow >> 8) * size;
    const std::size_t row = pgRow & 0xFF;
    const std::size_t start = u16(holder + 14 + 2 * row) & 0x1FFF;
    const std::size_t end = row == 0 ? size : (u16(holder + 14 + 2 * (row - 1)) & 0x1FFF);
    ASSERT_EQ(bytes[holder + start], 0);
    const std::size_t first = u16(holder + start + 1) | (u16(holder + start + 3) << 16);
    std::string mapPage(size, '\0');
    mapPage[0] = 5;
    mapPage[1] = 1;
    for (std::size_t i = 0; i < (end - start - 5) * 8; ++i) {
        if ((bytes[holder + start + 5 + i / 8] >> (i % 8)) & 1) {
            const std::size_t page = first + i;
            mapPage[4 + page / 8] = static_cast<char>(mapPage[4 + page / 8] | (1 << (page % 8)));
        }
    }
    const std::size_t number = bytes.size() / size + (present ? 0 : 3);
    bytes.replace(holder + start, end - start, std::string(end - start, '\0'));
    bytes[holder + start] = 1;
    for (std::size_t b = 0; b < 4; ++b) {
        bytes[holder + start + 1 + b] = static_cast<char>(number >> (8 * b));
    }
    if (present) bytes += mapPage;
}

TEST(JetEngine, UsageMapsOnMapPagesListTheSamePages) {
    REQUIRE_JET_FIXTURES(dir);
    TempFolder tmp;
    const std::string good = readBytes(dir + "clinic/zep.mdb");
    const std::size_t tdef = patientDefinitionPage(good);
    ASSERT_NE(tdef, 0u);
    auto engine = makeJetEngine();

    std::string bytes = good;
    moveUsageMapToMapPage(bytes, tdef, true);
    writeBytes(tmp.file("mapped.mdb"), bytes);
    std::shared_ptr<Database> db;
    ASSERT_TRUE(engine->workspace(0)->openDatabase(tmp.file("mapped.mdb"), {}, db).ok());
    std::shared_ptr<TableView> v;
    ASSERT_TRUE(db->openTable("Patient", TableViewMode::ReadOnly, v).ok());
    expectClinicPatients(*v);

    // A map page the file does not hold (cut short while being written).
    bytes = good;
    moveUsageMapToMapPage(bytes, tdef, false);
    writeBytes(tmp.file("cut.mdb"), bytes);
    ASSERT_TRUE(engine->workspace(0)->openDatabase(tmp.file("cut.mdb"), {}, db).ok());
    EXPECT_EQ(db->openTable("Patient", TableViewMode::ReadOnly, v).number, kErrEngine);
    EXPECT_TRUE(db->openTable("Doctor", TableViewMode::ReadOnly, v).ok());
}

}  // namespace
}  // namespace formetta::data
