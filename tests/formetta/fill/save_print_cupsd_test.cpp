// Save and print through the private CUPS scheduler of the test fixture, run
// as its unprivileged user: the PDF printer's file appears as the user's with
// mode 0644, the default printer comes back, and every filled value of the
// sample form is still there after the raw queue and after the generic PDF
// filters (also once the form is flattened).
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "formetta/fill/poppler_document_control.h"
#include "formetta/fill/print_job_sink.h"
#include "formetta/fill/save_print.h"

namespace fs = std::filesystem;
using namespace formetta;

namespace {


std::string home() { return std::getenv("HOME"); }

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

void waitForQueue(platform::Printing& printing, const std::string& printer) {
    for (int i = 0; i < 600 && printing.activeJobs(printer) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class SaveThroughSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::geteuid(), 0u) << "run through as_print_user.sh";
        fs::remove_all(home() + "/.cups");
        work = home() + "/save-test";
        fs::remove_all(work);
        fs::create_directories(work);
        // The fixture's copy: the source tree may lie where this user cannot go.
        const char* form = std::getenv("QUILLORA_SAMPLE_FORM");
        fs::copy_file(form != nullptr ? form : QUILLORA_SAMPLE_FORM, work + "/Consent.pdf");
        state.DataPath = work + "/";
        state.Term = "WS1";
        state.TempName = work + "/WS1-4.PDF";
        state.ViewFile = work + "/Consent.pdf";
        ASSERT_TRUE(printing->setDefaultPrinter("Office")) << printing->lastError();
        control.setPrintJobSink(&sink);
        ASSERT_EQ(control.openDocument(state.ViewFile, ""), 1) << control.lastError();
    }

    // Gives every text field of the form its own value; returns the values.
    std::vector<std::string> fillEveryTextField() {
        std::vector<std::string> values;
        for (int page = 1; page <= control.pageCount(); ++page) {
            for (fill::PdfObject* object : control.pageObjects(page)) {
                if (object->kind() != fill::ObjectKind::Text || object->isReadOnly()) continue;
                const std::string value = "Qv" + std::to_string(values.size() + 101) + "x";
                if (object->setAttribute("Text", value)) values.push_back(value);
            }
        }
        return values;
    }

    std::string work;
    startup::ProgramState state;
    startup::RecordingUserInterface ui;
    startup::SystemClock clock;
    startup::NoEventPump events;
    startup::ErrorReporter reporter{state, ui, clock};
    std::unique_ptr<platform::Printing> printing = platform::openCupsPrinting();
    std::unique_ptr<platform::SettingsStore> registry = fill::openPdfPrinterSettingsStore();
    fill::ConfirmingPrintDialog dialog;
    fill::PrintingJobSink sink{*printing, dialog, registry.get()};
    fill::PopplerDocumentControl control;
    fill::ControlPrintableDocument document{control};
};

TEST_F(SaveThroughSchedulerTest, ExitSavesThroughThePdfPrinterAndReplacesTheForm) {
    const std::vector<std::string> values = fillEveryTextField();
    ASSERT_FALSE(values.empty());
    fill::SaveAndPrint model(
        {state, reporter, events, clock, *printing, *registry, document, {}, 60.0});
    model.Modified = true;

    model.Form_Unload();

    EXPECT_EQ(ui.shown, std::vector<std::string>{});
    EXPECT_EQ(registry->readValue("Software\\QuilloraPDF", "OutputFile"), state.TempName);
    EXPECT_EQ(registry->readValue("Software\\QuilloraPDF", "BypassSaveAs"), "1");
    EXPECT_EQ(printing->defaultPrinter(), "Office");
    EXPECT_FALSE(fs::exists(state.TempName));
    struct stat info {};
    ASSERT_EQ(::stat(state.ViewFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // The form file is now the filled document.
    const std::string text = commandOutput("pdftotext '" + state.ViewFile + "' -");
    for (const std::string& value : values) {
        EXPECT_NE(text.find(value), std::string::npos) << value;
    }
}

TEST_F(SaveThroughSchedulerTest, ADefaultPinnedByLpdestStopsSaveBeforeItPrints) {
    // LPDEST overrides the user's choice of default printer, so the switch to
    // the PDF printer does not take effect.
    ::setenv("LPDEST", "Office", 1);
    fill::SaveAndPrint model(
        {state, reporter, events, clock, *printing, *registry, document, {}, 60.0});
    model.Modified = true;
    model.cmdSave_Click();
    ::unsetenv("LPDEST");

    EXPECT_EQ(ui.shown, (std::vector<std::string>{
                            "message: Unable to set printer to QuilloraPDF",
                            "message: Unable to set Printer to QuilloraPDF - Unable to continue"
                            "\r\n\r\nThe form was not saved: the printer QuilloraPDF could not be made "
                            "the default printer (LPDEST or PRINTER may name another one).",
                        }));
    EXPECT_TRUE(model.Modified);
    EXPECT_FALSE(fs::exists(state.TempName));
    EXPECT_EQ(printing->activeJobs("QuilloraPDF"), 0);
}

TEST_F(SaveThroughSchedulerTest, EveryFilledValueSurvivesTheRawAndTheFilteredQueue) {
    const std::vector<std::string> values = fillEveryTextField();
    ASSERT_FALSE(values.empty());
    for (const std::string queue : {"QuilloraPDF", "QuilloraPDFFiltered"}) {
        SCOPED_TRACE(queue);
        const std::string out = work + "/" + queue + ".pdf";
        ASSERT_TRUE(registry->writeValue("Software\\QuilloraPDF", "OutputFile", out));
        control.setPrintSetting(3);
        ASSERT_TRUE(control.startPrintJob(queue, 0)) << control.lastError();
        for (int page = 1; page <= control.pageCount(); ++page) {
            ASSERT_TRUE(control.printPage(page));
        }
        ASSERT_TRUE(control.endPrintJob()) << control.lastError();
        waitForQueue(*printing, queue);
        ASSERT_TRUE(fs::exists(out));

        const std::string flat = work + "/" + queue + "-flat.pdf";
        ASSERT_EQ(std::system(("qpdf --flatten-annotations=all '" + out + "' '" + flat + "'").c_str()),
                  0);
        const std::string printed = commandOutput("pdftotext '" + out + "' -");
        const std::string flattened = commandOutput("pdftotext '" + flat + "' -");
        for (const std::string& value : values) {
            EXPECT_NE(printed.find(value), std::string::npos) << value;
            EXPECT_NE(flattened.find(value), std::string::npos) << value << " (flattened)";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
