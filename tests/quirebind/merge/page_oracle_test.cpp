// Whole merges judged by outside tools: every page of the output renders as the
// corresponding input page did, with its size and rotation, shows the same text
// (pdftotext), and qpdf --check finds nothing wrong. Covers every committed fixture
// that merges, in both roles, through both readers (page attributes inherited from
// the page tree, shared resources, rotated pages, other producers' files), and the
// documents whose references are split across line breaks or whose /Info is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_merge.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

using test::MergeOutcome;

// The standard reader alone, as the option is by default.
MergeOutcome merge(const std::string& first, const std::string& second, const std::string& output) {
    return test::RunHeadlessMerge(first, second, output, false);
}

// Three pages; the page tree and the pages name their objects with references split
// by a CR LF, an LF, a comment, a TAB and a form feed.
test::PdfBuilder splitReferences(const std::string& label) {
    test::PdfBuilder pdf;
    const std::string resources = " /MediaBox [0 0 300 200] /Resources << /Font << /F1 5\r\n0 R >> >> ";
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R 7\r\n0 R 9 0\nR] /Count 3 >>")
        .object(3, "<< /Type /Page /Parent 2 % the root\r\n0 R" + resources + "/Contents 4 0\tR >>")
        .stream(4, "BT /F1 18 Tf 20 100 Td (" + label + " one) Tj ET")
        .object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .object(6, "<< /Producer (test) >>")
        .object(7, "<< /Type /Page /Parent 2 0 R" + resources + "/Contents 8\f0 R >>")
        .stream(8, "BT /F1 18 Tf 20 100 Td (" + label + " two) Tj ET")
        .object(9, "<< /Type /Page /Parent 2 0 R" + resources + "/Contents\r\n10\r\n0\r\nR >>")
        .stream(10, "BT /F1 18 Tf 20 100 Td (" + label + " three) Tj ET");
    return pdf;
}

