// The compatibility reader through the merge run: documents written by other
// producers (made at test time by make-corpus.sh) merge as first and as second
// document with every page right; the standard reader's outcome is unchanged when
// the option is off; layers and form fields of the second document survive.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_merge.h"
#include "quirebind/merge/compat_module.h"
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

using Outcome = test::MergeOutcome;

Outcome merge(const std::string& first, const std::string& second, const std::string& output, bool compat) {
    return test::RunHeadlessMerge(first, second, output, compat);
}

class CompatMergeTest : public ::testing::Test {
protected:
    test::TempDir dir{"compat"};
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(CompatMergeTest, OtherProducersFilesMergeInBothRolesWithTheirPages) {
    const auto made = test::Run(test::Quote(QB_CORPUS_SCRIPT) + " " + test::Quote(dir.path()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<std::string> corpus = test::ListedNames(path("CORPUS"));
    const std::vector<std::string> needPassword = test::ListedNames(path("PASSWORD"));
    ASSERT_GE(corpus.size(), 10U) << "the corpus needs qpdf, ghostscript and poppler-utils";
    const std::string alpha = test::Fixture("alpha.pdf");
    for (const std::string& name : corpus) {
        const std::string file = path(name);
        const bool password = std::find(needPassword.begin(), needPassword.end(), name) != needPassword.end();
        SCOPED_TRACE(name);
        {
            const Outcome first = merge(file, alpha, path("out.pdf"), true);
            if (password) {
                EXPECT_FALSE(first.written);
                EXPECT_NE(first.reasons.find("the compatibility reader refused it too: needs a password"),
                          std::string::npos)
                    << first.reasons;
                continue;
            }
            ASSERT_TRUE(first.written) << first.reasons;
            EXPECT_EQ(first.reasons, "");
            EXPECT_EQ(test::MergeOracle(file, alpha, path("out.pdf")), "");
            EXPECT_TRUE(first.labels[2].ends_with("Pass #4 of building output file: Write the output file   -> OK\r\n"))
                << first.labels[2];
        }
        {
            const Outcome second = merge(alpha, file, path("out.pdf"), true);
            ASSERT_TRUE(second.written) << second.reasons;
            EXPECT_FALSE(second.secondDropped);
            EXPECT_EQ(test::MergeOracle(alpha, file, path("out.pdf")), "");
        }
        {
            // Off: the standard reader decides alone. A refusal says that the
            // compatibility reader would accept the file.
            const Outcome off = merge(file, alpha, path("out.pdf"), false);
            if (!off.written) {
                EXPECT_NE(off.reasons.find("(the compatibility reader would accept it: quirebind-merge --compat"),
                          std::string::npos)
                    << off.reasons;
            } else {
                EXPECT_EQ(test::MergeOracle(file, alpha, path("out.pdf")), "");
            }
        }
    }
}

TEST_F(CompatMergeTest, LayoutsTheStandardReaderRefusesMergeWithTheOptionOn) {
    const std::string alpha = test::Fixture("alpha.pdf");
    for (const char* name : {"layout-trailer-open.pdf", "layout-subsections.pdf", "layout-hybrid.pdf",
                             "layout-size-split.pdf",
                             "layout-comment.pdf", "layout-endobj-xref.pdf", "layout-free-generation.pdf",
                             "xref-stream.pdf", "encrypted.pdf"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(QB_READING_FIXTURES) + "/" + name;
        const Outcome on = merge(file, alpha, path("out.pdf"), true);
        ASSERT_TRUE(on.written) << on.reasons;
        EXPECT_EQ(test::MergeOracle(file, alpha, path("out.pdf")), "");
        // The log says who read the file and why the standard reader did not.
        EXPECT_NE(on.log.find("file #1 is read by the compatibility reader; the standard reader refused: "),
                  std::string::npos)
            << on.log;
        EXPECT_TRUE(on.labels[0].ends_with("Pass #1 (compatibility reader: reading the document)   -> OK\r\n"
                                           "Pass #2 (compatibility reader: 2 pages)   -> OK"))
            << on.labels[0];
        const std::string bytes = test::ReadFile(path("out.pdf"));
        EXPECT_NE(bytes.find("/CreationDate (D:20080101010101) /ModDate (D:20080101010101) /Producer (Quirebind)"),
                  std::string::npos);
        EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);  // a classic table
        EXPECT_EQ(bytes.find("/Encrypt"), std::string::npos);
        EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);

        const Outcome off = merge(file, alpha, path("out.pdf"), false);
        EXPECT_FALSE(off.written);
        EXPECT_NE(off.reasons.find("(the compatibility reader would accept it"), std::string::npos) << off.reasons;
    }
    // A first document without /Info gets the fixed information dictionary.
    const Outcome noInfo = merge(test::Fixture("no-info.pdf"), alpha, path("out.pdf"), true);
    ASSERT_TRUE(noInfo.written) << noInfo.reasons;
    EXPECT_EQ(test::MergeOracle(test::Fixture("no-info.pdf"), alpha, path("out.pdf")), "");
    EXPECT_NE(test::ReadFile(path("out.pdf")).find("/Producer (Quirebind)"), std::string::npos);
}

// A hybrid file whose table lists its font's object as a free entry: a reader of
// the table alone would write its pages without the font, and poppler cannot show
// that input's font either, so the page-text oracle would not see the loss. The
// standard reader refuses it; the compatibility reader keeps the font.
TEST_F(CompatMergeTest, HybridFilesAreNotMergedWithoutTheObjectsOnlyTheirStreamLists) {
    const std::string file = std::string(QB_READING_FIXTURES) + "/layout-hybrid-free.pdf";
    const std::string alpha = test::Fixture("alpha.pdf");
    const Outcome off = merge(alpha, file, path("out.pdf"), false);
    EXPECT_FALSE(off.written);
    EXPECT_NE(off.reasons.find("names a cross-reference stream (/XRefStm): a hybrid file"), std::string::npos)
        << off.reasons;
    EXPECT_NE(off.reasons.find("(the compatibility reader would accept it"), std::string::npos) << off.reasons;

    const Outcome on = merge(file, alpha, path("out.pdf"), true);
    ASSERT_TRUE(on.written) << on.reasons;
    EXPECT_EQ(test::PageTexts(path("out.pdf")), "Page 1|Page 2|Alpha page one|Alpha page two|");
}

// The compatibility reader writes the output itself from the parsed documents,
// giving the second document's objects new numbers: every reference must follow,
// also those deep inside a stream's dictionary, while text that only looks like a
// reference stays as it is. The second document's page inherits its size, its
// rotation and its resources from its /Pages node; its form XObject has an
// indirect /Length and names its font through resources of its own; its image's
// colours come from a lookup stream named inside the colour space array.
TEST_F(CompatMergeTest, EveryReferenceOfTheSecondDocumentFollowsItsObject) {
    test::PdfBuilder second;
    second.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] /Rotate 90 "
                   "/Resources << /XObject << /Fm 7 0 R /Im 8 0 R >> /Font << /F1 5 0 R >> >> >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Marker (keep 5 0 R) /Hex <3520302052> >>")
        .stream(4, "q /Fm Do Q q 100 0 0 60 180 20 cm /Im Do Q BT /F1 12 Tf 20 20 Td (Page text) Tj ET")
        .object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .object(6, "<< /Producer (test) >>")
        .object(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Length 9 0 R >>\nstream\nBT /F1 18 Tf 20 120 Td (Nested form text) Tj ET\nendstream")
        .object(8, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace [/Indexed /DeviceRGB 1 10 0 R] /Length 2 >>\nstream\n" + std::string("\x00\x01", 2) +
                       "\nendstream")
        .object(9, "47")
        .object(10, "<< /Length 6 >>\nstream\n" + std::string("\xff\x00\x00\x00\x00\xff", 6) + "\nendstream");
    second.write(path("second.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    // A first document with object streams, so that the compatibility reader reads the pair.
    const auto made = test::Run("qpdf --object-streams=generate " + test::Quote(test::Fixture("alpha.pdf")) + " " +
                                test::Quote(path("first.pdf")));
    ASSERT_EQ(made.exitCode, 0);

    const Outcome on = merge(path("first.pdf"), path("second.pdf"), path("out.pdf"), true);
    ASSERT_TRUE(on.written) << on.reasons;
    EXPECT_EQ(test::MergeOracle(path("first.pdf"), path("second.pdf"), path("out.pdf")), "");
    EXPECT_NE(test::PageTexts(path("out.pdf")).find("Nested form text"), std::string::npos);
    const std::string bytes = test::ReadFile(path("out.pdf"));
    EXPECT_NE(bytes.find("/Marker (keep 5 0 R)"), std::string::npos);
    EXPECT_NE(bytes.find("/Hex (5 0 R)"), std::string::npos);
    // One classic table, and a trailer of /Size, /Root and /Info only.
    const size_t trailer = bytes.rfind("\ntrailer\n");
    ASSERT_NE(trailer, std::string::npos);
    EXPECT_EQ(bytes.find("\nxref\n"), bytes.rfind("\nxref\n", trailer));
    const std::string dictionary = bytes.substr(trailer, bytes.find(">>", trailer) - trailer);
    EXPECT_EQ(std::count(dictionary.begin(), dictionary.end(), '/'), 3) << dictionary;
    for (const char* key : {"/Size ", "/Root ", "/Info "}) {
        EXPECT_NE(dictionary.find(key), std::string::npos) << dictionary;
    }
}

// Cancel while the compatibility reader writes the output: nothing is written.
TEST_F(CompatMergeTest, CancelWhileTheOutputIsWrittenLeavesTheOldFile) {
    // Enough objects for the writer to ask whether the user cancelled.
    test::PdfBuilder many = test::PdfBuilder::OnePage("Many objects");
    std::string list;
    for (int n = 8; n < 608; ++n) {
        many.object(n, "[" + std::to_string(n) + "]");
        list += std::to_string(n) + " 0 R ";
    }
    many.object(7, "[" + list + "]");
    many.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Contents 4 0 R /Extra 7 0 R >>");
    many.write(path("many.pdf"), "<< /Size 608 /Root 1 0 R /Info 6 0 R >>");
    ASSERT_EQ(test::Run("qpdf --object-streams=generate " + test::Quote(path("many.pdf")) + " " +
                        test::Quote(path("many-objstm.pdf")))
                  .exitCode,
              0);
    test::WriteFile(path("out.pdf"), "OLD CONTENT");
    test::CancelWhenOutputLabelShows port("(compatibility reader)");
    HeadlessMergeWindow window(port);
    port.status = &window.status();
    window.flags().compatReader = true;
    TwoDocumentMerge run(window);
    window.status().sPdfM = {"", path("many-objstm.pdf"), test::Fixture("beta.pdf"), path("out.pdf")};
    run.cmdOK_Click();
    EXPECT_EQ(run.lastOutputLength(), -1);
    EXPECT_NE(window.status().doing(2).find("   -> FAILED or cancelled"), std::string::npos)
        << window.status().doing(2);
    EXPECT_EQ(test::ReadFile(path("out.pdf")), "OLD CONTENT");
    EXPECT_TRUE(test::Run("ls -A " + test::Quote(dir.path()) + " | grep -v -e '^out.pdf$' -e '^many'").output.empty());
}

TEST_F(CompatMergeTest, MissingFilesAndPipesAreRefusedByBothReadersWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path("pipe.pdf").c_str(), 0600), 0);
    for (const bool compat : {true, false}) {
        SCOPED_TRACE(compat);
        for (const char* name : {"missing.pdf", "pipe.pdf"}) {
            SCOPED_TRACE(name);
            const Outcome second = merge(test::Fixture("alpha.pdf"), path(name), path("out.pdf"), compat);
            EXPECT_TRUE(second.written);
            EXPECT_TRUE(second.secondDropped);
            EXPECT_EQ(test::PageTexts(path("out.pdf")), "Alpha page one|Alpha page two|");
            EXPECT_FALSE(merge(path(name), test::Fixture("alpha.pdf"), path("out2.pdf"), compat).written);
        }
    }
}

// A one-page document whose page shows a visible text, a text in a layer that is
// hidden by default, and a filled-in text field with its appearance.
test::PdfBuilder layersAndForm(const std::string& label) {
    test::PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] /Order [7 0 R] "
                  ">> >> /AcroForm << /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> "
                   "/Properties << /L1 7 0 R >> >> /Contents 4 0 R /Annots [8 0 R] >>")
        .stream(4, "BT /F1 18 Tf 20 150 Td (" + label + " visible) Tj ET /OC /L1 BDC BT /F1 18 Tf 20 100 Td (" +
                       label + " hidden) Tj ET EMC")
        .object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .object(6, "<< /Producer (test) >>")
        .object(7, "<< /Type /OCG /Name (" + label + " layer) >>")
        .object(8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + label + "Field) /V (" + label +
                       " value) /Rect [20 20 200 50] /P 3 0 R /DA (/Helv 12 Tf 0 g) /AP << /N 9 0 R >> >>")
        .stream(9, "/Tx BMC BT /F1 12 Tf 2 8 Td (" + label + " value) Tj ET EMC")
        .object(10, "<< >>");
    return pdf;
}

