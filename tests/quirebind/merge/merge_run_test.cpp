// The two-document merge run from end to end on small fixtures: outputs checked by
// qpdf, pdftotext and byte by byte; refused inputs, failed passes, the output's
// replacement and deletion rules, and the window state the run leaves.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "headless_merge.h"
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

const char* const kOutputPasses =
    "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length of 2  "
    "objects has been found\r\n"
    "Pass #2 for output file: compute new object numbers   -> OK\r\n"
    "Pass #3 of building output file: paste catalogs of pages together   -> OK\r\n"
    "Pass #4 of building output file: Write the output file   -> OK\r\n";

int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

class MergeRunTest : public ::testing::Test {
protected:
    test::TempDir dir{"run"};
    HeadlessMergeWindow window;
    TwoDocumentMerge run{window};

    std::string out() const { return dir.path() + "/out.pdf"; }
    void slots(const std::string& first, const std::string& second, const std::string& output) {
        window.status().sPdfM = {"", first, second, output};
    }
    const std::string& label(int index) { return window.status().doing(index); }
    std::string reasons() {
        std::string all;
        for (const auto& reason : window.status().refusals()) {
            all += std::to_string(reason.slot) + " " + reason.routine + ": " + reason.text + "\n";
        }
        return all;
    }
};

TEST_F(MergeRunTest, MergesTwoDocumentsIntoValidOutput) {
    const std::string alphaBefore = test::ReadFile(test::Fixture("alpha.pdf"));
    const int descriptorsBefore = openDescriptors();
    slots(test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"), out());
    run.cmdOK_Click();

    ASSERT_GE(run.lastOutputLength(), 0) << reasons();
    EXPECT_EQ(label(2), kOutputPasses);
    EXPECT_EQ(label(1).substr(label(1).size() - 8), "   -> OK") << label(1);
    std::string report;
    EXPECT_TRUE(test::QpdfCheckPasses(out(), report)) << report;
    EXPECT_EQ(test::PageCount(out()), 5);
    EXPECT_EQ(test::PageTexts(out()),
              "Alpha page one|Alpha page two|Beta page one|Beta page two|Beta page three|");

    // The window is idle again; nothing was shown, no file left open, no input touched.
    EXPECT_FALSE(window.flags().mergeRunning);
    EXPECT_EQ(window.cancelCaption, "Exit");
    EXPECT_TRUE(window.okEnabled);
    EXPECT_FALSE(window.hourglass);
    EXPECT_TRUE(window.inputChoosersEnabled);
    EXPECT_EQ(window.defaultButton, DefaultButton::Ok);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.displayRequests, 0);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(test::ReadFile(test::Fixture("alpha.pdf")), alphaBefore);
}

TEST_F(MergeRunTest, OutputHasTheWritersByteLayout) {
    slots(test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"), out());
    run.cmdOK_Click();
    const std::string bytes = test::ReadFile(out());
    ASSERT_EQ(static_cast<reading::Long>(bytes.size()), run.lastOutputLength());

    // Header lines of the input with the higher version (beta.pdf, 1.6).
    EXPECT_EQ(bytes.substr(0, 16), "%PDF-1.6\r%\xe2\xe3\xcf\xd3\r\n");
    // Object lines end with CR alone; endobj with CR LF.
    EXPECT_EQ(bytes.substr(16, 8), "1 0 obj\r");
    EXPECT_EQ(bytes.find("obj\n"), std::string::npos);
    EXPECT_NE(bytes.find("\rendobj\r\n"), std::string::npos);
    // startxref names the "x" of "xref"; 25 entries of 20 bytes; the trailer text; the end.
    const auto xref = bytes.rfind("xref\r\n0 25\r\n");
    ASSERT_NE(xref, std::string::npos);
    const std::string tail = std::string("trailer\r\n<< /Size 25\r/Root 1 0 R\r/Info 8 0 R\r>>\r\nstartxref\r\n") +
                             std::to_string(xref) + "\r\n%%EOF\r\n";
    const size_t entries = xref + 12;
    EXPECT_EQ(bytes.size(), entries + 25 * 20 + tail.size());
    EXPECT_EQ(bytes.substr(entries + 25 * 20), tail);
    EXPECT_EQ(bytes.substr(entries, 20), "0000000000 65535 f\r\n");
    EXPECT_EQ(bytes.substr(entries + 9 * 20, 20), "0000000000 65535 f\r\n");  // alpha's free object 9
    for (size_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes.substr(entries + i * 20 + 18, 2), "\r\n");
    }
    // The fixed information dictionary replaces both inputs' ones.
    EXPECT_NE(bytes.find("8 0 obj\r<<\r/CreationDate (D:20080101010101)\r/ModDate (D:20080101010101)\r"
                         "/Producer (Quirebind)\r>>\rendobj\r\n"),
              std::string::npos);
    EXPECT_EQ(bytes.find("(Alpha)"), std::string::npos);
    // The filler object at the second document's object 0.
    EXPECT_NE(bytes.find("10 0 obj\r19540716\rendobj\r\n"), std::string::npos);
}

