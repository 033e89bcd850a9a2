#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "quirebind/reading/pdf_detection.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

using testing::TempFile;

// The start of a file whose "xref" keyword stands at `xrefAt`, followed by `afterXref`
// and the tail.
std::string fileWithXrefAt(long xrefAt, const std::string& afterXref, const std::string& tail) {
    std::string bytes = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n";
    bytes.resize(static_cast<size_t>(xrefAt), ' ');
    bytes += afterXref;
    bytes += "0 1\r\n0000000000 65535 f\r\ntrailer\r\n<< /Size 1 >>\r\n";
    bytes += tail;
    return bytes;
}

std::string tailFor(long xrefAt) { return "startxref\r\n" + std::to_string(xrefAt) + "\r\n%%EOF\r\n"; }

struct Detection {
    Long result;
    std::string header1;
    std::string header2;
    Long xrefPos;
    std::string reasons;
};

Detection detect(const std::string& bytes) {
    TempFile f(bytes);
    HeadlessPort port;
    MergeStatus status(port);
    DocumentTables tables;
    tables.sHeader1[2] = "old1";
    tables.sHeader2[2] = "old2";
    tables.lXrefPos[2] = 99;
    RawInputFile file(f.path());
    const Long r = CheckPdfFile(tables, file.fileNum(), 2, &status);
    return {r, tables.sHeader1[2], tables.sHeader2[2], tables.lXrefPos[2], status.refusalText(2)};
}

