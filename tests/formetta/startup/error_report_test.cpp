#include "formetta/startup/error_report.h"

#include <gtest/gtest.h>

#include "tests/formetta/startup/temp_folder.h"

namespace formetta::startup {
namespace {

TEST(NumberText, LeadingBlankWhenNotNegative) {
    EXPECT_EQ(numberText(52), " 52");
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(-3), "-3");
}

TEST(ErrorPrefix, VersionThenTagWithoutBlank) {
    EXPECT_EQ(errorPrefix(tags::Main.tag),
              "ZEP Version: " + std::string(programVersion()) + "Module:  - Formetta Sub Main");
    EXPECT_EQ(errorPrefix(tags::GET_DATA_PATHS.tag),
              "ZEP Version: " + std::string(programVersion()) +
                  " - Form: GlobalVariables - GET_DATA_PATHS");
}

TEST(ReportForms, MessageTexts) {
    const Failure f = Failure::of(52);
    struct Case {
        const char* name;
        MessageForm form;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {"M-line", MessageForm::MLine, 0,
         "Error Line:  0 Error occured in PFX Error Number:  52 Bad file name or number"},
        {"M-short", MessageForm::MShort, 0, "PFX Error Number:  52 Bad file name or number"},
        {"M-occured", MessageForm::MOccured, 0,
         "Error occured in PFX Error Number:  52 Bad file name or number"},
        {"M-erl", MessageForm::MErl, 250,
         "PFX Erl  250 Error Number:  52 Bad file name or number"},
        {"M-unload", MessageForm::MUnload, 110,
         "Error occured in PFXErl:  110 Error Number:  52 Bad file name or number"},
        {"none", MessageForm::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageText(c.form, "PFX", f, c.line), c.expected);
    }
}

TEST(ReportForms, RecordTexts) {
    const Failure f{3021, "No current record."};
    struct Case {
        const char* name;
        RecordForm form;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {"L-blank", RecordForm::LBlank, 0,
         " Error occured in PFX Error Number:  3021 No current record."},
        {"L-tight", RecordForm::LTight, 0,
         "Error occured in PFX Error Number:  3021 No current record."},
        {"L-erl", RecordForm::LErl, 0,
         " Error occured in PFX Error Number:  3021 Erl:  0 No current record."},
        {"none", RecordForm::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordText(c.form, "PFX", f, c.line), c.expected);
    }
}

TEST(ReportForms, EachProcedureUsesItsForms) {
    struct Case {
        const ProcedureTag* tag;
        MessageForm message;
        RecordForm record;
    };
    const Case cases[] = {
        {&tags::Main, MessageForm::MLine, RecordForm::LBlank},
        {&tags::GetPhones, MessageForm::MLine, RecordForm::LBlank},
        {&tags::Load_NotesSQL2, MessageForm::MLine, RecordForm::LBlank},
        {&tags::Load_Labels, MessageForm::MOccured, RecordForm::LBlank},
        {&tags::Open_SQL, MessageForm::MOccured, RecordForm::LBlank},
        {&tags::Form_Unload, MessageForm::MUnload, RecordForm::LBlank},
        {&tags::MakeMeAPDF, MessageForm::MShort, RecordForm::LTight},
        {&tags::SaveRegistryEntry, MessageForm::MShort, RecordForm::LTight},
        {&tags::Load_Notes2, MessageForm::MErl, RecordForm::LTight},
        {&tags::PHONEFORMAT, MessageForm::MShort, RecordForm::None},
        {&tags::LoadADoc, MessageForm::None, RecordForm::LErl},
        {&tags::OpenDatabase, MessageForm::None, RecordForm::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag->name));
        EXPECT_EQ(c.tag->message, c.message);
        EXPECT_EQ(c.tag->record, c.record);
    }
}