TEST_F(MergeRunTest, SingleInputIsRewritten) {
    slots(test::Fixture("gamma.pdf"), "", out());
    run.cmdOK_Click();
    ASSERT_GE(run.lastOutputLength(), 0) << reasons();
    EXPECT_EQ(label(2),
              "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
              "of 0  object has been found\r\n"
              "Pass #2 for output file: compute new object numbers   -> OK\r\n"
              "Pass #3 of building output file: paste catalogs of pages together -> OK \r\n"
              "Pass #4 of building output file: Write the output file   -> OK\r\n");
    std::string report;
    EXPECT_TRUE(test::QpdfCheckPasses(out(), report)) << report;
    EXPECT_EQ(test::PageTexts(out()), "Gamma page one|");
    EXPECT_EQ(test::ReadFile(out()).substr(0, 9), "%PDF-1.3\r");
}

TEST_F(MergeRunTest, LongerExistingOutputIsReplacedExactly) {
    test::WriteFile(out(), std::string(1 << 20, 'x'));
    slots(test::Fixture("gamma.pdf"), test::Fixture("alpha.pdf"), out());
    run.cmdOK_Click();
    ASSERT_GE(run.lastOutputLength(), 0) << reasons();
    EXPECT_EQ(test::ReadFile(out()).size(), static_cast<size_t>(run.lastOutputLength()));
    EXPECT_EQ(test::PageTexts(out()), "Gamma page one|Alpha page one|Alpha page two|");
    // The output keeps the header of the higher version (alpha.pdf, 1.4 over 1.3).
    EXPECT_EQ(test::ReadFile(out()).substr(0, 9), "%PDF-1.4\r");
}

