// The sample clinic folder that samples/formetta/clinic/build.sh builds: both
// variants open through the connections, and the indexes that the program
// seeks on find what the sample's description promises.
#include <gtest/gtest.h>

#include <cstdlib>

#include "clinic_test_harness.h"

namespace formetta::data {
namespace {

using testing::ClinicHarness;

std::string sampleOut() {
    const char* out = std::getenv("FORMETTA_SAMPLE_OUT");
    return out == nullptr ? std::string() : std::string(out) + "/";
}

std::string firstLineOf(const std::string& path) { return firstLine(testing::readText(path)); }

TEST(SampleClinic, PlainFolderOpensAndItsIndexesSeek) {
    ASSERT_FALSE(sampleOut().empty());
    ClinicHarness h;
    h.state.DataPath = sampleOut();
    h.state.DbPassword = "ANY";
    h.clinic.OpenDatabase();
    ASSERT_TRUE(h.clinic.DatabasesOpen);
    EXPECT_TRUE(h.ui.shown.empty());

    struct Case {
        const char* name;
        std::shared_ptr<TableView> view;
        const char* index;
        std::vector<Value> key;
        const char* field;
        const char* expected;  // nullptr: no match
    };
    const Case cases[] = {
        {"patient", h.clinic.DbLookupPatient, "Patient_Number", {Value::text("1002")},
         "First_Name", "Marie"},
        {"provider", h.clinic.DbLookupDoctor, "NewDoc_Numb", {Value::integer(3)}, "Expand3",
         "Dr. A. Silva (locum)"},
        {"referring doctor in other case", h.clinic.DbRefDoc, "REFNAME",
         {Value::text("dr. alice brown")}, "Phone", "(306) 555-2000"},
        {"referring doctor not known", h.clinic.DbRefDoc, "REFNAME",
         {Value::text("Dr. Nobody Known")}, "Phone", nullptr},
        {"newest chart row of tab 2", h.clinic.DbNotes, "Pat_Type_Date",
         {Value::integer(1001), Value::integer(2)}, "Item22", "14:15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.view, nullptr);
        ASSERT_TRUE(c.view->setIndex(c.index).ok());
        ASSERT_TRUE(c.view->seek(SeekComparison::Equal, c.key).ok());
        ASSERT_EQ(c.view->noMatch(), c.expected == nullptr);
        if (c.expected != nullptr) {
            EXPECT_EQ(c.view->field(c.field).value.toText(), c.expected);
        }
    }

    // The pharmacy database opens without a password and seeks by number.
    std::shared_ptr<Database> pharmacy;
    ASSERT_TRUE(h.clinic.Workspace->openDatabase(sampleOut() + "QuendalPharmacy.mdb", {},
                                                 pharmacy).ok());
    std::shared_ptr<TableView> v;
    ASSERT_TRUE(pharmacy->openTable("Pharmacy", TableViewMode::ReadOnly, v).ok());
    ASSERT_TRUE(v->setIndex("PharmacyID").ok());
    ASSERT_TRUE(v->seek(SeekComparison::Equal, {Value::integer(2)}).ok());
    EXPECT_EQ(v->field("Pharmacy").value.toText(), "Corner Drugs");
    EXPECT_TRUE(v->field("Fax").value.isNull());
}

TEST(SampleClinic, ProtectedVariantNeedsItsPassword) {
    ASSERT_FALSE(sampleOut().empty());
    const std::string password = firstLineOf(sampleOut() + "protected.password");
    ASSERT_FALSE(password.empty());

    {
        ClinicHarness h;
        h.state.DataPath = sampleOut() + "protected/";
        h.state.DbPassword = password;
        h.clinic.OpenDatabase();
        EXPECT_TRUE(h.clinic.DatabasesOpen);
        EXPECT_TRUE(h.ui.shown.empty());
        EXPECT_FALSE(h.clinic.locatePatient("1001").noMatch);
    }
    {
        ClinicHarness h;
        h.state.DataPath = sampleOut() + "protected/";
        h.state.DbPassword = "WRONG";
        h.state.installationDbPassword = "ALSOWRONG";
        h.ui.passwordAnswers = {password};
        h.clinic.OpenDatabase();
        EXPECT_TRUE(h.clinic.DatabasesOpen);
        EXPECT_EQ(h.ui.shown,
                  std::vector<std::string>{"password: Please enter database password now"});
    }
}

}  // namespace
}  // namespace formetta::data