TEST(PdfDetection, HeaderAndCommentLines) {
    const std::string tail = "trailer\r\n<< >>\r\n" + tailFor(1234);
    struct Case {
        const char* name;
        std::string start;
        bool accepted;
        std::string reason;  // part of the reason text when refused
        std::string header1;
    } cases[] = {
        {"usual header", "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n", true, "", "%PDF-1.4\r"},
        {"header of 6 characters", "%PDF-1\r\n%\xE2\xE3\xCF\xD3\r\n", false, "shorter than 8", "old1"},
        {"header longer than 16 bytes", "%PDF-1.4 and more\r\n%abcd\r\n", false, "longer than 16 bytes", "old1"},
        {"not a PDF header", "%!PS-Adobe-3.0\r\n%abcd\r\n", false, "does not begin with \"%PDF-\"", "old1"},
        {"object right after the header", "%PDF-1.4\r\n1 0 obj\r\n", false, "not a comment line", "%PDF-1.4\r"},
        {"comment of 4 characters", "%PDF-1.4\r\n%abc\r\n", false, "not a comment line", "%PDF-1.4\r"},
        {"comment of 5 high bytes", "%PDF-1.4\n%\x80\x81\x82\x83\n", true, "", "%PDF-1.4\r"},
        // The second line is looked for right after the first line's length from the
        // start of the file, so leading line ends land it inside the header line.
        {"line ends before the header", "\r\n%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n", false, "not a comment line",
         "%PDF-1.4\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.start;
        bytes.resize(1234, ' ');
        bytes += "xref\r\n" + tail;
        const Detection d = detect(bytes);
        EXPECT_EQ(d.result > 0, c.accepted) << d.reasons;
        EXPECT_EQ(d.header1, c.header1);
        if (!c.accepted) {
            EXPECT_EQ(d.result, -1);
            EXPECT_NE(d.reasons.find(c.reason), std::string::npos) << d.reasons;
            EXPECT_EQ(d.xrefPos, -1);
        }
    }
}

TEST(PdfDetection, TailAndXrefKeyword) {
    struct Case {
        const char* name;
        std::string bytes;
        Long result;
        std::string reason;
    } cases[] = {
        {"xref CR LF", fileWithXrefAt(1234, "xref\r\n", tailFor(1234)), 1240, ""},
        {"xref LF", fileWithXrefAt(1234, "xref\n", tailFor(1234)), 1239, ""},
        {"xref blank", fileWithXrefAt(1234, "xref 0 1\r\n", tailFor(1234)), 1238, ""},
        {"cross-reference stream",
         fileWithXrefAt(1234, "5 0 obj\r\n<< /Type /XRef >>\r\n", tailFor(1234)),
         -1,
         "no \"xref\" at the startxref offset 1234 (cross-reference streams are not supported)"},
        {"offset that points into other text", fileWithXrefAt(1234, "endobj\r\n", tailFor(1234)), -1,
         "no \"xref\" at the startxref offset 1234 (nothing there starts a cross-reference section: the offset is "
         "wrong, the file is damaged or was changed)"},
        {"bytes after %%EOF within the last 40", fileWithXrefAt(500, "xref\r\n", tailFor(500) + "\0\0\0\0\0"), 506,
         ""},
        {"30 bytes after %%EOF", fileWithXrefAt(500, "xref\r\n", tailFor(500) + std::string(30, ' ')), -1,
         "no \"startxref\" within the last 40 bytes"},
        {"no %%EOF", fileWithXrefAt(500, "xref\r\n", "startxref\r\n500\r\n"), -1, "no \"%%EOF\""},
        {"%%EOF before startxref", fileWithXrefAt(500, "xref\r\n", "%%EOF\r\nstartxref\r\n500\r\n"), -1,
         "no offset between"},
        {"offset not a number", fileWithXrefAt(500, "xref\r\n", "startxref\r\n5x0\r\n%%EOF\r\n"), -1,
         "no offset between"},
        {"offset beyond the file", fileWithXrefAt(500, "xref\r\n", tailFor(999999)), -1,
         "no \"xref\" at the startxref offset 999999"},
        {"shorter than 40 bytes", "%PDF-1.4\n%abcd\nstartxref\n0\n%%EOF\n", -1, "shorter than 40 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Detection d = detect(c.bytes);
        EXPECT_EQ(d.result, c.result) << d.reasons;
        if (c.result > 0) {
            EXPECT_EQ(d.xrefPos, c.result);
            EXPECT_EQ(d.header1, "%PDF-1.4\r");
            EXPECT_EQ(d.header2, "%\xE2\xE3\xCF\xD3\r\n");
        } else {
            // A refusal from the tail on forgets the header lines as well.
            EXPECT_EQ(d.header1, "");
            EXPECT_EQ(d.header2, "");
            EXPECT_EQ(d.xrefPos, -1);
            EXPECT_NE(d.reasons.find(c.reason), std::string::npos) << d.reasons;
        }
    }
}

TEST(PdfDetection, SlotsOtherThanTheInputsRecordNothing) {
    TempFile f(fileWithXrefAt(600, "xref\r\n", tailFor(600)));
    RawInputFile file(f.path());
    DocumentTables tables;
    EXPECT_EQ(CheckPdfFile(tables, file.fileNum(), -1), 606);
    EXPECT_EQ(CheckPdfFile(tables, file.fileNum(), 3), 606);
    EXPECT_EQ(CheckPdfFile(file.fileNum()), 606);
    for (int slot = 1; slot <= 2; ++slot) {
        EXPECT_EQ(tables.sHeader1[static_cast<size_t>(slot)], "");
        EXPECT_EQ(tables.lXrefPos[static_cast<size_t>(slot)], -1);
    }
    EXPECT_EQ(tables.sHeader1[3], "\r");  // as the reset left it
    EXPECT_EQ(tables.lXrefPos[3], -1);
}

TEST(PdfDetection, IsThisDocumentApdf) {
    TempFile good(fileWithXrefAt(600, "xref\r\n", tailFor(600)));
    TempFile bad(fileWithXrefAt(600, "1 0 obj\r\n", tailFor(600)));
    EXPECT_TRUE(IsThisDocumentApdf(good.path()));
    EXPECT_FALSE(IsThisDocumentApdf(bad.path()));
    EXPECT_FALSE(IsThisDocumentApdf(""));
    EXPECT_FALSE(IsThisDocumentApdf("/nonexistent/folder/x.pdf"));

    HeadlessPort port;
    MergeStatus status(port);
    EXPECT_FALSE(IsThisDocumentApdf("/nonexistent/folder/x.pdf", &status));
    EXPECT_FALSE(IsThisDocumentApdf(bad.path(), &status));
    ASSERT_EQ(status.refusals().size(), 2u);
    EXPECT_EQ(status.refusals()[0].routine, "IsThisDocumentApdf");
    EXPECT_NE(status.refusals()[0].text.find("could not be opened"), std::string::npos);
    EXPECT_EQ(status.refusals()[1].text,
              "no \"xref\" at the startxref offset 600 (cross-reference streams are not supported)");
}

TEST(PdfDetection, UnreadableFileIsRefused) {
    TempFile f(fileWithXrefAt(600, "xref\r\n", tailFor(600)));
    ::chmod(f.path().c_str(), 0);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files without permission";
    }
    EXPECT_FALSE(IsThisDocumentApdf(f.path()));
}

}  // namespace
}  // namespace quirebind::reading