// In a folder that others may write to, another user can put something else in
// place of the temporary output between its writing and its completion. The run
// completes the file it wrote, through its descriptor: a file of this user's that
// a link swapped in points to is never cut, and nothing but the written file is
// ever put in place of the output. Both readers write through the same steps.
TEST_F(MergeRunTest, ATemporaryOutputSwappedForAnotherFileIsNeitherCutNorPutInPlace) {
    const std::string victim = dir.path() + "/victim.bin";
    const std::string victimBytes(1 << 20, 'v');
    const std::string onlyCompat = dir.path() + "/alpha-objstm.pdf";
    ASSERT_EQ(test::Run("qpdf --object-streams=generate " + test::Quote(test::Fixture("alpha.pdf")) + " " +
                        test::Quote(onlyCompat))
                  .exitCode,
              0);
    struct Row {
        const char* name;
        std::string first;
        bool compat;
        bool link;  // a link to the victim, else another regular file
    };
    const Row rows[] = {
        {"standard reader, link", test::Fixture("alpha.pdf"), false, true},
        {"standard reader, other file", test::Fixture("alpha.pdf"), false, false},
        {"compatibility reader, link", onlyCompat, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteFile(victim, victimBytes);
        test::WriteFile(out(), "old output");
        HeadlessMergeWindow w;
        w.flags().compatReader = row.compat;
        w.status().sPdfM = {"", row.first, test::Fixture("beta.pdf"), out()};
        TwoDocumentMerge merge(w);
        std::string swapped;
        merge.setBeforeCompletion([&](const std::string& temp) {
            swapped = temp;
            ASSERT_EQ(::unlink(temp.c_str()), 0);
            if (row.link) {
                ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
            } else {
                test::WriteFile(temp, "someone else's file");
            }
        });
        merge.cmdOK_Click();
        ASSERT_FALSE(swapped.empty());
        EXPECT_LT(merge.lastOutputLength(), 0);
        EXPECT_EQ(test::ReadFile(victim), victimBytes);
        EXPECT_EQ(test::ReadFile(out()), "old output");
        struct stat st {};
        EXPECT_EQ(::lstat(out().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_NE(w.status().refusalText(3).find("was replaced by another file"), std::string::npos)
            << w.status().refusalText(3);
        EXPECT_FALSE(test::Exists(swapped));
    }
}

TEST_F(MergeRunTest, OutputThatIsAnInputIsRefusedWithAMessage) {
    const std::string copy = dir.path() + "/alpha.pdf";
    test::WriteFile(copy, test::ReadFile(test::Fixture("alpha.pdf")));
    struct Row {
        const char* name;
        std::string second;
        std::string output;
        bool dirMerge;
    };
    const Row rows[] = {
        {"same text as the second input", test::Fixture("beta.pdf"), test::Fixture("beta.pdf"), false},
        {"same file under another name", "", dir.path() + "/./alpha.pdf", false},
        {"during a directory merge no message", test::Fixture("beta.pdf"), test::Fixture("beta.pdf"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.messages.clear();
        window.flags().dirMergeRunning = row.dirMerge;
        window.status().setDoing(2, ">");
        slots(copy, row.second, row.output);
        run.cmdOK_Click();
        EXPECT_EQ(run.lastOutputLength(), -1);
        EXPECT_FALSE(window.flags().mergeRunning);
        EXPECT_EQ(label(2), ">");  // nothing started
        ASSERT_EQ(window.messages.size(), row.dirMerge ? 0U : 1U);
        if (!row.dirMerge) {
            EXPECT_EQ(window.messages[0].text, "The output file is also an input file!\r\nThis operation cannot be done.");
            EXPECT_EQ(window.messages[0].title, "Quirebind");
            EXPECT_EQ(window.messages[0].icon, MessageIcon::Exclamation);
        }
        EXPECT_EQ(test::ReadFile(copy), test::ReadFile(test::Fixture("alpha.pdf")));
    }
}

TEST_F(MergeRunTest, RefusedFirstInputEndsTheRunSilently) {
    struct Row {
        const char* name;
        std::string first;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"text file", test::Fixture("not-a-pdf.pdf"), ""},
        {"cross-reference stream", test::Fixture("xref-stream.pdf"), "xref"},
        {"missing file", dir.path() + "/missing.pdf", "cannot be opened"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        slots(row.first, test::Fixture("beta.pdf"), out());
        run.cmdOK_Click();
        EXPECT_EQ(window.status().sPdfM[1], "");
        EXPECT_EQ(window.status().sPdfM[3], out());
        EXPECT_EQ(label(2), "");
        EXPECT_TRUE(window.messages.empty());
        EXPECT_FALSE(window.flags().mergeRunning);
        EXPECT_FALSE(test::Exists(out()));
        ASSERT_FALSE(window.status().refusals().empty());
        EXPECT_EQ(window.status().refusals()[0].slot, 1);
        EXPECT_NE(window.status().refusals()[0].text.find(row.reasonPart), std::string::npos) << reasons();
    }
}

TEST_F(MergeRunTest, RefusedSecondInputLeavesTheFirstAlone) {
    slots(test::Fixture("alpha.pdf"), test::Fixture("xref-stream.pdf"), out());
    run.cmdOK_Click();
    ASSERT_GE(run.lastOutputLength(), 0) << reasons();
    EXPECT_EQ(window.status().sPdfM[2], "");
    EXPECT_EQ(test::PageTexts(out()), "Alpha page one|Alpha page two|");
    ASSERT_FALSE(window.status().refusals().empty());
    EXPECT_EQ(window.status().refusals()[0].slot, 2);
}

// A pass that fails before the output is opened leaves an existing output as it was.
TEST_F(MergeRunTest, FailedPassKeepsExistingOutput) {
    struct Row {
        const char* name;
        std::string first;
        std::string second;
        int failedLabel;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"first trailer without /Info", test::Fixture("no-info.pdf"), test::Fixture("alpha.pdf"), 2, "/Info"},
        {"/Count of the second names a string", test::Fixture("alpha.pdf"), test::Fixture("count-not-number.pdf"), 2,
         "/Count"},
        {"encrypted second input", test::Fixture("alpha.pdf"), test::Fixture("encrypted.pdf"), 1, "encrypted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteFile(out(), "OLD CONTENT");
        slots(row.first, row.second, out());
        run.cmdOK_Click();
        EXPECT_EQ(run.lastOutputLength(), -1);
        EXPECT_EQ(test::ReadFile(out()), "OLD CONTENT");
        EXPECT_EQ(window.status().sPdfM[3], out());
        const std::string& failed = label(row.failedLabel);
        EXPECT_NE(failed.find("FAILED or cancelled"), std::string::npos) << failed;
        EXPECT_EQ(label(2).substr(label(2).size() - 27), "   -> FAILED or cancelled\r\n");
        EXPECT_NE(reasons().find(row.reasonPart), std::string::npos) << reasons();
        EXPECT_TRUE(test::Run("ls -A " + test::Quote(dir.path()) + " | grep -v '^out.pdf$'").output.empty());
    }
}

TEST_F(MergeRunTest, OutputThatCannotBeOpenedIsReported) {
    struct Row {
        const char* name;
        bool dirMerge;
        size_t messages;
    };
    const Row rows[] = {{"window merge", false, 1}, {"directory merge", true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.messages.clear();
        window.flags().dirMergeRunning = row.dirMerge;
        const std::string output = dir.path() + "/no-such-folder/out.pdf";
        slots(test::Fixture("alpha.pdf"), "", output);
        run.cmdOK_Click();
        EXPECT_EQ(run.lastOutputLength(), -1);
        EXPECT_EQ(window.status().sPdfM[3], "");
        EXPECT_EQ(label(2).substr(label(2).size() - 27), "   -> FAILED or cancelled\r\n");
        // A folder that cannot take the output is no matter of a reader.
        EXPECT_NE(reasons().find("cannot create a file in"), std::string::npos) << reasons();
        EXPECT_EQ(reasons().find("compatibility reader"), std::string::npos) << reasons();
        ASSERT_EQ(window.messages.size(), row.messages);
        if (row.messages == 1) {
            EXPECT_EQ(window.messages[0].text, "Could not open output file: " + output);
        }
    }
}

// The writer steps object lines with a 16-bit counter: 16384 described objects put
// the last line at index 32767, and the output is not written.
TEST_F(MergeRunTest, LineCounterLimitFailsTheWriterAndDeletesItsOutput) {
    struct Row {
        const char* name;
        int objects;
        bool existingOutput;
        bool written;
    };
    const Row rows[] = {
        {"last line 32765", 16383, false, true},
        {"last line 32767", 16384, false, false},
        {"last line 32767 over an existing output", 16384, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto pdf = test::PdfBuilder::OnePage("Many objects");
        for (int n = 7; n <= row.objects; ++n) {
            pdf.object(n, "[" + std::to_string(n) + "]");
        }
        const std::string input = dir.path() + "/many.pdf";
        pdf.write(input, "<< /Size " + std::to_string(row.objects + 1) + " /Root 1 0 R /Info 6 0 R >>");
        std::remove(out().c_str());
        if (row.existingOutput) {
            test::WriteFile(out(), "OLD CONTENT");
        }
        slots(input, "", out());
        run.cmdOK_Click();
        EXPECT_EQ(run.lastOutputLength() >= 0, row.written) << reasons();
        if (row.written) {
            EXPECT_EQ(test::PageCount(out()), 1);
        } else {
            EXPECT_EQ(label(2).substr(label(2).size() - 27), "   -> FAILED or cancelled\r\n");
            EXPECT_EQ(window.status().sPdfM[3], "");
            EXPECT_EQ(test::Exists(out()), row.existingOutput);
            if (row.existingOutput) {
                EXPECT_EQ(test::ReadFile(out()), "OLD CONTENT");
            }
            EXPECT_NE(reasons().find("16-bit line counter"), std::string::npos);
            EXPECT_TRUE(test::Run("ls -A " + test::Quote(dir.path()) + " | grep -v '^out.pdf$' | grep -v '^many.pdf$'")
                            .output.empty());
        }
    }
}

// An intermediate file of a directory merge (a new name in a private folder) is
// created under its own name, exclusively and readable by this user alone, with
// the bytes a run to any other name writes; a file or link already of that name
// fails the run untouched, and a run whose writer fails leaves no file. An output
// outside that case gets the mode of a new file under the umask.
TEST_F(MergeRunTest, ANewPrivateOutputIsCreatedInPlaceExclusively) {
    const std::string reference = dir.path() + "/reference.pdf";
    slots(test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"), reference);
    run.cmdOK_Click();
    ASSERT_GE(run.lastOutputLength(), 0) << reasons();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The writer's 16-bit line counter stops the output of this one.
    auto many = test::PdfBuilder::OnePage("Many objects");
    for (int n = 7; n <= 16384; ++n) {
        many.object(n, "[" + std::to_string(n) + "]");
    }
    const std::string tooMany = dir.path() + "/many.pdf";
    many.write(tooMany, "<< /Size 16385 /Root 1 0 R /Info 6 0 R >>");

    const std::string victim = dir.path() + "/victim.bin";
    enum class Before { Nothing, File, Link };
    struct Row {
        const char* name;
        bool privateFile;
        Before before;
        bool writerFails;
        bool made;
        mode_t mode;  // of the made output
    };
    const Row rows[] = {
        {"new private file", true, Before::Nothing, false, true, 0600},
        {"a file has the name", true, Before::File, false, false, 0},
        {"a link has the name", true, Before::Link, false, false, 0},
        {"the writer fails", true, Before::Nothing, true, false, 0},
        {"new output of a window merge", false, Before::Nothing, false, true, static_cast<mode_t>(0666 & ~mask)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string output = dir.path() + "/private/PdfAbCdEf.TMP";
        test::Run("rm -rf " + test::Quote(dir.path() + "/private"));
        ASSERT_EQ(::mkdir((dir.path() + "/private").c_str(), 0700), 0);
        test::WriteFile(victim, "victim");
        if (row.before == Before::File) {
            test::WriteFile(output, "someone's file");
        } else if (row.before == Before::Link) {
            ASSERT_EQ(::symlink(victim.c_str(), output.c_str()), 0);
        }
        HeadlessMergeWindow w;
        w.flags().outputIsNewPrivateFile = row.privateFile;
        w.status().sPdfM = {"", row.writerFails ? tooMany : test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"),
                            output};
        TwoDocumentMerge merge(w);
        merge.cmdOK_Click();
        EXPECT_EQ(merge.lastOutputLength() >= 0, row.made) << w.status().refusalText(3);
        EXPECT_EQ(test::ReadFile(victim), "victim");
        const std::string left = test::Run("ls -A " + test::Quote(dir.path() + "/private")).output;
        if (row.made) {
            EXPECT_EQ(test::ReadFile(output), test::ReadFile(reference));
            struct stat st {};
            ASSERT_EQ(::lstat(output.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, row.mode);
            EXPECT_EQ(left, "PdfAbCdEf.TMP\n") << "no other file was made";
        } else if (row.before == Before::Nothing) {
            EXPECT_NE(w.status().refusalText(3).find("16-bit line counter"), std::string::npos);
            EXPECT_EQ(left, "") << "the failed run removed its file";
        } else {
            EXPECT_NE(w.status().refusalText(3).find("cannot create the file"), std::string::npos)
                << w.status().refusalText(3);
            struct stat st {};
            ASSERT_EQ(::lstat(output.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), row.before == Before::Link);
            if (row.before == Before::File) {
                EXPECT_EQ(test::ReadFile(output), "someone's file");
            }
        }
    }
}

// Cancel while pass #2 runs: the pass fails, nothing is written.

TEST(MergeRunCancelTest, CancelDuringPassTwoWritesNothing) {
    test::TempDir dir("cancel");
    const std::string output = dir.path() + "/out.pdf";
    test::WriteFile(output, "OLD CONTENT");
    test::CancelWhenOutputLabelShows port("Pass #2 for output");
    HeadlessMergeWindow window(port);
    port.status = &window.status();
    TwoDocumentMerge run(window);
    window.status().sPdfM = {"", test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"), output};
    run.cmdOK_Click();
    EXPECT_EQ(run.lastOutputLength(), -1);
    EXPECT_EQ(window.status().doing(2),
              "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
              "of 2  objects has been found\r\n"
              "Pass #2 for output file: compute new object numbers   -> FAILED or cancelled\r\n"
              "   -> FAILED or cancelled\r\n");
    EXPECT_EQ(test::ReadFile(output), "OLD CONTENT");
    EXPECT_EQ(window.cancelCaption, "Exit");
}

TEST_F(MergeRunTest, DisplayIsAskedOnlyOutsideDirectoryMerges) {
    struct Row {
        const char* name;
        bool displayOutput;
        bool dirMerge;
        int requests;
    };
    const Row rows[] = {
        {"display on", true, false, 1},
        {"display off", false, false, 0},
        {"directory merge", true, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.displayRequests = 0;
        window.flags().displayOutput = row.displayOutput;
        window.flags().dirMergeRunning = row.dirMerge;
        slots(test::Fixture("gamma.pdf"), "", out());
        run.cmdOK_Click();
        EXPECT_GE(run.lastOutputLength(), 0);
        EXPECT_EQ(window.displayRequests, row.requests);
    }
}

}  // namespace
}  // namespace quirebind::merge