TEST_F(CompatMergeTest, LayersAndFormFieldsOfTheSecondDocumentAreKeptWhereTheStandardReaderWarns) {
    // The appearance stream names its font through resources of its own.
    auto first = layersAndForm("Left");
    first.stream(9, "/Tx BMC BT /F1 12 Tf 2 8 Td (Left value) Tj ET EMC");
    first.write(path("first.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    layersAndForm("Right").write(path("second.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");

    // The standard reader keeps its rules and says what it left out.
    const Outcome standard = merge(path("first.pdf"), path("second.pdf"), path("standard.pdf"), false);
    ASSERT_TRUE(standard.written) << standard.reasons;
    EXPECT_NE(standard.log.find("[PastePageCatalogs]=>warning: the second document's catalog is not copied, and "
                                "with it its optional-content layers (/OCProperties)"),
              std::string::npos)
        << standard.log;
    EXPECT_NE(standard.log.find("its form (/AcroForm)"), std::string::npos) << standard.log;

    // A document that the standard reader refuses as first input sends the merge
    // through the compatibility reader, which merges both catalogs' layers and forms.
    const auto made = test::Run("qpdf --object-streams=generate " + test::Quote(path("first.pdf")) + " " +
                                test::Quote(path("first-objstm.pdf")));
    ASSERT_EQ(made.exitCode, 0);
    const Outcome compat = merge(path("first-objstm.pdf"), path("second.pdf"), path("out.pdf"), true);
    ASSERT_TRUE(compat.written) << compat.reasons;
    EXPECT_EQ(test::MergeOracle(path("first.pdf"), path("second.pdf"), path("out.pdf")), "");

    // Both layers exist and both are still hidden by default.
    const auto shown = test::Run("qpdf --qdf --object-streams=disable " + test::Quote(path("out.pdf")) + " -");
    EXPECT_NE(shown.output.find("/Name (Left layer)"), std::string::npos);
    EXPECT_NE(shown.output.find("/Name (Right layer)"), std::string::npos);
    // Every page renders as it did: the hidden text stays hidden, the fields show.
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const std::string input = page == 1 ? path("first.pdf") : path("second.pdf");
        const auto before = test::Run("pdftoppm -r 30 -f 1 -l 1 -gray " + test::Quote(input) + " 2>/dev/null");
        const auto after = test::Run("pdftoppm -r 30 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                     " -gray " + test::Quote(path("out.pdf")) + " 2>/dev/null");
        ASSERT_FALSE(before.output.empty());
        EXPECT_TRUE(before.output == after.output) << "page " << page << " renders differently";
    }
    // The form has both fields, each with its value.
    const auto fields = test::Run("qpdf --json --json-key=acroform " + test::Quote(path("out.pdf")));
    EXPECT_NE(fields.output.find("\"fullname\": \"LeftField\""), std::string::npos) << fields.output;
    EXPECT_NE(fields.output.find("\"fullname\": \"RightField\""), std::string::npos) << fields.output;
}

// With the option on, the user takes every document as it is: two documents that
// the standard reader accepts are merged by the compatibility reader when the
// second one's form fields or layers would be lost otherwise. Without the module,
// the standard reader's output and its warning stand, and the log says why.
TEST_F(CompatMergeTest, WithTheOptionOnASecondDocumentKeepsItsFormFieldsAndLayers) {
    auto first = layersAndForm("Left");
    first.write(path("first.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    layersAndForm("Right").write(path("second.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    // Only a layer (no form), only a form (no layer).
    test::PdfBuilder layerOnly = layersAndForm("Layer");
    layerOnly.object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >> >>");
    layerOnly.write(path("layer.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    const std::string kept =
        "[cmdOK_Click]=>the second document has form fields or layers: both documents are read by the "
        "compatibility reader, which keeps them";
    struct Row {
        const char* name;
        std::string first;
        std::string second;
        bool viaCompat;
    };
    const Row rows[] = {
        {"layers and a form", path("first.pdf"), path("second.pdf"), true},
        {"a layer only", test::Fixture("alpha.pdf"), path("layer.pdf"), true},
        {"only the first has them", path("first.pdf"), test::Fixture("beta.pdf"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome on = merge(row.first, row.second, path("out.pdf"), true);
        ASSERT_TRUE(on.written) << on.reasons;
        EXPECT_EQ(on.reasons, "");
        EXPECT_EQ(on.log.find("[PastePageCatalogs]=>warning"), std::string::npos) << on.log;
        EXPECT_EQ(on.log.find(kept) != std::string::npos, row.viaCompat) << on.log;
        EXPECT_EQ(on.labels[2].find("(compatibility reader)") != std::string::npos, row.viaCompat) << on.labels[2];
        // Every page renders as it did: hidden layers stay hidden, fields show.
        EXPECT_EQ(test::MergeOracle(row.first, row.second, path("out.pdf")), "");
    }
    const auto fields = test::Run("qpdf --json --json-key=acroform " + test::Quote(path("out.pdf")));
    EXPECT_NE(fields.output.find("\"fullname\": \"LeftField\""), std::string::npos) << fields.output;

    SetCompatModulePath(path("missing.so"));
    const Outcome missing = merge(path("first.pdf"), path("second.pdf"), path("out.pdf"), true);
    SetCompatModulePath("");
    ASSERT_TRUE(missing.written) << missing.reasons;
    EXPECT_NE(missing.log.find("[PastePageCatalogs]=>warning: the second document's catalog is not copied"),
              std::string::npos)
        << missing.log;
    EXPECT_NE(missing.log.find("the second document's form fields and layers cannot be kept: file #1: the "
                               "compatibility reader is not installed"),
              std::string::npos)
        << missing.log;
}

}  // namespace
}  // namespace quirebind::merge
