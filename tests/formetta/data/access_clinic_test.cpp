// The clinic's Access files through the whole start-up and fill path: every
// keyword value of the fill and the appointment items come out as from the
// SQLite sample clinic, for a folder of Access files and for folders that mix
// Access and SQLite files; the password flow works on a protected Access file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "clinic_test_harness.h"
#include "formetta/data/clinic_records.h"
#include "formetta/fill/clinic_fill_sources.h"
#include "formetta/fill/field_vocabulary.h"
#include "formetta/startup/startup.h"
#include "jet_fixture.h"

namespace formetta::data {
namespace {

namespace fs = std::filesystem;
using testing::ClinicHarness;
using testing::TempFolder;

std::string sampleOut() {
    const char* out = std::getenv("FORMETTA_SAMPLE_OUT");
    return out == nullptr ? std::string() : std::string(out) + "/";
}

// Which kind each of the three database files is in a test folder.
struct FolderMix {
    const char* name;
    bool zepAccess;
    bool appointAccess;
    bool pharmacyAccess;
};

// A data folder: the sample's text files, and each database file taken from
// the Access test files or from the SQLite sample.
void buildFolder(const std::string& target, const std::string& jetDir, const FolderMix& mix,
                 const char* zepName = "zep.mdb") {
    for (const char* text : {"ClinicInfo.txt", "QuendalInputLabels0.txt", "QuendalInputLabels.txt",
                             "QuendalInputWidths0.txt"}) {
        fs::copy_file(sampleOut() + text, target + text);
    }
    auto take = [&](bool access, const char* accessName, const char* name) {
        fs::copy_file(access ? jetDir + "clinic/" + accessName : sampleOut() + name, target + name);
    };
    take(mix.zepAccess, zepName, "zep.mdb");
    take(mix.appointAccess, "Appoint.mdb", "Appoint.mdb");
    take(mix.pharmacyAccess, "QuendalPharmacy.mdb", "QuendalPharmacy.mdb");
}

// Everything the fill reads for one patient, as lines: the keyword table,
// the appointment items and labels, and whatever was shown or logged.
std::vector<std::string> fillLines(const std::string& folder, const std::string& patient) {
    ClinicHarness h;
    h.state.DataPath = folder;
    h.state.DbPassword = "ANY";
    h.state.DateFormat = "Mmm DD, YYYY";
    h.clock.wall = startup::LocalTime{2026, 12, 16, 15, 7, 0, 0};
    h.clinic.OpenDatabase();
    if (!h.clinic.DatabasesOpen) return {"not open: " + h.everythingShown()};
    const startup::PatientLocation at = h.clinic.locatePatient(patient);
    if (at.noMatch) return {"no match"};
    h.state.PatientBookmark = at.bookmark;
    (void)h.clinic.DbLookupPatient->moveFirst();  // the fill comes back through the bookmark

    ClinicRecords records(h.clinic, ClinicServices{h.state, h.settings, h.reporter, h.events,
                                                   h.exit, *h.engine, h.server});
    fill::ClinicFillSources sources(h.clinic, records, h.state);
    const fill::ClinicValues clinic = sources.readClinicInfo();
    sources.Load_Labels();
    sources.Load_Notes2();
    startup::Procedure proc(h.reporter, startup::tags::MakeMeAPDF);
    fill::VocabularyContext ctx;
    ctx.DateFormat = h.state.DateFormat;
    ctx.now = h.clock.wall;
    const fill::FieldTable table = fill::BuildFieldTable(sources, clinic, ctx, proc);

    std::vector<std::string> lines;
    for (const fill::FieldRow& row : table) {
        if (!row.keyword.empty()) lines.push_back(row.keyword + "=" + row.value);
    }
    for (int slot = 1; slot <= 6; ++slot) {
        lines.push_back("apt item " + std::to_string(slot) + "=" + sources.AptItems(slot));
        lines.push_back("apt label " + std::to_string(slot) + "=" + sources.InputLabels(slot));
    }
    lines.push_back("shown: " + h.everythingShown());
    return lines;
}

TEST(AccessClinic, FillGivesTheSameValuesAsTheSqliteSample) {
    REQUIRE_JET_FIXTURES(jet);
    ASSERT_FALSE(sampleOut().empty());
    const FolderMix mixes[] = {
        {"all Access", true, true, true},
        {"Access clinic file, SQLite others", true, false, false},
        {"SQLite clinic file, Access others", false, true, true},
    };
    // Patient 1002's names differ between the two samples on purpose (accents).
    for (const char* patient : {"1001", "1003", "1004", "9999"}) {
        const std::vector<std::string> expected = fillLines(sampleOut(), patient);
        ASSERT_GT(expected.size(), std::string(patient) == "9999" ? 0u : 5u) << patient;
        for (const FolderMix& mix : mixes) {
            SCOPED_TRACE(std::string(mix.name) + ", patient " + patient);
            TempFolder folder;
            buildFolder(folder.path(), jet, mix);
            EXPECT_EQ(fillLines(folder.path(), patient), expected);
        }
    }
}

TEST(AccessClinic, AccentedNamesAndDatesOfAnAccessPatient) {
    REQUIRE_JET_FIXTURES(jet);
    ASSERT_FALSE(sampleOut().empty());
    TempFolder folder;
    buildFolder(folder.path(), jet, {"all Access", true, true, true});
    const std::vector<std::string> lines = fillLines(folder.path(), "1002");
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("DOB=Nov 30, 1955")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("NOK=Luc D'Arcy")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("apt item 1=11:00")) << ::testing::PrintToString(lines);
}

// Start-up as the program runs it, on a data folder of Access files with a
// protected clinic file: stored password, installation default, prompt.
class AccessStartup : public ::testing::Test {
protected:
    void SetUp() override {
        const auto dir = testing::jetFixtures();
        ASSERT_TRUE(dir.has_value()) << "Access test files missing (tests/fixtures/jet)";
        ASSERT_FALSE(sampleOut().empty()) << "FORMETTA_SAMPLE_OUT not set";
        form = folder.file("form.pdf");
        std::ofstream(form) << "%PDF-1.4\n";
        fs::create_directory(folder.file("Data"));
        buildFolder(folder.file("Data/"), *dir, {"all Access", true, true, true},
                    "zep-protected.mdb");
        h.settings.save("Paths", "DataPath", folder.file("Data/"));
        h.settings.save("Paths", "ExtDocs", folder.file("ExtDocs/"));
        h.settings.save("Paths", "Templates", folder.file("Templates/"));
    }
    startup::Flow run(const std::string& patient) {
        startup::StartupServices services{h.state, h.settings, h.reporter, h.clock, h.exit};
        return startup::Main(form + " " + patient, services, h.clinic);
    }

