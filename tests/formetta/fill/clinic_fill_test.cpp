// The fill pass over the sample clinic's real database files (built by
// samples/formetta/clinic/build.sh): patient 1001 located as start-up does,
// the values read through the clinic records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../data/clinic_test_harness.h"
#include "fakes.h"
#include "formetta/data/clinic_records.h"
#include "formetta/fill/clinic_fill_sources.h"

namespace formetta::fill {
namespace {

TEST(ClinicFill, SamplePatientFillsTheForm) {
    const char* out = std::getenv("FORMETTA_SAMPLE_OUT");
    ASSERT_NE(out, nullptr);
    data::testing::ClinicHarness h;
    h.state.DataPath = std::string(out) + "/";
    h.state.DbPassword = "ANY";
    h.state.DateFormat = "Mmm DD, YYYY";
    h.clock.wall = startup::LocalTime{2026, 12, 16, 15, 7, 0, 0};
    h.clinic.OpenDatabase();
    ASSERT_TRUE(h.clinic.DatabasesOpen);
    const startup::PatientLocation at = h.clinic.locatePatient("1001");
    ASSERT_FALSE(at.noMatch);
    h.state.PatientBookmark = at.bookmark;
    // Move the view away: the fill pass must come back to the patient.
    ASSERT_TRUE(h.clinic.DbLookupPatient->moveFirst().ok());

    data::ClinicRecords records(h.clinic, data::ClinicServices{h.state, h.settings, h.reporter,
                                                               h.events, h.exit, *h.engine,
                                                               h.server});
    ClinicFillSources sources(h.clinic, records, h.state);

    testing::FakeControl control;
    const char* names[] = {"NAME[0]",      "DOB%1",        "AGE",       "PROVIDER",
                           "MCIB",         "PHARMACYNAME", "PHARMACYPHONE", "CLINICNAME",
                           "REFDOCPHONE",  "APTTYPE1",     "APTTIME1",  "APTTIME4"};
    for (const char* name : names) control.add(1, name, "template");
    const std::string form = h.state.DataPath + "form-for-test.pdf";
    std::ofstream(form) << "%PDF-1.4\n";
    testing::FakeView view;
    FillPassServices services{control, sources, view, h.events, h.reporter};
    const FillOutcome outcome = MakeMeAPDF(form, services);
    std::remove(form.c_str());

    ASSERT_TRUE(outcome.opened);
    const char* expected[] = {"SMITH, JOHN",
                              "Mar 05, 1980",
                              "46",
                              "DR. JANE WONG",
                              "0007",
                              "Central Pharmacy",
                              "Phone: (306) 555-4000 Fax: (306) 555-4001",
                              "Riverbend Family Clinic",
                              "(306) 555-2000",
                              "First visit",
                              "14:15",
                              "15:30"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(control.textOf(1, i), expected[i]);
    }
    EXPECT_TRUE(h.ui.shown.empty()) << h.everythingShown();
}

}  // namespace
}  // namespace formetta::fill
