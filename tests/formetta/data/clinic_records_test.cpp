#include "formetta/data/clinic_records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <deque>

#include "formetta/data/delimited_text.h"
#include "formetta/data/sqlite_engine.h"
#include "tests/formetta/data/db_fixture.h"

namespace formetta::data {
namespace {

using startup::Failure;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DelimitedReader, ItemsQuotesAndLineEnds) {
    DelimitedReader r("\"Clinic, Inc\" ,  plain item  ,\r\nnext\nlast,\"open quote");
    const char* expected[] = {"Clinic, Inc", "plain item", "", "next", "last", "open quote"};
    for (const char* e : expected) {
        SCOPED_TRACE(e);
        auto item = r.readItem();
        ASSERT_TRUE(item.ok());
        EXPECT_EQ(item.value(), e);
    }
    EXPECT_TRUE(r.eof());
    auto past = r.readItem();
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.failure().number, 62);
}

TEST(DelimitedReader, NumberThenRestOfLine) {
    DelimitedReader r("22,First visit, with comma\r\nFirst visit\r\n23\r\n");
    EXPECT_EQ(r.readNumber().value(), 22.0);
    EXPECT_EQ(r.readLine().value(), "First visit, with comma");
    // A line without a comma is all number (0 here); the text is the next line.
    EXPECT_EQ(r.readNumber().value(), 0.0);
    EXPECT_EQ(r.readLine().value(), "23");
    EXPECT_TRUE(r.eof());
}