class PageOracleTest : public ::testing::Test {
protected:
    test::TempDir dir{"oracle"};
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(PageOracleTest, EveryMergeableFixtureMergesWithItsPagesInBothRoles) {
    splitReferences("Split").write(path("split.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    const std::vector<std::string> inputs{test::Fixture("alpha.pdf"), test::Fixture("beta.pdf"),
                                          test::Fixture("gamma.pdf"), path("split.pdf")};
    for (const auto& first : inputs) {
        for (const auto& second : inputs) {
            if (first == second) {
                continue;
            }
            SCOPED_TRACE(first + " + " + second);
            const MergeOutcome outcome = merge(first, second, path("out.pdf"));
            ASSERT_TRUE(outcome.written) << outcome.reasons;
            EXPECT_EQ(test::MergeOracle(first, second, path("out.pdf")), "");
        }
    }
}

// Each document merged with a partner whose page tree's root holds the media box,
// the rotation and the fonts, in both orders, through both readers: the standard
// reader as the option is by default, and the compatibility reader, which takes
// the whole merge when the other document is one only it can read (here: the same
// document rewritten with object streams). Every output page must be its input
// page: a page that loses what it inherits, or takes what the other document's
// tree holds, renders differently.
TEST_F(PageOracleTest, EveryPageKeepsItsLookThroughBothReadersInBothOrders) {
    const auto made = test::Run(test::Quote(QB_CORPUS_SCRIPT) + " " + test::Quote(dir.path()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<std::string> needPassword = test::ListedNames(path("PASSWORD"));
    splitReferences("Split").write(path("split.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    std::vector<std::string> corpus{test::Fixture("alpha.pdf"),           test::Fixture("beta.pdf"),
                                    test::Fixture("gamma.pdf"),           test::Fixture("no-info.pdf"),
                                    test::Fixture("inherited-root.pdf"),  test::Fixture("inherited-nodes.pdf"),
                                    test::Fixture("shared-resources.pdf"), test::Fixture("kids-after-count.pdf"),
                                    path("split.pdf")};
    for (const std::string& name : test::ListedNames(path("CORPUS"))) {
        if (std::find(needPassword.begin(), needPassword.end(), name) == needPassword.end()) {
            corpus.push_back(path(name));
        }
    }
    ASSERT_GE(corpus.size(), 18U) << "the corpus needs qpdf, ghostscript and poppler-utils";

    // The same document with object streams: only the compatibility reader reads it.
    const auto rewritten = [this](const std::string& file) {
        const std::string out = path("objstm-" + file.substr(file.rfind('/') + 1));
        const auto result = test::Run("qpdf --object-streams=generate " + test::Quote(file) + " " + test::Quote(out) +
                                      " 2>&1");
        EXPECT_NE(result.exitCode, 2) << result.output;
        return out;
    };
    for (const std::string& file : corpus) {
        const std::string partner = test::Fixture(file.ends_with("/inherited-root.pdf") ? "inherited-nodes.pdf"
                                                                                        : "inherited-root.pdf");
        const std::string fileOnlyCompat = rewritten(file);
        const std::string partnerOnlyCompat = rewritten(partner);
        struct Merge {
            const char* how;
            std::string first, second;      // the files merged
            std::string shownFirst, shownSecond;  // the files whose pages the output must show
            bool compat;
        };
        const Merge merges[] = {
            {"standard reader, document first", file, partner, file, partner, false},
            {"standard reader, document second", partner, file, partner, file, false},
            {"compatibility reader, document first", file, partnerOnlyCompat, file, partner, true},
            {"compatibility reader, document second", partner, fileOnlyCompat, partner, file, true},
        };
        for (const Merge& m : merges) {
            SCOPED_TRACE(file + ": " + m.how);
            const MergeOutcome outcome = test::RunHeadlessMerge(m.first, m.second, path("out.pdf"), m.compat);
            if (!m.compat && (!outcome.written || outcome.secondDropped)) {
                // Refused by the standard reader: the compatibility rows cover it.
                EXPECT_NE(outcome.reasons, "");
                continue;
            }
            ASSERT_TRUE(outcome.written) << outcome.reasons;
            EXPECT_FALSE(outcome.secondDropped) << outcome.reasons;
            if (m.compat) {
                EXPECT_NE(outcome.labels[2].find("(compatibility reader)"), std::string::npos) << outcome.labels[2];
            }
            EXPECT_EQ(test::MergeOracle(m.shownFirst, m.shownSecond, path("out.pdf")), "");
        }
    }
}

TEST_F(PageOracleTest, ReferencesSplitAcrossLineBreaksAreRenumbered) {
    test::PdfBuilder::OnePage("First only").write(path("first.pdf"), "<< /Size 7 /Root 1 0 R /Info 6 0 R >>");
    splitReferences("Second").write(path("second.pdf"), "<< /Size 11 /Root 1 0 R /Info 6 0 R >>");
    ASSERT_TRUE(merge(path("first.pdf"), path("second.pdf"), path("out.pdf")).written);
    EXPECT_EQ(test::PageTexts(path("out.pdf")), "First only|Second one|Second two|Second three|");
    EXPECT_EQ(test::MergeOracle(path("first.pdf"), path("second.pdf"), path("out.pdf")), "");
    // The split references now name the second document's objects (7 + 7, 9 + 7, ...),
    // their line breaks and comments kept.
    const std::string bytes = test::ReadFile(path("out.pdf"));
    EXPECT_NE(bytes.find("[10 0 R 14\r0 R 16 0\rR]"), std::string::npos);
    EXPECT_NE(bytes.find("/Parent 9 % the root\r0 R"), std::string::npos);
    EXPECT_NE(bytes.find("/Contents 15\f0 R"), std::string::npos);
}

TEST_F(PageOracleTest, SharedInformationDictionaryIsNeverOverwritten) {
    struct Row {
        const char* name;
        const char* firstTrailer;
        const char* secondTrailer;
        const char* expectedInfo;  // the output trailer's /Info
    };
    const Row rows[] = {
        {"first /Info is its page tree", "<< /Size 7 /Root 1 0 R /Info 2 0 R >>",
         "<< /Size 7 /Root 1 0 R /Info 6 0 R >>", "/Info 14 0 R"},
        {"first /Info is its catalog", "<< /Size 7 /Root 1 0 R /Info 1 0 R >>",
         "<< /Size 7 /Root 1 0 R /Info 6 0 R >>", "/Info 14 0 R"},
        {"first /Info is a page", "<< /Size 7 /Root 1 0 R /Info 3 0 R >>", "<< /Size 7 /Root 1 0 R /Info 6 0 R >>",
         "/Info 14 0 R"},
        {"first /Info is a content stream", "<< /Size 7 /Root 1 0 R /Info 4 0 R >>",
         "<< /Size 7 /Root 1 0 R /Info 6 0 R >>", "/Info 14 0 R"},
        {"second /Info is its page tree", "<< /Size 7 /Root 1 0 R /Info 6 0 R >>",
         "<< /Size 7 /Root 1 0 R /Info 2 0 R >>", "/Info 6 0 R"},
        {"second /Info is its font", "<< /Size 7 /Root 1 0 R /Info 6 0 R >>", "<< /Size 7 /Root 1 0 R /Info 5 0 R >>",
         "/Info 6 0 R"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::PdfBuilder::OnePage("Left").write(path("first.pdf"), row.firstTrailer);
        test::PdfBuilder::OnePage("Right").write(path("second.pdf"), row.secondTrailer);
        const MergeOutcome outcome = merge(path("first.pdf"), path("second.pdf"), path("out.pdf"));
        ASSERT_TRUE(outcome.written) << outcome.reasons;
        EXPECT_EQ(test::MergeOracle(path("first.pdf"), path("second.pdf"), path("out.pdf")), "");
        const std::string bytes = test::ReadFile(path("out.pdf"));
        EXPECT_NE(bytes.find(row.expectedInfo), std::string::npos) << bytes.substr(bytes.rfind("trailer"));
        EXPECT_NE(bytes.find("/Producer (Quirebind)"), std::string::npos);
    }
    // Alone, too: the rewritten document keeps its page tree.
    test::PdfBuilder::OnePage("Alone").write(path("first.pdf"), "<< /Size 7 /Root 1 0 R /Info 2 0 R >>");
    ASSERT_TRUE(merge(path("first.pdf"), "", path("out.pdf")).written);
    EXPECT_EQ(test::MergeOracle(path("first.pdf"), "", path("out.pdf")), "");
    EXPECT_NE(test::ReadFile(path("out.pdf")).find("/Size 8\r/Root 1 0 R\r/Info 7 0 R"), std::string::npos);
}

}  // namespace
}  // namespace quirebind::merge
