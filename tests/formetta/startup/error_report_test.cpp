#include "formetta/startup/error_report.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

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

// Passwords are masked where they stand as a value, never inside words: a
// short password must not blank out letters all over the record.
TEST_F(ReporterTest, PasswordsAreMaskedAsWholeValuesOnly) {
    struct Case {
        const char* name;
        std::string password;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"one letter inside words", "a", "Cannot open database zep.mdb: permission denied",
         "Cannot open database zep.mdb: permission denied"},
        {"a word of its own", "hunter;2", "password hunter;2 refused", "password ***** refused"},
        {"one letter as an item's value", "a", "UID=zep;PWD=a;Server=b", "UID=zep;PWD=*****;Server=b"},
        {"in quotes", "a", "password 'a' refused", "password '*****' refused"},
        {"the whole text", "S3CRET", "S3CRET", "*****"},
        {"part of a longer word", "S3CRET", "S3CRETS and XS3CRET", "S3CRETS and XS3CRET"},
        {"value at the end", "S3CRET", "connect PWD=S3CRET", "connect PWD=*****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.DbPassword = c.password;
        EXPECT_EQ(reporter.redacted(c.text), c.shown);
    }
}

// Texts from outside (a driver's text quoted in a refusal, a file name, a
// database value, the Term setting) can hold line breaks: in ELOG.TXT and in
// the message box they are escaped, so they never start a line of their own.
TEST_F(ReporterTest, OutsideTextsCannotForgeLinesInTheLogOrTheMessage) {
    struct Case {
        const char* name;
        std::string outside;
        std::string escaped;
    };
    const Case cases[] = {
        {"line feed", "x\"; cd; id >PWNED; #\nid >PWNED", "x\"; cd; id >PWNED; #\\x0Aid >PWNED"},
        {"carriage return and line feed", "a\r\n05/03/2024 FORGED", "a\\x0D\\x0A05/03/2024 FORGED"},
        {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"unicode line separator", "a\u2028b", "a\\u2028b"},
        {"plain text beyond ASCII", "L\u00e9vesque", "L\u00e9vesque"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() + "ELOG.TXT");
        ui.shown.clear();
        state.Term = "WS\n" + c.outside;
        Procedure proc(reporter, tags::GetPhones);
        proc.fail(Failure{3146, "driver said " + c.outside});
        const std::string log = folder.read("ELOG.TXT");
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        EXPECT_NE(log.find("WS\\x0A" + c.escaped), std::string::npos) << log;
        EXPECT_NE(log.find("driver said " + c.escaped + "\r\n"), std::string::npos) << log;
        ASSERT_EQ(ui.shown.size(), 1U);
        EXPECT_EQ(ui.shown[0].find_first_of("\r\n"), std::string::npos) << ui.shown[0];
        EXPECT_NE(ui.shown[0].find("driver said " + c.escaped), std::string::npos) << ui.shown[0];
    }
    // A message of several lines keeps its own line breaks, and only those.
    ui.shown.clear();
    reporter.showMessageLines({"TempName$ /d/a\nb", "ViewFile$ /d/f.pdf"});
    EXPECT_EQ(ui.shown, std::vector<std::string>{"message: TempName$ /d/a\\x0Ab\r\nViewFile$ /d/f.pdf"});
}

// Another member of the data folder's group puts something else under the
// log's name: a link to a file of the victim's, a second name of one, a pipe,
// a folder. The record never reaches any of them; it goes to standard error.
TEST_F(ReporterTest, TheLogIsNeverWrittenThroughALinkOrIntoAnythingButAPlainFile) {
    const std::string victim = folder.write("bashrc", "# the victim's shell start-up\n");
    const std::string log = folder.path() + "ELOG.TXT";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"link to the victim's file", [&] { std::filesystem::create_symlink(victim, log); }},
        {"link to a file not there yet",
         [&] { std::filesystem::create_symlink(folder.path() + "new-file", log); }},
        {"second name of the victim's file", [&] { std::filesystem::create_hard_link(victim, log); }},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
        {"folder", [&] { std::filesystem::create_directory(log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        c.plant();
        // Standard error into a file for the one call.
        std::cerr.flush();
        const int saved = ::dup(2);
        const std::string errFile = folder.path() + "stderr";
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        const bool appended = reporter.appendRecord("cd; id >PWNED");
        std::cerr.flush();
        ::dup2(saved, 2);
        ::close(saved);
        ::close(err);
        const std::string captured = folder.read("stderr");
        EXPECT_FALSE(appended);
        EXPECT_NE(captured.find("unable to append to " + log), std::string::npos) << captured;
        EXPECT_NE(captured.find("cd; id >PWNED"), std::string::npos) << captured;
        EXPECT_EQ(folder.read("bashrc"), "# the victim's shell start-up\n");
        EXPECT_FALSE(folder.exists("new-file"));
    }
    std::filesystem::remove(log);
}

// The log is the whole staff's: whoever creates it, every member of the
// folder's group can append, whatever the creator's umask.
TEST_F(ReporterTest, ANewLogIsGroupWritableWhateverTheUmask) {
    const mode_t old = ::umask(077);
    EXPECT_TRUE(reporter.appendRecord("first"));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() + "ELOG.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660U);
    // An existing log keeps the mode it has.
    ASSERT_EQ(::chmod((folder.path() + "ELOG.TXT").c_str(), 0640), 0);
    EXPECT_TRUE(reporter.appendRecord("second"));
    ASSERT_EQ(::stat((folder.path() + "ELOG.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(ReporterTest, UnwritableLogIsReportedAsFalse) {
    state.DataPath = folder.path() + "no-such-folder/";
    EXPECT_FALSE(reporter.appendRecord("text"));
}

}  // namespace
}  // namespace formetta::startup
