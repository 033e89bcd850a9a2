#include <gtest/gtest.h>

#include <fstream>

#include "fakes.h"
#include "formetta/fill/fill_pass.h"

namespace formetta::fill {
namespace {

using testing::FakeControl;
using testing::FakeSources;
using testing::FakeView;
using testing::ReportingHarness;

TEST(FillPassKeys, NamesCutAtBracketThenPercent) {
    const std::pair<const char*, const char*> rows[] = {
        {"patienta[1]", "PATIENTA"}, {"PATIENTA%2", "PATIENTA"}, {"  PatientA  ", "PATIENTA"},
        {"NAME[0]", "NAME"},         {"NAME%X", "NAME"},         {"PATIENTA2", "PATIENTA2"},
        {"DOB%1[0]", "DOB"},         {"DOB[0]%1", "DOB"},        {"NAME [0]", "NAME"},
        {"%ABC", ""},                {"[0]", ""},                {"", ""},
    };
    for (const auto& [name, key] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keywordOfName(name), key);
    }
}

TEST(FillPassKeys, AppointmentNumbers) {
    const std::pair<const char*, int> rows[] = {
        {"APTTYPE1", 1}, {"APTTIME6", 6}, {"XAPTTYPE3", 3}, {"APTTYPE3[0]", 3},
        {"APTTYPE7", 7}, {"APTTYPE0", 0}, {"APTTYPE", 0},   {"APTTIME1%2", 2},
    };
    for (const auto& [name, n] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(appointmentNumber(name), n);
    }
}

TEST(FillPassProgress, IntegerPercentages) {
    const std::tuple<int, int, int> rows[] = {
        {0, 0, 0},  {1, 3, 33},   {2, 3, 66},    {3, 3, 100},
        {1, 1, 100}, {1, 200, 0}, {199, 200, 99}, {5, 4, 100},
    };
    for (const auto& [processed, total, percent] : rows) {
        SCOPED_TRACE(std::to_string(processed) + "/" + std::to_string(total));
        EXPECT_EQ(progressPercent(processed, total), percent);
    }
}

class FillPassTest : public ::testing::Test {
protected:
    FillPassTest() {
        form = (h.folder / "form.pdf").string();
        std::ofstream(form) << "%PDF-1.4\n";
        sources.setText("Last_Name", "Smith");
        sources.setText("First_Name", "John");
        sources.setText("Dob", "1980-03-05");
    }
    FillOutcome run() {
        FillPassServices services{control, sources, view, events, h.reporter};
        return MakeMeAPDF(form, services);
    }

    ReportingHarness h;
    std::string form;
    FakeControl control;
    FakeSources sources;
    FakeView view;
    startup::ManualEventPump events;
};

TEST_F(FillPassTest, StatusTextsOfASmallForm) {
    control.add(1, "NAME");
    control.add(1, "FOO");
    const FillOutcome outcome = run();
    const std::vector<std::string> expected = {
        "Loading Variables",
        "Starting Object Count for page  1",
        "Object Count:  0",
        "Object Count:  1",
        "Filling Page  1 - Please wait",
        "Filling Field NAME",
        "Finished",
    };
    EXPECT_EQ(view.statuses, expected);
    EXPECT_EQ(view.progress, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(control.textOf(1, 0), "SMITH, JOHN");
    EXPECT_EQ(control.textOf(1, 1), "");
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.objectCount, 2);
    EXPECT_FALSE(outcome.appointmentPass);
    EXPECT_TRUE(h.ui.busyPointer);
    EXPECT_GT(events.calls, 0);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"open " + form, "property 5=0", "refresh"}));
}

TEST_F(FillPassTest, ProgressShownOnlyWhenThePercentageChanges) {
    for (int i = 0; i < 250; ++i) control.add(1 + i / 100, "X" + std::to_string(i));
    run();
    std::vector<int> expected{0};
    for (int p = 1; p <= 100; ++p) expected.push_back(p);
    EXPECT_EQ(view.progress, expected);
}

TEST_F(FillPassTest, KeywordsMatchAfterCuttingAndEmptyValuesKeepTheTemplate) {
    control.add(1, "NAME[0]", "template");
    control.add(1, "patienta[1]", "template");
    control.add(1, "PATIENTA%2", "template");
    control.add(1, "PATIENTA2", "template");
    control.add(2, "  PatientA  ", "template");
    control.add(2, "CHART", "see chart");
    control.add(2, "PHN", "template");  // null PHN: empty value
    control.add(2, "", "unnamed");
    control.add(2, "DOB%1", "");
    const FillOutcome outcome = run();
    const std::vector<std::pair<std::pair<int, std::size_t>, const char*>> expected = {
        {{1, 0}, "SMITH, JOHN"}, {{1, 1}, "SMITH, JOHN"}, {{1, 2}, "SMITH, JOHN"},
        {{1, 3}, "template"},    {{2, 0}, "SMITH, JOHN"}, {{2, 1}, "see chart"},
        {{2, 2}, "template"},    {{2, 3}, "unnamed"},     {{2, 4}, "Mar 05, 1980"},
    };
    for (const auto& [at, text] : expected) {
        SCOPED_TRACE(std::to_string(at.first) + "/" + std::to_string(at.second));
        EXPECT_EQ(control.textOf(at.first, at.second), text);
    }
    EXPECT_EQ(outcome.objectsFilled, 5);
    EXPECT_EQ(outcome.objectCount, 9);
}

