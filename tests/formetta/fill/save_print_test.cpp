// Save, Print and closing of the viewer, with a fake printing system whose
// "PDF printer" writes the file named in the registry store, as the real
// backend does.
#include "formetta/fill/save_print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>

#include "formetta/fill/print_job_sink.h"

namespace fs = std::filesystem;
using namespace formetta;
using fill::SaveAndPrint;

namespace {

const std::string kPdf = "%PDF-1.4\n% filled form\n%%EOF\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The document control: a job collects pages and goes to the printing system
// when it ends, as the real control does.
class FakeDocument final : public fill::PrintableDocument {
public:
    FakeDocument(platform::Printing& printing, platform::SettingsStore& registry)
        : printing_(printing), registry_(registry) {}

    startup::Status setPrintSetting(int value) override {
        printSetting = value;
        return {};
    }
    startup::Result<int> pageCount() override { return pages; }
    startup::Status startPrintJob(const std::string& printer, int confirm) override {
        calls.push_back("start " + printer + " " + std::to_string(confirm));
        if (failStart) return startup::Failure::of(482, "Printer error");
        printer_ = printer;
        return {};
    }
    startup::Status printPage(int page) override {
        calls.push_back("page " + std::to_string(page));
        if (printer_.empty()) return startup::Failure::of(482, "Printer error");
        return {};
    }
    startup::Status endPrintJob() override {
        calls.push_back("end");
        if (printer_.empty()) return startup::Failure::of(482, "Printer error");
        const auto sent = printing_.printPdf(printer_, "form", kPdf, {}, [this](int jobId) {
            fill::approveJob(registry_, printer_, jobId);
        });
        if (!sent.ok) return startup::Failure::of(482, "Printer error");
        return {};
    }
    startup::Status closeDocument() override {
        calls.push_back("close");
        return {};
    }

    int pages = 2;
    int printSetting = 0;
    bool failStart = false;
    std::vector<std::string> calls;

private:
    platform::Printing& printing_;
    platform::SettingsStore& registry_;
    std::string printer_;
};

class SavePrintTest : public ::testing::Test {
protected:
    SavePrintTest() {
        char pattern[] = "/tmp/save-print-XXXXXX";
        folder = ::mkdtemp(pattern);
        state.DataPath = folder + "/";
        state.Term = "WS1";
        state.TempName = folder + "/WS1-3.PDF";
        state.ViewFile = folder + "/Consent.pdf";
        writeFile(state.ViewFile, "template");
        printing.printers = {"Office", "QuilloraPDF"};
        printing.defaultName = "Office";
        // The PDF printer writes the job into the file of OutputFile, as the
        // backend does: only the job the user's store approves, whose
        // approval it uses up; it records the job's number and the file.
        printing.onJob = [this](const platform::FakePrinting::Job& job) {
            if (job.printer != "QuilloraPDF" || !printerWrites) return;
            const std::string number = std::to_string(printing.jobs.size());
            if (registry.readValue("Software\\QuilloraPDF", "ApprovedJob") != number) return;
            registry.deleteValue("Software\\QuilloraPDF", "ApprovedJob");
            printerWritesFile(job.pdf, number);
        };
    }
    ~SavePrintTest() override { fs::remove_all(folder); }

    SaveAndPrint& model() {
        if (!model_) {
            fill::SavePrintServices services{state, reporter, events, clock, printing,
                                             registry, document, {}, 30.0};
            // WAIT_A_SEC on the manual clock: the time passes at once.
            services.waitSeconds = [this](double seconds) {
                clock.monotonic += seconds;
                waited += seconds;
            };
            model_ = std::make_unique<SaveAndPrint>(services);
        }
        return *model_;
    }

    std::vector<std::string> messages() const { return ui.shown; }

