#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "fakes.h"
#include "formetta/fill/field_vocabulary.h"

namespace formetta::fill {
namespace {

using testing::FakeSources;
using testing::ReportingHarness;

using Fields = std::vector<std::pair<std::string, std::string>>;
using Expected = std::vector<std::pair<std::string, std::string>>;

// The patient most rows start from.
const Fields kSmith = {
    {"Last_Name", " Smith "},      {"First_Name", "John"},       {"Address1", "12 Main St "},
    {"City", " Regina "},          {"Province", "SK"},           {"Post_Code", "S4P 1A1"},
    {"Home_Phone", "5551212"},     {"Work_Phone", "306-555-1313"}, {"Cell_Phone", "1 306 555 1414"},
    {"Dob", "1980-03-05"},         {"SEX", "M"},                 {"PHN", "123456789"},
    {"Next_Of_Kin", "Mary Smith"}, {"E_mail", "js@example.org"},
};

Fields with(Fields base, const Fields& changes, const std::vector<std::string>& nulls = {}) {
    for (const auto& [name, value] : changes) {
        bool replaced = false;
        for (auto& f : base)
            if (f.first == name) {
                f.second = value;
                replaced = true;
            }
        if (!replaced) base.emplace_back(name, value);
    }
    for (const auto& n : nulls) std::erase_if(base, [&](const auto& f) { return f.first == n; });
    return base;
}

struct VocabularyRow {
    const char* name;
    Fields fields;
    std::string dateFormat;
    Expected expected;
};

const VocabularyRow kRows[] = {
    {"names, address, phones, dates (Mmm DD, YYYY)", kSmith, "Mmm DD, YYYY",
     {{"NAME", "SMITH, JOHN"},
      {"PATIENTA", "SMITH, JOHN"},
      {"LASTNAME", "Smith"},
      {"FIRSTNAME", "John"},
      {"PATIENTB", "12 Main St "},
      {"ADDRESS", "12 Main St "},
      {"CITY", "Regina"},
      {"PROV", "SK"},
      {"PATIENTC", "Regina, SK  S4P 1A1"},
      {"PATIENTD", "Home Phone: (306) 555-1212  Work Phone: (306) 555-1313"},
      {"PHONE", "(306) 555-1212"},
      {"HOME", "(306) 555-1212"},
      {"WORK", "(306) 555-1313"},
      {"CELL", "(306) 555-1414"},
      {"PHN", "123456789"},
      {"DOB", "Mar 05, 1980"},
      {"AGE", "46"},
      {"SEX", "M"},
      {"MALE", "M"},
      {"FEMALE", ""},
      {"PATIENTE", "PHN: 123456789     DOB:  Mar 05, 1980     SEX: M     "},
      {"DATE", "Dec 16, 2026"},
      {"YOB", "1980"},
      {"MOB", "03"},
      {"DAYOB", "05"},
      {"YDOB", "1980-03-05"},
      {"YYYY", "2026"},
      {"MM", "12"},
      {"DD", "16"},
      {"YDATE", "2026-12-16"},
      {"TIMEOFDAY", "03:07 PM"},
      {"NOK", "Mary Smith"},
      {"EMAIL", "js@example.org"},
      {"CHART", ""},
      {"USERNAME", ""}}},
    {"dates in DD Mmm, YYYY", kSmith, "DD Mmm, YYYY",
     {{"DOB", "05 Mar, 1980"},
      {"DATE", "16 Dec, 2026"},
      {"PATIENTE", "PHN: 123456789     DOB:  05 Mar, 1980     SEX: M     "},
      {"YDOB", "1980-03-05"}}},
    {"null last name: no comma", with(kSmith, {}, {"Last_Name"}), "Mmm DD, YYYY",
     {{"NAME", "JOHN"}, {"LASTNAME", ""}}},
    {"null first name: no comma either", with(kSmith, {}, {"First_Name"}), "Mmm DD, YYYY",
     {{"NAME", "SMITH"}}},
    {"null city with a province", with(kSmith, {}, {"City"}), "Mmm DD, YYYY",
     {{"CITY", ""}, {"PATIENTC", ", SK  S4P 1A1"}}},
    {"null province", with(kSmith, {}, {"Province"}), "Mmm DD, YYYY",
     {{"PATIENTC", "Regina  S4P 1A1"}}},
    {"null birth date", with(kSmith, {{"SEX", "F"}}, {"Dob"}), "Mmm DD, YYYY",
     {{"DOB", ""},
      {"AGE", ""},
      {"YOB", ""},
      {"MOB", ""},
      {"DAYOB", ""},
      {"YDOB", "--"},
      {"FEMALE", "F"},
      {"MALE", ""},
      {"PATIENTE", "PHN: 123456789     SEX: F     "}}},
    {"lower-case sex ticks nothing", with(kSmith, {{"SEX", "m"}}), "Mmm DD, YYYY",
     {{"SEX", "m"}, {"MALE", ""}, {"FEMALE", ""}}},
    {"nothing but a name", {{"Last_Name", "Doe"}}, "Mmm DD, YYYY",
     {{"PATIENTE", ""},
      {"PATIENTC", "  "},
      {"PATIENTD", "Home Phone:   Work Phone: "},
      {"PROVIDER", ""},
      {"DOCTOR", ""},
      {"SURGEON", ""},
      {"MCIB", ""},
      {"CLINICNUMBER", ""},
      {"LABROUTE", ""},
      {"ONUMB", ""},
      {"REFDOC", ""},
      {"REFDOCPHONE", ""},
      {"PHARMACYNAME", ""}}},
    {"birthday today counts the new year", with(kSmith, {{"Dob", "1980-12-16"}}), "Mmm DD, YYYY",
     {{"AGE", "46"}}},
    {"birthday tomorrow does not", with(kSmith, {{"Dob", "1980-12-17"}}), "Mmm DD, YYYY",
     {{"AGE", "45"}}},
};

std::string valueOf(const FieldTable& table, const std::string& keyword) {
    const int row = findKeywordRow(table, keyword);
    return row == 0 ? std::string("<no row>") : table[static_cast<std::size_t>(row)].value;
}

FieldTable build(FakeSources& sources, ReportingHarness& h, bool quendal = false) {
    h.state.QuendalMode = quendal;
    VocabularyContext ctx;
    ctx.DateFormat = h.state.DateFormat;
    ctx.QuendalMode = quendal;
    ctx.now = h.clock.wall;
    startup::Procedure proc(h.reporter, startup::tags::MakeMeAPDF);
    return BuildFieldTable(sources, sources.clinic, ctx, proc);
}

TEST(FieldVocabulary, RowsFromThePatient) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ReportingHarness h;
        h.state.DateFormat = row.dateFormat;
        FakeSources sources;
        for (const auto& [name, value] : row.fields) sources.setText(name, value);
        const FieldTable table = build(sources, h);
        for (const auto& [keyword, value] : row.expected) {
            SCOPED_TRACE(keyword);
            EXPECT_EQ(valueOf(table, keyword), value);
        }
        EXPECT_TRUE(h.messages().empty());
    }
}