TEST_F(FillPassTest, AppointmentPass) {
    sources.labels = {{22, "First visit"}, {23, "Follow-up"}, {24, "Recall"}, {28, "Seventh"}};
    sources.aptItems = {{1, "09:00"}, {2, "10:30"}, {6, "16:00"}};
    control.add(1, "APTTYPE1", "type 1");
    control.add(1, "APTTYPE7", "type 7");
    control.add(1, "APTTYPE0", "type 0");
    control.add(1, "XAPTTYPE3", "type 3");
    control.add(1, "APTTYPE4", "type 4");   // label 25 is empty: cleared
    control.add(2, "APTTIME1", "time 1");
    control.add(2, "APTTIME3[0]", "time 3");  // item 3 is empty: cleared
    control.add(2, "APTTIME6", "time 6");
    control.add(3, "NAME", "");                 // a page without appointment objects
    const FillOutcome outcome = run();
    EXPECT_TRUE(outcome.appointmentPass);
    const std::vector<std::pair<std::pair<int, std::size_t>, const char*>> expected = {
        {{1, 0}, "First visit"}, {{1, 1}, "type 7"}, {{1, 2}, "type 0"},
        {{1, 3}, "Recall"},      {{1, 4}, ""},       {{2, 0}, "09:00"},
        {{2, 1}, ""},            {{2, 2}, "16:00"},  {{3, 0}, "SMITH, JOHN"},
    };
    for (const auto& [at, text] : expected) {
        SCOPED_TRACE(std::to_string(at.first) + "/" + std::to_string(at.second));
        EXPECT_EQ(control.textOf(at.first, at.second), text);
    }
    // The labels and notes are read once per page, pages without appointment
    // objects included.
    EXPECT_EQ(sources.loadLabelsCalls, 3);
    EXPECT_EQ(sources.loadNotesCalls, 3);
    const std::vector<std::string> tail(view.statuses.end() - 4, view.statuses.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Filling Field APTTIME3[0]",
                                              "Filling Field APTTIME6", "Filling Page  3",
                                              "Filling Field NAME"}));
}

TEST_F(FillPassTest, NoAppointmentPassWithoutAnAppointmentType) {
    sources.aptItems = {{1, "09:00"}};
    control.add(1, "APTTIME1", "time 1");
    const FillOutcome outcome = run();
    EXPECT_FALSE(outcome.appointmentPass);
    EXPECT_EQ(control.textOf(1, 0), "time 1");
    EXPECT_EQ(sources.loadLabelsCalls, 0);
    EXPECT_EQ(view.statuses.back(), "Finished");
}

TEST_F(FillPassTest, FormWithoutNamedObjects) {
    control.add(1, "", "a");
    control.add(2, "   ", "b");
    const FillOutcome outcome = run();
    EXPECT_EQ(outcome.objectsFilled, 0);
    EXPECT_FALSE(outcome.appointmentPass);
    EXPECT_EQ(view.statuses.back(), "Finished");
    EXPECT_EQ(control.textOf(1, 0), "a");
    EXPECT_EQ(control.textOf(2, 0), "b");
}

TEST_F(FillPassTest, MissingFormFile) {
    form = (h.folder / "missing.pdf").string();
    const FillOutcome outcome = run();
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(h.messages(), std::vector<std::string>{"Unable to locate " + form});
    EXPECT_TRUE(control.calls.empty());
    EXPECT_TRUE(view.statuses.empty());
}

TEST_F(FillPassTest, FormThatDoesNotOpen) {
    control.openResult = 2;
    control.add(1, "NAME");
    const FillOutcome outcome = run();
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(h.messages(), std::vector<std::string>{"failed to open document " + form});
    EXPECT_TRUE(view.statuses.empty());
}

TEST_F(FillPassTest, ObjectThatTakesNoTextIsReportedAndTheWalkGoesOn) {
    control.add(1, "NAME", "", ObjectKind::PushButton);
    control.add(1, "PATIENTA");
    run();
    EXPECT_EQ(control.textOf(1, 1), "SMITH, JOHN");
    const auto messages = h.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Procedure: MakeMeAPDF Error Number:  438"), std::string::npos)
        << messages[0];
    std::ifstream log(h.folder / "ELOG.TXT");
    std::string record;
    std::getline(log, record);
    EXPECT_NE(record.find("Error occured in ZEP Version: "), std::string::npos) << record;
}

}  // namespace
}  // namespace formetta::fill