TEST(LogRecord, DateTimeTermTextCrLf) {
    const LocalTime t{2024, 3, 5, 14, 7, 9, 0};
    const std::string stamp = generalDateTime(t);
    EXPECT_NE(stamp.find("2024"), std::string::npos) << stamp;
    EXPECT_EQ(logRecordLine(t, "WS1", " Error occured"), stamp + "WS1 Error occured\r\n");
    EXPECT_EQ(logRecordLine(t, "", "X"), stamp + "X\r\n");
}

class ReporterTest : public ::testing::Test {
protected:
    ReporterTest() {
        state.DataPath = folder.path();
        clock.wall = LocalTime{2024, 3, 5, 14, 7, 9, 0};
    }
    testing::TempFolder folder;
    ProgramState state;
    RecordingUserInterface ui;
    ManualClock clock;
    ErrorReporter reporter{state, ui, clock};
};

TEST_F(ReporterTest, AppendsOneLinePerReportAndKeepsEarlierContent) {
    folder.write("ELOG.TXT", "earlier line\r\n");
    state.Term = "FRONT";
    Procedure proc(reporter, tags::GetPhones);
    proc.fail(Failure::of(3021));
    EXPECT_FALSE(proc.ok(Status{Failure::of(94)}));
    EXPECT_TRUE(proc.ok(Status::success()));
    EXPECT_EQ(proc.failures(), 2);

    const std::string stamp = generalDateTime(clock.wall);
    const std::string prefix = proc.ErrorPrefix();
    EXPECT_EQ(folder.read("ELOG.TXT"),
              "earlier line\r\n" + stamp + "FRONT Error occured in " + prefix +
                  " Error Number:  3021 No current record.\r\n" + stamp +
                  "FRONT Error occured in " + prefix + " Error Number:  94 Invalid use of Null\r\n");
    ASSERT_EQ(ui.shown.size(), 2U);
    EXPECT_EQ(ui.shown[0], "message: Error Line:  0 Error occured in " + prefix +
                               " Error Number:  3021 No current record.");
}

TEST_F(ReporterTest, NumberedLinesAppearInTheReport) {
    Procedure proc(reporter, tags::Load_Notes2);
    proc.line(250);
    proc.fail(Failure{3265, "Item not found in this collection."});
    ASSERT_EQ(ui.shown.size(), 1U);
    EXPECT_EQ(ui.shown[0], "message: " + proc.ErrorPrefix() +
                               " Erl  250 Error Number:  3265 Item not found in this collection.");
    EXPECT_EQ(folder.read("ELOG.TXT"), generalDateTime(clock.wall) + "Error occured in " +
                                           proc.ErrorPrefix() +
                                           " Error Number:  3265 Item not found in this collection.\r\n");
}

TEST_F(ReporterTest, ProceduresWithoutRecordLeaveNoLog) {
    Procedure proc(reporter, tags::PHONEFORMAT);
    proc.fail(Failure::of(13));
    EXPECT_EQ(ui.shown.size(), 1U);
    EXPECT_FALSE(folder.exists("ELOG.TXT"));
}

TEST_F(ReporterTest, SecretsNeverReachMessagesOrLog) {
    state.DbPassword = "S3CRET";
    reporter.addSecret("DSN=clinic;UID=zep;PWD=S3CRET");
    Procedure proc(reporter, tags::Open_SQL);
    proc.fail(Failure{3146, "connect failed for DSN=clinic;UID=zep;PWD=S3CRET (S3CRET)"});
    ASSERT_EQ(ui.shown.size(), 1U);
    EXPECT_EQ(ui.shown[0].find("S3CRET"), std::string::npos) << ui.shown[0];
    EXPECT_EQ(ui.shown[0].find("UID=zep"), std::string::npos) << ui.shown[0];
    EXPECT_NE(ui.shown[0].find("connect failed for ***** (*****)"), std::string::npos)
        << ui.shown[0];
    EXPECT_EQ(folder.read("ELOG.TXT").find("S3CRET"), std::string::npos);
}

TEST_F(ReporterTest, UnwritableLogIsReportedAsFalse) {
    state.DataPath = folder.path() + "no-such-folder/";
    EXPECT_FALSE(reporter.appendRecord("text"));
}

}  // namespace
}  // namespace formetta::startup