TEST(ClinicFile, ReadsSevenItemsInTheDelimitedForm) {
    struct Case {
        const char* name;
        const char* content;
        ClinicValues expected;
    };
    const Case cases[] = {
        {"quoted commas stay in their item",
         "\"Riverbend Clinic\",\"123 Main Street, Suite 4\",\"Saskatoon, SK\",Canada,"
         "\"S7K 1A1\",\"(306) 555-0100\",\"(306) 555-0101\"\r\n",
         {"Riverbend Clinic", "123 Main Street, Suite 4", "Saskatoon, SK", "S7K 1A1",
          "(306) 555-0100", "(306) 555-0101"}},
        {"an unquoted comma shifts every later item",
         "Riverbend Clinic,123 Main Street, Suite 4,Saskatoon,Canada,S7K 1A1,555-0100,555-0101\n",
         {"Riverbend Clinic", "123 Main Street", "Suite 4", "Canada", "S7K 1A1", "555-0100"}},
        {"items on separate lines, blanks dropped",
         "  Clinic  \nAddress\nCity\nX\nPostal\nPhone\nFax\nEighth\nNinth\nTenth\n",
         {"Clinic", "Address", "City", "Postal", "Phone", "Fax"}},
        {"short file leaves the rest empty", "Only name\r\n", {"Only name", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        testing::writeFile(folder.file("clinicinfo.TXT"), c.content);
        const ClinicValues v = readClinicInfo(folder.path());
        EXPECT_EQ(v.ClinicName, c.expected.ClinicName);
        EXPECT_EQ(v.ClinicAddress, c.expected.ClinicAddress);
        EXPECT_EQ(v.ClinicCity, c.expected.ClinicCity);
        EXPECT_EQ(v.ClinicPostal, c.expected.ClinicPostal);
        EXPECT_EQ(v.ClinicPhone, c.expected.ClinicPhone);
        EXPECT_EQ(v.ClinicFax, c.expected.ClinicFax);
    }
}

TEST(ClinicFile, MissingFileIsCreatedEmpty) {
    testing::TempFolder folder;
    const ClinicValues v = readClinicInfo(folder.path());
    EXPECT_EQ(v.ClinicName, "");
    EXPECT_EQ(v.ClinicFax, "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("ClinicInfo.txt")));
    EXPECT_EQ(std::filesystem::file_size(folder.file("ClinicInfo.txt")), 0U);
}

// The data folder is shared: a member who puts a link (or a pipe) where a data
// file belongs gets nothing read from, written to or created at its target,
// and a file this user creates there is one every member may write.
TEST(ClinicFile, DataFilesAreNeverUsedThroughALinkOrAPipe) {
    testing::TempFolder folder;
    testing::TempFolder elsewhere;
    const std::string secret = elsewhere.file("secret.txt");
    testing::writeFile(secret, "\"Secret Clinic\",\"hidden\"\r\n");
    const std::string dangling = elsewhere.file("created-through-link");

    std::filesystem::create_symlink(secret, folder.file("ClinicInfo.txt"));
    EXPECT_EQ(readClinicInfo(folder.path()).ClinicName, "");
    auto read = readWholeFile(folder.file("ClinicInfo.txt"));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().number, startup::err::kPathFileAccessError);

    std::filesystem::create_symlink(dangling, folder.file("QuendalInputLabels0.txt"));
    auto touched = touchFile(folder.file("QuendalInputLabels0.txt"));
    ASSERT_FALSE(touched.ok());
    EXPECT_FALSE(std::filesystem::exists(dangling));

    ASSERT_EQ(::mkfifo(folder.file("QuendalInputWidths0.txt").c_str(), 0600), 0);
    EXPECT_FALSE(touchFile(folder.file("QuendalInputWidths0.txt")).ok());
    EXPECT_FALSE(readWholeFile(folder.file("QuendalInputWidths0.txt")).ok());

    const mode_t old = ::umask(077);
    EXPECT_TRUE(touchFile(folder.file("QuendalInputLabels.txt")).ok());
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("QuendalInputLabels.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660U);
    EXPECT_EQ(readWholeFile(secret).value(), "\"Secret Clinic\",\"hidden\"\r\n");
}

TEST(ChartRows, TabAndPatientRules) {
    EXPECT_EQ(chartRowTab(Value{}), 2);
    EXPECT_EQ(chartRowTab(Value::integer(0)), 2);
    EXPECT_EQ(chartRowTab(Value::integer(19)), 2);
    EXPECT_EQ(chartRowTab(Value::integer(18)), 18);
    EXPECT_EQ(chartRowTab(Value::text("3")), 3);
    EXPECT_TRUE(samePatient(Value::integer(1001), Value::text("1001")));
    EXPECT_FALSE(samePatient(Value::integer(1001), Value::integer(1002)));
}

// A provider view that fails its seeks a given number of times.
class FlakyView final : public TableView {
public:
    explicit FlakyView(std::deque<int> failures) : failures_(std::move(failures)) {}
    DbStatus setLockEdits(bool) override { return {}; }
    DbStatus setIndex(std::string_view) override { return {}; }
    std::string currentIndex() const override { return "NewDoc_Numb"; }
    DbStatus seek(SeekComparison, const std::vector<Value>&) override {
        ++seeks;
        if (!failures_.empty()) {
            const int n = failures_.front();
            failures_.pop_front();
            return DbStatus{n, startup::standardDescription(n)};
        }
        noMatch_ = false;
        return {};
    }
    bool noMatch() const override { return noMatch_; }
    DbStatus bookmark(std::string&) const override { return {}; }
    DbStatus setBookmark(std::string_view) override { return {}; }
    DbStatus moveFirst() override { return {}; }
    DbStatus moveNext() override { return {}; }
    bool eof() const override { return false; }
    FieldRead field(std::string_view name) const override {
        if (name == "Doc_Name") return {Value::text(" dr. who "), {}};
        return {Value{}, {}};
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int seeks = 0;

private:
    std::deque<int> failures_;
    bool noMatch_ = true;
    bool open_ = true;
};

// A database whose "Doctor" table opens as the next view of a list.
class ViewSource final : public Database {
public:
    DbStatus openTable(std::string_view, TableViewMode, std::shared_ptr<TableView>& out) override {
        ++opens;
        out = next;
        return {};
    }
    void close() override {}
    bool isOpen() const override { return true; }
    std::shared_ptr<TableView> next;
    int opens = 0;
};

class NoServer final : public SqlServerDriver {
public:
    std::unique_ptr<SqlServerConnection> newConnection() override { return nullptr; }
};

// A server connection that answers every query with fixed rows.
class FixedRowsConnection final : public SqlServerConnection {
public:
    DbStatus open(const std::string&) override { return {}; }
    void close() override {}
    bool isOpen() const override { return true; }
    std::string quoteIdentifier(std::string_view name) const override {
        return "\"" + std::string(name) + "\"";
    }
    DbStatus query(const SqlQuery& q, RecordSet& out) override {
        lastQuery = q;
        out = RecordSet(columns, rows);
        return {};
    }
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    SqlQuery lastQuery;
};

class RecordsTest : public ::testing::Test {
protected:
    RecordsTest() {
        state.DataPath = folder.path();
        state.Term = "WS";
    }
    void makeClinic(const std::string& extraSql = "") {
        testing::makeDatabase(folder.file("zep.mdb"), kClinicSql + extraSql);
        testing::makeDatabase(folder.file("Appoint.mdb"), "CREATE TABLE APTS (Pat_Numb INTEGER);");
    }
    void open() {
        db.OpenDatabase();
        ASSERT_TRUE(db.DatabasesOpen) << ::testing::PrintToString(ui.shown);
    }
    std::string log() { return readFile(folder.file("ELOG.TXT")); }

    static inline const std::string kClinicSql = R"sql(
CREATE TABLE Patient (Pat_Numb INTEGER NOT NULL, Last_Name TEXT, Doctor INTEGER);
CREATE UNIQUE INDEX Patient_Number ON Patient (Pat_Numb);
INSERT INTO Patient VALUES (1001, 'Smith', 1), (1002, 'Jones', 2), (1003, 'Lee', NULL);
CREATE TABLE Doctor (NewDoc_Numb INTEGER NOT NULL, Doc_Name TEXT, NewMCIB INTEGER,
  Clinic TEXT, OtherNumb TEXT, Expand1 TEXT, Expand3 TEXT);
CREATE UNIQUE INDEX NewDoc_Numb ON Doctor (NewDoc_Numb);
INSERT INTO Doctor VALUES (1, '  alice brown ', 7, ' 5 ', ' 77 ', 'route a', NULL),
  (2, 'Bob', 12345, NULL, NULL, NULL, 'replacement');
CREATE TABLE RefDoc (RefDoc_Numb INTEGER PRIMARY KEY, RefName TEXT, Phone TEXT, Fax TEXT, Email TEXT);
CREATE INDEX REFNAME ON RefDoc (RefName COLLATE NOCASE);
INSERT INTO RefDoc VALUES (1, 'Dr. Alice Brown', '306-555-2000', NULL, 'ab@example.org');
CREATE TABLE INFO (Pat_Numb INTEGER, Tab INTEGER, "Date" TEXT, Item22 TEXT, Item23 TEXT,
  Item24 TEXT, Item25 TEXT, Item26 TEXT, Item27 TEXT);
CREATE INDEX Pat_Type_Date ON INFO (Pat_Numb, Tab, "Date" DESC);
INSERT INTO INFO VALUES
  (1001, 1, '2024-05-01 09:00', 'tab one', 'x', 'x', 'x', 'x', 'x'),
  (1001, 2, '2024-01-01 09:00', 'old', 'old', 'old', 'old', 'old', 'old'),
  (1001, 2, '2024-04-01 09:00', '09:00', '09:30', NULL, '10:30', '11:00', '11:30'),
  (1002, 3, '2024-04-01 09:00', 'other tab', '', '', '', '', '');
)sql";

    testing::TempFolder folder;
    startup::ProgramState state;
    platform::MemorySettingsStore store;
    startup::ZepSettings settings{store};
    startup::RecordingUserInterface ui;
    startup::ManualClock clock;
    startup::ManualEventPump events;
    startup::RecordingExit exit;
    startup::ErrorReporter reporter{state, ui, clock};
    std::unique_ptr<Engine> engine = makeSqliteEngine();
    NoServer noServer;
    ClinicServices services{state, settings, reporter, events, exit, *engine, noServer};
    ClinicConnections db{services};
    ClinicRecords records{db, services};
};

TEST_F(RecordsTest, LoadADocFillsTheSlotsByTheirRules) {
    makeClinic();
    open();
    records.LoadADoc(Value::integer(1));
    EXPECT_EQ(records.DocInfo[0], Value::integer(1));
    EXPECT_EQ(records.docInfoText(1), "ALICE BROWN");
    EXPECT_EQ(records.docInfoText(2), "0007");
    EXPECT_EQ(records.docInfoText(8), "005");
    EXPECT_EQ(records.docInfoText(10), "77");
    EXPECT_EQ(records.docInfoText(36), "ROUTE A");
    EXPECT_EQ(records.docInfoText(38), "");
    EXPECT_EQ(records.docInfoText(3), "");

    records.LoadADoc(Value::integer(2));
    EXPECT_EQ(records.docInfoText(1), "BOB");
    EXPECT_EQ(records.docInfoText(2), "2345");
    EXPECT_EQ(records.docInfoText(8), "000");
    EXPECT_EQ(records.docInfoText(38), "REPLACEMENT");

    // Provider 0 leaves everything as it was; an unknown one empties the slots.
    records.LoadADoc(Value::integer(0));
    EXPECT_EQ(records.docInfoText(1), "BOB");
    records.LoadADoc(Value::integer(99));
    EXPECT_EQ(records.docInfoText(0), "99");
    EXPECT_EQ(records.docInfoText(1), "");
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RecordsTest, LoadADocDoesNothingWhenTheDatabasesAreClosed) {
    db.DatabasesOpen = false;
    records.LoadADoc(Value::integer(1));
    EXPECT_TRUE(records.DocInfo[0].isNull());
    db.DatabasesOpen = true;
    db.ClosedMark = "CLOSED";
    records.LoadADoc(Value::integer(1));
    EXPECT_TRUE(records.DocInfo[0].isNull());
}

TEST_F(RecordsTest, LoadADocRetriesAfterReopeningThenAfterAWait) {
    auto first = std::make_shared<FlakyView>(std::deque<int>{3146});
    auto reopened = std::make_shared<FlakyView>(std::deque<int>{3146});
    auto source = std::make_shared<ViewSource>();
    source->next = reopened;
    events.onProcess = [this] { clock.monotonic += 0.5; };
    db.DatabasesOpen = true;
    db.DbMain = source;
    db.DbLookupDoctor = first;

    records.LoadADoc(Value::integer(5));
    EXPECT_EQ(first->seeks, 1);
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(source->opens, 1);
    EXPECT_EQ(reopened->seeks, 2);       // failed once, then found after the wait
    EXPECT_GE(clock.monotonic, 1.0);     // the wait of one second ran
    EXPECT_EQ(records.docInfoText(1), "DR. WHO");
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(log(), "");
}

TEST_F(RecordsTest, LoadADocAsksAfterTheThirdFailureAndEndsOnNo) {
    auto view = std::make_shared<FlakyView>(std::deque<int>{3146, 3146, 3146});
    auto source = std::make_shared<ViewSource>();
    source->next = view;
    events.onProcess = [this] { clock.monotonic += 1.0; };
    db.DatabasesOpen = true;
    db.DbMain = source;
    db.DbLookupDoctor = view;

    records.LoadADoc(Value::integer(5));
    const std::string prefix = startup::errorPrefix(startup::tags::LoadADoc.tag);
    const std::string description = startup::standardDescription(3146);
    ASSERT_EQ(ui.shown.size(), 1U);
    EXPECT_EQ(ui.shown[0], "yesno: Error Details:  Occured in " + prefix +
                               "Erl:  0 Error Number:  3146 " + description + "\r\nRetry?");
    EXPECT_EQ(log(), startup::generalDateTime(clock.wall) + "WS Error occured in " + prefix +
                         " Error Number:  3146 Erl:  0 " + description + "\r\n");
    EXPECT_TRUE(exit.ended);
    EXPECT_EQ(db.ClosedMark, "CLOSED");
}

TEST_F(RecordsTest, LoadADocYesReopensTheDatabasesAndTriesAgain) {
    makeClinic();
    auto view = std::make_shared<FlakyView>(std::deque<int>{3146, 3146, 3146});
    auto source = std::make_shared<ViewSource>();
    source->next = view;
    events.onProcess = [this] { clock.monotonic += 1.0; };
    db.DatabasesOpen = true;
    db.DbMain = source;
    db.DbLookupDoctor = view;
    ui.yesNoAnswers = {true};

    records.LoadADoc(Value::integer(1));
    EXPECT_FALSE(exit.ended);
    EXPECT_TRUE(db.DatabasesOpen);
    EXPECT_EQ(records.docInfoText(1), "ALICE BROWN");
}

TEST_F(RecordsTest, LoadADocMarksALostConnection) {
    for (int lost : {91, 3420}) {
        SCOPED_TRACE(lost);
        db.ClosedMark.clear();
        db.DatabasesOpen = true;
        db.DbLookupDoctor = std::make_shared<FlakyView>(std::deque<int>{lost});
        records.LoadADoc(Value::integer(5));
        EXPECT_EQ(db.ClosedMark, "CLOSED");
        EXPECT_TRUE(ui.shown.empty());
    }
}

TEST_F(RecordsTest, GetPhonesCopiesWhatIsStored) {
    makeClinic();
    open();
    std::string phone = "x", fax = "x", email = "x";
    records.GetPhones("dr. alice brown", phone, fax, email);
    EXPECT_EQ(phone, "306-555-2000");  // as stored, not reformatted
    EXPECT_EQ(fax, "");
    EXPECT_EQ(email, "ab@example.org");

    records.GetPhones("Dr. Nobody", phone, fax, email);
    EXPECT_EQ(phone, "");
    EXPECT_EQ(fax, "");
    EXPECT_EQ(email, "");
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RecordsTest, GetPhonesReportsAMissingView) {
    std::string phone, fax, email;
    records.GetPhones("Dr. Alice Brown", phone, fax, email);
    ASSERT_EQ(ui.shown.size(), 2U);
    EXPECT_EQ(ui.shown[0], "message: Error Line:  0 Error occured in " +
                               startup::errorPrefix(startup::tags::GetPhones.tag) +
                               " Error Number:  91 Object variable or With block variable not set");
}

TEST_F(RecordsTest, LabelsComeFromTheLongerFileAndSkipOutOfRangeNumbers) {
    struct Case {
        const char* name;
        const char* labels0;
        const char* labels;
        int slot;
        const char* expected;
    };
    const Case cases[] = {
        {"five bytes or less: the plain file", "1,Ab", "22,First visit\r\n", 22, "First visit"},
        {"longer: the numbered file", "22,Visit\r\n", "22,First visit\r\n", 22, "Visit"},
        {"slot 33 is the last", "33,Last one\r\n34,Too far\r\n", "", 33, "Last one"},
        {"line without comma: next line is the text", "oops\r\n5\r\n25,X-ray\r\n", "", 25,
         "X-ray"},
        {"text keeps its blanks and commas", "24, Lab, work\r\n", "", 24, " Lab, work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder f;
        state.DataPath = f.path();
        testing::writeFile(f.file("QuendalInputLabels0.txt"), c.labels0);
        testing::writeFile(f.file("QuendalInputLabels.txt"), c.labels);
        AppointmentTexts texts;
        Load_Labels(reporter, state, texts);
        EXPECT_EQ(texts.InputLabels[static_cast<std::size_t>(c.slot)], c.expected);
        EXPECT_EQ(texts.InputLabels[34 % 51], "");
        EXPECT_TRUE(std::filesystem::exists(f.file("QuendalInputWidths0.txt")));
    }
    EXPECT_TRUE(ui.shown.empty()) << ::testing::PrintToString(ui.shown);
}

TEST_F(RecordsTest, MissingLabelFilesAreCreatedAndBadWidthsReported) {
    testing::writeFile(folder.file("QuendalInputWidths0.txt"), "22,1200,1\r\n51,100,2\r\n");
    records.Load_Labels();
    for (const auto& label : records.Texts.InputLabels) EXPECT_EQ(label, "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("QuendalInputLabels0.txt")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("QuendalInputLabels.txt")));
    ASSERT_EQ(ui.shown.size(), 1U);
    EXPECT_EQ(ui.shown[0], "message: Error occured in " +
                               startup::errorPrefix(startup::tags::Load_Labels.tag) +
                               " Error Number:  9 Subscript out of range");
}

TEST_F(RecordsTest, NotesFromTheClinicFileTakeTheFirstRowOfTabTwo) {
    makeClinic();
    open();
    ASSERT_TRUE(db.DbNotes);
    auto located = db.locatePatient("1001");
    ASSERT_FALSE(located.noMatch);
    state.PatientBookmark = located.bookmark;
    records.Texts.AptItems[3] = "kept";
    records.Load_Notes2();
    EXPECT_EQ(records.Texts.AptItems[1], "09:00");
    EXPECT_EQ(records.Texts.AptItems[2], "09:30");
    EXPECT_EQ(records.Texts.AptItems[3], "kept");  // a null item keeps the old text
    EXPECT_EQ(records.Texts.AptItems[6], "11:30");
    EXPECT_FALSE(records.Texts.notesBusy);
    EXPECT_FALSE(ui.busyPointer);
    EXPECT_TRUE(ui.shown.empty()) << ::testing::PrintToString(ui.shown);
}

TEST_F(RecordsTest, NotesOfAPatientWithoutTabTwoStayEmpty) {
    makeClinic();
    open();
    state.PatientBookmark = db.locatePatient("1002").bookmark;
    records.Load_Notes2();
    for (const auto& item : records.Texts.AptItems) EXPECT_EQ(item, "");
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RecordsTest, NotesInSqlModeTakeTheNewestRowAndEmptyForNull) {
    makeClinic();
    open();
    state.PatientBookmark = db.locatePatient("1001").bookmark;
    auto server = std::make_unique<FixedRowsConnection>();
    server->columns = {"PAT_NUMB", "TAB", "Date", "Item22", "Item23", "Item24",
                       "Item25",   "Item26", "Item27"};
    auto t = [](const char* s) { return Value::text(s); };
    server->rows = {
        {Value{}, Value::integer(2), t("2024-06-01"), t("null patient"), t(""), t(""), t(""), t(""), t("")},
        {Value::integer(1001), Value::integer(4), t("2024-05-01"), t("tab 4"), t(""), t(""), t(""), t(""), t("")},
        {Value::integer(1001), Value{}, t("2024-04-01"), t("08:00"), t("08:15"), Value{}, t("08:45"), t("09:00"), t("09:15")},
        {Value::integer(1001), Value::integer(2), t("2024-01-01"), t("older"), t(""), t(""), t(""), t(""), t("")},
    };
    FixedRowsConnection* serverView = server.get();
    db.SqlConnection = std::move(server);
    db.SqlMode = true;
    records.Texts.AptItems[3] = "old";
    records.Load_Notes2();
    EXPECT_EQ(serverView->lastQuery.parameters, std::vector<Value>{Value::text("1001")});
    EXPECT_EQ(records.Texts.AptItems[1], "08:00");
    EXPECT_EQ(records.Texts.AptItems[3], "");
    EXPECT_EQ(records.Texts.AptItems[6], "09:15");
    EXPECT_TRUE(ui.shown.empty()) << ::testing::PrintToString(ui.shown);
}

TEST_F(RecordsTest, NotesReadIsSkippedWhileAnotherRuns) {
    records.Texts.notesBusy = true;
    records.Load_Notes2();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(records.Texts.notesBusy);
}

class PharmacyTest : public RecordsTest {
protected:
    void makePharmacy() {
        testing::makeDatabase(folder.file("QuendalPharmacy.mdb"), R"sql(
CREATE TABLE Pharmacy (PharmacyID INTEGER NOT NULL, Pharmacy TEXT, Address1 TEXT, City TEXT,
  Postal TEXT, Phone TEXT, Fax TEXT, Note2 TEXT);
CREATE UNIQUE INDEX PharmacyID ON Pharmacy (PharmacyID);
INSERT INTO Pharmacy VALUES (1, 'Central', '200 2nd Ave', 'Saskatoon', 'S7K', '555-4000',
  '555-4001', 'Delivers MONDAYS'), (2, 'Corner', '3 Main', 'Regina', 'S4P', '555-5000', NULL, NULL);
)sql");
    }
};

TEST_F(PharmacyTest, FoundPharmacyFillsNameBlockAndPhoneLine) {
    makePharmacy();
    PharmacyValues v;
    records.GrabQuendalPharmacy(1, v);
    EXPECT_EQ(v.PharmacyName, "Central");
    EXPECT_EQ(v.PharmacyBlock,
              "Central\r\n200 2nd Ave\r\nSaskatoon\r\nS7K\r\nPhone: 555-4000 Fax: 555-4001");
    EXPECT_EQ(v.PharmacyPhone, "Phone: 555-4000 Fax: 555-4001");
    EXPECT_EQ(v.PharmacyNote, "delivers mondays");
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PharmacyTest, NullFaxLeavesThePhoneLineAndIsReported) {
    makePharmacy();
    PharmacyValues v;
    v.PharmacyPhone = "earlier";
    records.GrabQuendalPharmacy(2, v);
    EXPECT_EQ(v.PharmacyName, "Corner");
    EXPECT_EQ(v.PharmacyPhone, "earlier");
    EXPECT_EQ(v.PharmacyBlock, "Corner\r\n3 Main\r\nRegina\r\nS4P");
    ASSERT_EQ(ui.shown.size(), 2U);
    EXPECT_EQ(ui.shown[0], "message: Error Line:  0 Error occured in " +
                               startup::errorPrefix(startup::tags::GrabQuendalPharmacy.tag) +
                               " Error Number:  94 Invalid use of Null");
    EXPECT_NE(log().find("Error Number:  94 Invalid use of Null\r\n"), std::string::npos);
}

TEST_F(PharmacyTest, MissingDatabaseIsNamed) {
    PharmacyValues v;
    records.GrabQuendalPharmacy(1, v);
    EXPECT_EQ(ui.shown, std::vector<std::string>{"message: Missing Database:  " + folder.path() +
                                                 "QuendalPharmacy.mdb"});
    EXPECT_EQ(v.PharmacyName, "");
}

}  // namespace
}  // namespace formetta::data