    void printerWritesFile(const std::string& pdf, const std::string& jobNumber) {
        const auto target = registry.readValue("Software\\QuilloraPDF", "OutputFile");
        struct stat info {};
        if (target) {
            writeFile(*target, pdf);
            ::chmod(target->c_str(), 0600);
            ::stat(target->c_str(), &info);
        }
        registry.writeValue("Software\\QuilloraPDF", "WrittenJob", jobNumber);
        registry.writeValue("Software\\QuilloraPDF", "WrittenFile",
                            std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    }

    std::string folder;
    startup::ProgramState state;
    startup::RecordingUserInterface ui;
    startup::ManualClock clock;
    startup::ManualEventPump events;
    startup::ErrorReporter reporter{state, ui, clock};
    platform::FakePrinting printing;
    platform::MemorySettingsStore registry;
    FakeDocument document{printing, registry};
    bool printerWrites = true;
    double waited = 0;

private:
    std::unique_ptr<SaveAndPrint> model_;
};

TEST_F(SavePrintTest, SaveWritesTheDriverSettingsPrintsAllPagesAndRestoresTheDefault) {
    model().Modified = true;
    model().cmdSave_Click();

    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "OutputFile"), state.TempName);
    EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "BypassSaveAs"), "1");
    ASSERT_EQ(printing.jobs.size(), 1u);
    EXPECT_EQ(printing.jobs[0].printer, "QuilloraPDF");
    EXPECT_EQ(document.calls,
              (std::vector<std::string>{"start QuilloraPDF 0", "page 1", "page 2", "end"}));
    EXPECT_EQ(document.printSetting, 3);
    EXPECT_EQ(readFile(state.TempName), kPdf);
    EXPECT_EQ(printing.defaultName, "Office");
    EXPECT_FALSE(model().Modified);
}

TEST_F(SavePrintTest, SaveRemovesAnOldResultBeforePrinting) {
    // An old file must not pass for this run's result when the printer fails.
    writeFile(state.TempName, "old result");
    printerWrites = false;
    model().cmdSave_Click();
    EXPECT_FALSE(fs::exists(state.TempName));
    EXPECT_EQ(printing.jobs.size(), 4u);
}

// TempName is a guessable name in the shared data folder: what another user
// planted there is never written through, emptied or taken as the result.
TEST_F(SavePrintTest, APlantedLinkAtTheTemporaryNameIsNeverWrittenThroughOrTaken) {
    const std::string victim = folder + "/precious.txt";
    writeFile(victim, "the user's own data");
    fs::create_symlink(victim, state.TempName);
    printerWrites = false;  // the real printer cannot replace another's link either
    model().Modified = true;

    model().Form_Unload();

    EXPECT_EQ(readFile(victim), "the user's own data");
    EXPECT_EQ(readFile(state.ViewFile), "template");
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "message: Unable to create " + state.TempName);
}

// Somebody sends a job in the user's name: the printer writes the user's
// OutputFile, but the job is not the one this Save sent.
TEST_F(SavePrintTest, AFileThatOurJobDidNotWriteNeverReplacesTheForm) {
    printing.onJob = [this](const platform::FakePrinting::Job& job) {
        if (job.printer == "QuilloraPDF") printerWritesFile("%PDF-1.4\n% forged\n", "999");
    };
    model().Modified = true;

    model().Form_Unload();

    EXPECT_EQ(readFile(state.ViewFile), "template");
    EXPECT_FALSE(fs::exists(state.TempName));  // the stray copy is not left behind
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "message: Unable to create " + state.TempName);
    EXPECT_EQ(printing.jobs.size(), 4u);
}

// Every local user can read a job's attributes in the queue: a job carries
// nothing the user's store keeps (the printer learns from the store itself
// which job it may write), and each attempt approves its own job.
TEST_F(SavePrintTest, EachAttemptApprovesItsOwnJobAndTheJobCarriesNoSecret) {
    printerWrites = false;
    model().cmdSave_Click();
    ASSERT_EQ(printing.jobs.size(), 4u);
    for (const auto& job : printing.jobs) EXPECT_EQ(job.options, platform::Printing::JobOptions{});
    EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "ApprovedJob"), "4");
    EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "SentJob"), "4");
    EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "JobToken"), std::nullopt);
}

// After the printer has written the result, another member of the data
// folder's group renames a file of the victim's over it (one holding a
// database password, or another PDF of theirs). Only the very file the
// printer wrote may take the form's place: the form stays as it was, and the
// moved file keeps its content and its mode.
TEST_F(SavePrintTest, AFileSwappedInForTheSavedOneNeverReplacesTheForm) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"a file holding a password", "DSN=clinic;UID=zep;PWD=S3CRET\n"},
        {"another PDF of the user's", "%PDF-1.4\n% SMITH-JOHN-1001 lab results\n%%EOF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        writeFile(state.ViewFile, "template");
        ASSERT_EQ(::chmod(state.ViewFile.c_str(), 0644), 0);
        const std::string secret = folder + "/secret";
        writeFile(secret, c.content);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        SaveAndPrint sp({state, reporter, events, clock, printing, registry, document,
                         [this](double s) { clock.monotonic += s; }, 30.0});
        sp.cmdSave_Click();
        ASSERT_EQ(readFile(state.TempName), kPdf);
        ASSERT_EQ(::rename(secret.c_str(), state.TempName.c_str()), 0);

        sp.Form_Unload();

        EXPECT_EQ(readFile(state.ViewFile), "template");
        EXPECT_EQ(readFile(state.TempName), c.content);
        struct stat info {};
        ASSERT_EQ(::stat(state.TempName.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "message: Unable to create " + state.TempName);
        fs::remove(state.TempName);
    }
}