    TempFolder folder;
    std::string form;
    ClinicHarness h;
};

TEST_F(AccessStartup, StoredPasswordOpensAndLocatesThePatient) {
    h.settings.save("Options", "XrayValue", "ZEPTEST1");
    EXPECT_EQ(run("1004"), startup::Flow::Continue);
    EXPECT_TRUE(h.ui.shown.empty()) << h.everythingShown();
    ASSERT_TRUE(h.clinic.DbLookupPatient->setBookmark(h.state.PatientBookmark).ok());
    EXPECT_EQ(h.clinic.DbLookupPatient->field("Last_Name").value.toText(), "Nguyen");
}

TEST_F(AccessStartup, InstallationDefaultOpensWithoutAsking) {
    h.settings.save("Options", "XrayValue", "STALE");
    h.state.installationDbPassword = "ZEPTEST1";
    EXPECT_EQ(run("1001"), startup::Flow::Continue);
    EXPECT_TRUE(h.ui.shown.empty()) << h.everythingShown();
    EXPECT_TRUE(h.clinic.DatabasesOpen);
}

TEST_F(AccessStartup, PromptAnswerIsStoredInUpperCaseAndUsed) {
    h.settings.save("Options", "XrayValue", "STALE");
    h.state.installationDbPassword = "ALSOWRONG";
    h.ui.passwordAnswers = {"zeptest1"};
    EXPECT_EQ(run("1001"), startup::Flow::Continue);
    EXPECT_EQ(h.ui.shown,
              std::vector<std::string>{"password: Please enter database password now"});
    EXPECT_EQ(h.settings.get("Options", "XrayValue", ""), "ZEPTEST1");
    EXPECT_TRUE(h.clinic.DatabasesOpen);
}

TEST_F(AccessStartup, CancelledPromptEndsTheProgram) {
    h.settings.save("Options", "XrayValue", "STALE");
    h.state.installationDbPassword = "ALSOWRONG";
    h.ui.passwordAnswers = {std::nullopt};
    EXPECT_EQ(run("1001"), startup::Flow::Ended);
    EXPECT_TRUE(h.exit.ended);
    EXPECT_EQ(h.clinic.ClosedMark, "CLOSED");
}

}  // namespace
}  // namespace formetta::data