TEST(FieldVocabulary, TableLayout) {
    ReportingHarness h;
    FakeSources sources;
    const FieldTable table = build(sources, h);
    const std::pair<int, const char*> rows[] = {
        {1, "NAME"}, {10, "PROVIDER"}, {27, "MALE"}, {41, "EMAIL"}, {42, ""},
        {43, "YOB"}, {56, "TIMEOFDAY"}, {64, "PHARMACYPHONE"}, {65, ""}, {0, ""}};
    for (const auto& [r, keyword] : rows) {
        SCOPED_TRACE(r);
        EXPECT_EQ(table[static_cast<std::size_t>(r)].keyword, keyword);
    }
    EXPECT_EQ(findKeywordRow(table, ""), 0);
    EXPECT_EQ(findKeywordRow(table, "NAME"), 1);
    EXPECT_EQ(findKeywordRow(table, "PATIENTA2"), 0);
}

TEST(FieldVocabulary, ProviderAndItsReplacement) {
    struct Row {
        const char* name;
        std::map<int, std::string> docInfo;
        Expected expected;
    };
    const Row rows[] = {
        {"provider without replacement",
         {{1, "DR HOUSE"}, {2, "0007"}, {8, "005"}, {10, "X1"}, {36, "LAB2"}},
         {{"PROVIDER", "DR HOUSE"},
          {"DOCTOR", "DR HOUSE"},
          {"SURGEON", "DR HOUSE"},
          {"MCIB", "0007"},
          {"CLINICNUMBER", "005"},
          {"ONUMB", "X1"},
          {"LABROUTE", "LAB2"}}},
        {"slot 38 replaces PROVIDER and DOCTOR only",
         {{1, "DR HOUSE"}, {2, "2345"}, {38, "  DR WILSON  "}},
         {{"PROVIDER", "DR WILSON"}, {"DOCTOR", "DR WILSON"}, {"SURGEON", "DR HOUSE"},
          {"MCIB", "2345"}}},
        {"blank slot 38 replaces nothing", {{1, "DR HOUSE"}, {38, "   "}},
         {{"PROVIDER", "DR HOUSE"}, {"MCIB", "0000"}}},
        // The records upper-case ASCII letters only; every letter must be.
        {"accented letters in upper case",
         {{1, "DR. RENé LéVESQUE"}, {10, "ä1"}, {36, "route é"}},
         {{"PROVIDER", "DR. RENÉ LÉVESQUE"},
          {"DOCTOR", "DR. RENÉ LÉVESQUE"},
          {"SURGEON", "DR. RENÉ LÉVESQUE"},
          {"ONUMB", "Ä1"},
          {"LABROUTE", "ROUTE É"}}},
        {"accented replacement in upper case", {{1, "DR HOUSE"}, {38, "dr. zoë"}},
         {{"PROVIDER", "DR. ZOË"}, {"DOCTOR", "DR. ZOË"}, {"SURGEON", "DR HOUSE"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportingHarness h;
        FakeSources sources;
        sources.fields["Doctor"] = data::Value::integer(7);
        sources.providers["7"] = row.docInfo;
        const FieldTable table = build(sources, h);
        ASSERT_EQ(sources.loadedDoctors, std::vector<std::string>{"7"});
        for (const auto& [keyword, value] : row.expected) {
            SCOPED_TRACE(keyword);
            EXPECT_EQ(valueOf(table, keyword), value);
        }
    }
}

TEST(FieldVocabulary, DoctorsAllergiesPharmacyAndClinic) {
    ReportingHarness h;
    FakeSources sources;
    sources.setText("RefName", "Dr Ref");
    sources.setText("FamilyDocName", "Dr Fam");
    sources.doctors["Dr Ref"] = {"306-555-0100", "306-555-0101", "ref@example.org"};
    sources.doctors["Dr Fam"] = {"306-555-0200", "", "fam@example.org"};
    sources.setText("Allergy1", "Nuts");
    sources.setText("Misc_Info2", "Penicillin");
    sources.setText("Misc_Info1", " 3 ");
    sources.pharmacies[3] = {"Corner Drugs", "Phone: 306-555-0300 Fax: 306-555-0301"};
    sources.clinic = {"North Clinic", "1 Clinic Rd", "Regina SK", "S4P 0A0", "306-555-0400",
                      "306-555-0401"};

    const FieldTable plain = build(sources, h);
    const Expected expected = {
        {"REFDOC", "Dr Ref"},
        {"REFDOCPHONE", "306-555-0100"},
        {"REFDOCFAX", "306-555-0101"},
        {"REFDOCEMAIL", "ref@example.org"},
        {"FAMILYDOC", "Dr Fam"},
        {"FAMILYDOCPHONE", "306-555-0200"},
        {"FAMILYDOCFAX", ""},
        {"FAMILYDOCEMAIL", "fam@example.org"},
        {"ALLERGIES", "Nuts"},
        {"PHARMACYNAME", "Corner Drugs"},
        {"PHARMACYPHONE", "Phone: 306-555-0300 Fax: 306-555-0301"},
        {"CLINICNAME", "North Clinic"},
        {"CLINICADDRESS", "1 Clinic Rd"},
        {"CLINICCITY", "Regina SK"},
        {"CLINICPOSTAL", "S4P 0A0"},
        {"CLINICPHONE", "306-555-0400"},
        {"CRITICALPHONE", "306-555-0400"},
        {"CLINICFAX", "306-555-0401"},
    };
    for (const auto& [keyword, value] : expected) {
        SCOPED_TRACE(keyword);
        EXPECT_EQ(valueOf(plain, keyword), value);
    }
    EXPECT_EQ(valueOf(build(sources, h, true), "ALLERGIES"), "Penicillin");

    // A pharmacy number that is not above 0 asks for no pharmacy at all.
    for (const char* id : {"0", "-2", "abc", "  "}) {
        SCOPED_TRACE(id);
        FakeSources none;
        none.setText("Misc_Info1", id);
        const FieldTable t = build(none, h);
        EXPECT_EQ(none.pharmacyCalls, 0);
        EXPECT_EQ(valueOf(t, "PHARMACYNAME"), "");
    }
}

TEST(FieldVocabulary, TimeOfDay) {
    const std::pair<std::pair<int, int>, const char*> rows[] = {
        {{0, 5}, "12:05 AM"},  {{9, 30}, "09:30 AM"}, {{11, 59}, "11:59 AM"},
        {{12, 0}, "12:00 PM"}, {{13, 7}, "01:07 PM"}, {{23, 59}, "11:59 PM"}};
    for (const auto& [time, text] : rows) {
        SCOPED_TRACE(text);
        ReportingHarness h;
        h.clock.wall.hour = time.first;
        h.clock.wall.minute = time.second;
        FakeSources sources;
        EXPECT_EQ(valueOf(build(sources, h), "TIMEOFDAY"), text);
    }
}

TEST(FieldVocabulary, UnreadableFieldIsReportedAndTheRestGoesOn) {
    ReportingHarness h;
    FakeSources sources;
    for (const auto& [name, value] : kSmith) sources.setText(name, value);
    sources.failingFields.insert("last_name");
    const FieldTable table = build(sources, h);
    EXPECT_EQ(valueOf(table, "NAME"), "JOHN");
    EXPECT_EQ(valueOf(table, "CITY"), "Regina");
    const auto messages = h.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(" - Module: frmQuendalPatientInfo - Procedure: MakeMeAPDF Error "
                               "Number:  3265 Item not found"),
              std::string::npos)
        << messages[0];
}

TEST(FieldVocabulary, DateValues) {
    const std::pair<const char*, std::optional<startup::CalendarDate>> rows[] = {
        {"1980-03-05", startup::CalendarDate{1980, 3, 5}},
        {"1980-03-05 00:00:00", startup::CalendarDate{1980, 3, 5}},
        {"2000/02/29", startup::CalendarDate{2000, 2, 29}},
        {"1900-02-29", std::nullopt},
        {"1980-13-01", std::nullopt},
        {"05/03/1980", std::nullopt},
        {"1980-03-05x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        const auto got = dateFromValue(data::Value::text(text));
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_EQ(got->year, expected->year);
            EXPECT_EQ(got->month, expected->month);
            EXPECT_EQ(got->day, expected->day);
        }
    }
}

}  // namespace
}  // namespace formetta::fill