// Two nurses on one workstation name: the name is taken by a colleague's
// file (or by a link somebody planted). Save goes to a free name instead of
// failing, and what is in the way is left as it is.
TEST_F(SavePrintTest, ANameTakenBySomebodyElseMakesSaveUseAFreeOne) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> plant;
    };
    const std::string colleague = folder + "/colleague.txt";
    const Case cases[] = {
        {"a link", false, [&] { fs::create_symlink(colleague, state.TempName); }},
        {"a colleague's file", true,
         [&] {
             writeFile(state.TempName, "%PDF-1.4\n% the colleague's form\n");
             ASSERT_EQ(::chown(state.TempName.c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        ui.shown.clear();
        writeFile(colleague, "the colleague's");
        writeFile(state.ViewFile, "template");
        c.plant();
        const std::string before = fs::is_symlink(state.TempName) ? "" : readFile(state.TempName);
        const std::string free = folder + "/WS1-7.PDF";
        fill::SavePrintServices services{state, reporter, events, clock, printing, registry,
                                         document, [this](double s) { clock.monotonic += s; },
                                         30.0};
        services.otherTempName = [&] { return std::optional<std::string>(free); };
        SaveAndPrint sp(services);
        sp.Modified = true;

        sp.Form_Unload();

        EXPECT_EQ(messages(), std::vector<std::string>{});
        EXPECT_EQ(registry.readValue("Software\\QuilloraPDF", "OutputFile"), free);
        EXPECT_EQ(readFile(state.ViewFile), kPdf);
        EXPECT_FALSE(fs::exists(free));
        EXPECT_EQ(readFile(colleague), "the colleague's");
        if (!before.empty()) {
            EXPECT_EQ(readFile(state.TempName), before);
        }
        fs::remove(state.TempName);
    }
}

TEST_F(SavePrintTest, AnotherUsersFileAtTheTemporaryNameIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    writeFile(state.TempName, "%PDF-1.4\n% forged\n");
    ASSERT_EQ(::chown(state.TempName.c_str(), 65534, 65534), 0);  // nobody's
    printerWrites = false;
    model().Modified = true;

    model().Form_Unload();

    EXPECT_EQ(readFile(state.TempName), "%PDF-1.4\n% forged\n");
    EXPECT_EQ(readFile(state.ViewFile), "template");
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "message: Unable to create " + state.TempName);
}

TEST_F(SavePrintTest, TheSavedFormKeepsTheFormsMode) {
    for (const mode_t mode : {0600u, 0640u, 0664u}) {
        SCOPED_TRACE(mode);
        writeFile(state.ViewFile, "template");
        ASSERT_EQ(::chmod(state.ViewFile.c_str(), mode), 0);
        model().Modified = true;
        model().Form_Unload();
        EXPECT_EQ(readFile(state.ViewFile), kPdf);
        struct stat info {};
        ASSERT_EQ(::stat(state.ViewFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

TEST_F(SavePrintTest, APrinterThatWritesNothingIsRetriedThreeTimesThenTheDefaultIsRestored) {
    printerWrites = false;
    model().Modified = true;
    model().cmdSave_Click();

    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "message: Error printing - retry # 1",
                              "message: Error printing - retry # 2",
                              "message: Error printing - retry # 3",
                              "message: Formetta - cmdSave - Failed to save " + state.TempName +
                                  " - retrying",
                          }));
    EXPECT_EQ(printing.jobs.size(), 4u);
    EXPECT_EQ(printing.defaultName, "Office");
    EXPECT_FALSE(model().Modified);

    // Closing then finds no result and keeps the form.
    ui.shown.clear();
    model().Form_Unload();
    EXPECT_EQ(messages(),
              std::vector<std::string>{"message: Unable to create " + state.TempName});
    EXPECT_EQ(readFile(state.ViewFile), "template");
    EXPECT_EQ(model().exitStatus(), startup::kExitNotSaved);
}

TEST_F(SavePrintTest, AJobStillInTheQueueIsWaitedForInsteadOfPrintedAgain) {
    // The printer is slow: the file appears only when its queue has drained.
    printerWrites = false;
    printing.pendingJobs = 3;
    printing.onActiveJobs = [this] {
        if (printing.pendingJobs > 0 && --printing.pendingJobs == 0)
            printerWritesFile(kPdf, std::to_string(printing.jobs.size()));
    };
    model().cmdSave_Click();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(printing.jobs.size(), 1u);
}

// The queue is missing (the scheduler was not running when the package was
// installed, or the queue was removed) or cannot be made the default: Save
// says so and what fixes it, Exit keeps the form and the run fails.
TEST_F(SavePrintTest, WithoutThePdfPrinterNothingIsSavedAndTheDocumentStaysModified) {
    const std::string missing =
        "\r\n\r\nThe form was not saved: the printer QuilloraPDF, through which Formetta saves, is "
        "not set up on this computer (its queue is missing, or the printing system is not "
        "running). An administrator adds it, as root, with:\r\n"
        "/usr/libexec/quillora-pdf-printer/install.sh --queue-only";
    const std::string notDefault =
        "\r\n\r\nThe form was not saved: the printer QuilloraPDF could not be made the default "
        "printer (LPDEST or PRINTER may name another one).";
    struct Case {
        const char* name;
        std::vector<std::string> printers;
        bool ignoreSetDefault;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"queue missing", {"Office"}, false,
         {"message: Unable to set default printer to: QuilloraPDF",
          "message: Unable to set Printer to QuilloraPDF - Unable to continue" + missing}},
        {"no printers at all (scheduler down)", {}, false,
         {"message: Unable to set default printer to: QuilloraPDF",
          "message: Unable to set Printer to QuilloraPDF - Unable to continue" + missing}},
        {"default cannot be changed", {"Office", "QuilloraPDF"}, true,
         {"message: Unable to set printer to QuilloraPDF",
          "message: Unable to set Printer to QuilloraPDF - Unable to continue" + notDefault}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        printing.jobs.clear();
        printing.printers = c.printers;
        printing.ignoreSetDefault = c.ignoreSetDefault;
        printing.defaultName = "Office";
        model().Modified = true;
        model().cmdSave_Click();
        EXPECT_EQ(messages(), c.expected);
        EXPECT_TRUE(printing.jobs.empty());
        EXPECT_TRUE(model().Modified);
        EXPECT_FALSE(fs::exists(state.TempName));
        EXPECT_EQ(printing.defaultName, "Office");

        // Exit tries once more, says the same, keeps the form and fails.
        ui.shown.clear();
        model().Form_Unload();
        std::vector<std::string> onExit = c.expected;
        onExit.push_back("message: Unable to create " + state.TempName);
        EXPECT_EQ(messages(), onExit);
        EXPECT_EQ(readFile(state.ViewFile), "template");
        EXPECT_FALSE(model().formSaved());
        EXPECT_EQ(model().exitStatus(), startup::kExitNotSaved);
    }
}

TEST_F(SavePrintTest, SaveWithoutAPreviousDefaultLeavesNoDefaultBehind) {
    printing.defaultName.clear();
    model().cmdSave_Click();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(printing.defaultName, "");
}

TEST_F(SavePrintTest, AnUnwritableDataFolderIsReportedAndSaveGoesOn) {
    state.TempName = folder + "/missing/WS1-3.PDF";
    printerWrites = false;
    model().cmdSave_Click();
    ASSERT_GE(messages().size(), 2u);
    const std::string prefix = "message: Error Line:  0 Error occured in ZEP Version: ";
    EXPECT_EQ(messages()[0].rfind(prefix, 0), 0u) << messages()[0];
    EXPECT_NE(messages()[0].find("cmdSave_Click Error Number:  76 Path not found"),
              std::string::npos)
        << messages()[0];
    EXPECT_NE(messages()[1].find(" Error Number:  53 File not found"), std::string::npos)
        << messages()[1];
    // The record of each report is in ELOG.TXT.
    EXPECT_NE(readFile(state.DataPath + "ELOG.TXT").find("cmdSave_Click Error Number:  76"),
              std::string::npos);
    EXPECT_EQ(printing.defaultName, "Office");
}

TEST_F(SavePrintTest, PrintGoesToTheDefaultPrinterWithConfirmationAndMarksPrinted) {
    model().cmdPrint_Click();
    EXPECT_EQ(document.calls,
              (std::vector<std::string>{"start Office 1", "page 1", "page 2", "end"}));
    EXPECT_EQ(document.printSetting, 3);
    EXPECT_TRUE(model().Printed);
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(SavePrintTest, AFailedPrintIsReportedAndStillCountsAsPrinted) {
    // Every step after the failed start fails too, and each is reported.
    document.failStart = true;
    model().cmdPrint_Click();
    EXPECT_EQ(document.calls,
              (std::vector<std::string>{"start Office 1", "page 1", "page 2", "end"}));
    ASSERT_EQ(messages().size(), 4u);
    for (const std::string& message : messages()) {
        EXPECT_NE(message.find("cmdPrint_Click Error Number:  482 Printer error"),
                  std::string::npos)
            << message;
    }
    EXPECT_TRUE(model().Printed);
}

TEST_F(SavePrintTest, ClosingAsksToPrintOnlyUnprintedFormsNamedValid) {
    struct Case {
        const char* name;
        const char* viewFile;
        bool printed;
        bool answer;
        bool asked;
        bool prints;
    };
    const Case cases[] = {
        {"plain name", "/forms/consent.pdf", false, true, false, false},
        {"Invalid in the name, yes", "/forms/Invalid-2.pdf", false, true, true, true},
        {"upper case, no", "/forms/VALIDATION.PDF", false, false, true, false},
        {"folder name counts", "/valid/consent.pdf", false, false, true, false},
        {"already printed", "/forms/valid.pdf", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        ui.yesNoAnswers = {c.answer};
        document.calls.clear();
        state.ViewFile = c.viewFile;
        model().Printed = c.printed;
        model().Form_QueryUnload();
        const std::vector<std::string> question{
            "yesno: You have not printed this file yet.  Print it now?"};
        EXPECT_EQ(messages(), c.asked ? question : std::vector<std::string>{});
        EXPECT_EQ(!document.calls.empty(), c.prints);
    }
}

TEST_F(SavePrintTest, ExitRightAfterTheFillSavesAndPutsTheResultInPlaceOfTheForm) {
    EXPECT_EQ(model().exitStatus(), startup::kExitNotSaved);  // nothing saved yet
    model().Modified = true;
    model().Form_Unload();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(readFile(state.ViewFile), kPdf);
    EXPECT_FALSE(fs::exists(state.TempName));
    EXPECT_EQ(document.calls.back(), "close");
    EXPECT_TRUE(model().formSaved());
    EXPECT_EQ(model().exitStatus(), 0);
}

TEST_F(SavePrintTest, SaveThenExitDoesNotPrintAgain) {
    model().Modified = true;
    model().cmdSave_Click();
    model().Form_Unload();
    EXPECT_EQ(printing.jobs.size(), 1u);
    EXPECT_EQ(readFile(state.ViewFile), kPdf);
}

TEST_F(SavePrintTest, AFailedReplacementKeepsTheFormAndTheSavedFile) {
    // The form's name is taken by a folder that is not empty: the rename
    // fails whoever runs the test (root included).
    fs::remove(state.ViewFile);
    fs::create_directory(state.ViewFile);
    writeFile(state.ViewFile + "/keep.txt", "inside");
    model().Modified = true;

    model().Form_Unload();

    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "message: TempName$ " + state.TempName + "\r\nViewFile$ " +
                                 state.ViewFile);
    EXPECT_EQ(messages()[1].rfind("message: Error occured in ZEP Version: ", 0), 0u);
    EXPECT_NE(messages()[1].find(" - Form: Formetta frmMain - Form_UnloadErl:  110 Error Number: "),
              std::string::npos)
        << messages()[1];
    EXPECT_EQ(readFile(state.ViewFile + "/keep.txt"), "inside");
    EXPECT_EQ(readFile(state.TempName), kPdf);
    EXPECT_EQ(model().exitStatus(), startup::kExitNotSaved);
}

TEST(ReplaceFile, AcrossFileSystemsTheFormIsReplacedWholeAndTheSavedFileRemoved) {
    // /dev/shm is a tmpfs on Linux; the build folder usually is not.
    const fs::path here = fs::current_path();
    struct stat a {}, b {};
    if (::stat("/dev/shm", &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to test with";
    }
    const std::string from = "/dev/shm/replace-file-test-" + std::to_string(::getpid()) + ".PDF";
    const std::string to = (here / ("replace-file-test-" + std::to_string(::getpid()) + ".pdf"));
    writeFile(from, kPdf);
    writeFile(to, "template");
    ::chmod(from.c_str(), 0644);
    ::chmod(to.c_str(), 0640);  // the form's mode is what the result keeps

    ASSERT_TRUE(fill::files::replaceFile(from, to).ok());
    EXPECT_EQ(readFile(to), kPdf);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(to);
}

TEST(ReplaceFile, AMissingSavedFileLeavesTheFormAlone) {
    char pattern[] = "/tmp/replace-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    writeFile(folder + "/form.pdf", "template");
    const auto status = fill::files::replaceFile(folder + "/none.PDF", folder + "/form.pdf");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().number, 53);
    EXPECT_EQ(readFile(folder + "/form.pdf"), "template");
    fs::remove_all(folder);
}

// ---- print jobs leaving the document control ----

class RecordingDialog final : public fill::PrintDialog {
public:
    bool confirmPrint(std::string& printer, const std::vector<std::string>& printers) override {
        offered = printer;
        offeredList = printers;
        if (!choice.empty()) printer = choice;
        return answer;
    }
    bool answer = true;
    std::string choice;
    std::string offered;
    std::vector<std::string> offeredList;
};

TEST(PrintingJobSink, SendsTheJobFileAfterTheDialogAndOnlyWhenConfirmed) {
    char pattern[] = "/tmp/sink-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string pdfPath = folder + "/job.pdf";
    writeFile(pdfPath, kPdf);

    struct Case {
        const char* name;
        bool confirm;
        bool answer;
        std::string choice;
        std::vector<int> pages;
        size_t jobs;
        std::string printer;
        std::string ranges;
    };
    const Case cases[] = {
        {"direct", false, false, "", {1, 2, 3}, 1, "Office", ""},
        {"confirmed", true, true, "", {1, 2, 3}, 1, "Office", ""},
        {"other printer chosen", true, true, "QuilloraPDF", {1, 2, 3}, 1, "QuilloraPDF", ""},
        {"cancelled", true, false, "", {1, 2, 3}, 0, "", ""},
        {"some pages", false, true, "", {1, 3}, 1, "Office", "1,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakePrinting printing;
        printing.printers = {"Office", "QuilloraPDF"};
        RecordingDialog dialog;
        dialog.answer = c.answer;
        dialog.choice = c.choice;
        fill::PrintingJobSink sink(printing, dialog);
        fill::PrintJob job{"Office", c.confirm, pdfPath, c.pages, 3, 3};
        std::string whyNot = "unset";
        EXPECT_TRUE(sink.submitPrintJob(job, whyNot));
        EXPECT_EQ(whyNot, "");
        ASSERT_EQ(printing.jobs.size(), c.jobs);
        if (c.jobs == 0) continue;
        EXPECT_EQ(printing.jobs[0].printer, c.printer);
        // The queue shows every job's title to every local user: never the
        // form's file name (a patient's name, in practice).
        EXPECT_EQ(printing.jobs[0].title, "Formetta form");
        EXPECT_EQ(printing.jobs[0].pdf, kPdf);
        const platform::Printing::JobOptions expected =
            c.ranges.empty() ? platform::Printing::JobOptions{}
                             : platform::Printing::JobOptions{{"page-ranges", c.ranges}};
        EXPECT_EQ(printing.jobs[0].options, expected);
    }
    fs::remove_all(folder);
}

TEST(PrintingJobSink, ARefusedJobSaysWhy) {
    char pattern[] = "/tmp/sink-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    writeFile(folder + "/job.pdf", kPdf);
    platform::FakePrinting printing;  // no printers at all
    fill::ConfirmingPrintDialog dialog;
    fill::PrintingJobSink sink(printing, dialog);
    std::string whyNot;
    EXPECT_FALSE(sink.submitPrintJob({"Gone", false, folder + "/job.pdf", {1}, 1, 3}, whyNot));
    EXPECT_EQ(whyNot, "The printer or class does not exist.");
    fs::remove_all(folder);
}

TEST(PageRangesText, NamesOnlyASubsetOfThePages) {
    struct Case {
        const char* name;
        std::vector<int> pages;
        int pageCount;
        const char* expected;
    };
    const Case cases[] = {
        {"every page", {1, 2, 3}, 3, ""},
        {"one page of three", {2}, 3, "2"},
        {"runs and singles", {1, 2, 3, 5, 7, 8}, 9, "1-3,5,7-8"},
        {"out of order", {3, 1}, 3, "3,1"},
        {"a page twice", {1, 1}, 2, "1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill::pageRangesText(c.pages, c.pageCount), c.expected);
    }
}

}  // namespace
