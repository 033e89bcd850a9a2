#include <gtest/gtest.h>

#include <string>

#include "quirebind/reading/reading_passes.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

using testing::BuildPdf;
using testing::BuiltPdf;
using testing::ParsedInputs;
using testing::PdfRecipe;
using testing::TempFile;

const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* const kPage = "<< /Type /Page /Parent 2 0 R >>";

PdfRecipe sixObjects() {
    PdfRecipe recipe;
    recipe.bodies = {kCatalog, kPages, kPage, "(four)", "<< /Producer (test) >>"};
    recipe.trailerEntries = "/Root 1 0 R /Info 5 0 R";
    return recipe;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(StructurePass, OneSection) {
    TempFile f(BuildPdf(sixObjects()).bytes);
    ParsedInputs in(f.path());
    ASSERT_TRUE(in.ok) << in.reasons(1);
    EXPECT_EQ(in.tables.lSize[1], 6);
    EXPECT_EQ(in.tables.lRootObj[1], 1);
    EXPECT_EQ(in.tables.lInfoObj[1], 5);
    EXPECT_EQ(in.tables.lNumSections[1], 1);
    EXPECT_EQ(in.tables.lXrefPos[1], -1);
    EXPECT_EQ(in.tables.section(1, 0).lSize, 6);
    EXPECT_EQ(in.tables.section(1, 0).lRoot, 1);
    EXPECT_EQ(in.status.doing(0), "Parsing file #1: " + f.path() +
                                      "\r\nPass #1 (getting general document structure):    \r\n+0-5   -> OK"
                                      "\r\nPass #2 (getting description of the objects):\r\n+5(5)   -> OK");
    // The trailer lines: everything between the entries and "startxref", without "trailer".
    ASSERT_EQ(in.tables.lNumTrailerLines, 1);
    EXPECT_EQ(in.tables.sTrailerLines[0], "<< /Size 6 /Root 1 0 R /Info 5 0 R >>");
    EXPECT_EQ(in.tables.objects[0].lKind, ObjectKind::None);
    EXPECT_EQ(in.tables.objects[0].sXrefType, "f");
    EXPECT_EQ(in.tables.objects[0].lGen, 65535);
}

TEST(StructurePass, IncrementalUpdate) {
    const BuiltPdf base = BuildPdf(sixObjects());
    const BuiltPdf updated =
        testing::AppendUpdate(base, {{4, "(four, revised)"}}, "/Size 6 /Root 1 0 R /Info 5 0 R");
    TempFile f(updated.bytes);
    ParsedInputs in(f.path());
    ASSERT_TRUE(in.ok) << in.reasons(1);
    EXPECT_EQ(in.tables.lNumSections[1], 2);
    EXPECT_EQ(in.tables.section(1, 0).lPrev, base.xrefOffset);
    // The newest section's entry wins.
    EXPECT_EQ(in.tables.objects[4].lOffset, updated.offsets[4]);
    EXPECT_NE(updated.offsets[4], base.offsets[4]);
    const ObjectRecord& four = in.tables.objects[4];
    EXPECT_EQ(in.tables.sObjLines[static_cast<size_t>(four.lLastLine)], "(four, revised)");
    EXPECT_TRUE(endsWith(in.status.doing(0), "+0-4+0-5   -> OK\r\nPass #2 (getting description of the objects):\r\n+5(5)   -> OK"));
    EXPECT_EQ(in.tables.lNumTrailerLines, 2);
}

TEST(StructurePass, OlderTrailerWithLargerSizeFails) {
    PdfRecipe recipe = sixObjects();
    recipe.bodies.push_back("(six)");  // the older section lists 7 objects
    const BuiltPdf base = BuildPdf(recipe);
    const BuiltPdf updated = testing::AppendUpdate(base, {{4, "(new)"}}, "/Size 6 /Root 1 0 R");
    TempFile f(updated.bytes);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_TRUE(endsWith(in.status.doing(0), "   -> FAILED or cancelled"));
    EXPECT_NE(in.reasons(1).find("/Size 7, more than the newest trailer's 6"), std::string::npos) << in.reasons(1);
}

// Replaces the first occurrence of `from` in the document.
std::string edited(std::string bytes, const std::string& from, const std::string& to) {
    const size_t p = bytes.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) {
        bytes.replace(p, from.size(), to);
    }
    return bytes;
}

TEST(StructurePass, Refusals) {
    const BuiltPdf good = BuildPdf(sixObjects());
    const std::string entry1 = testing::XrefEntry(good.offsets[1], 0, 'n');
    PdfRecipe noSize = sixObjects();
    noSize.sizeEntry = false;
    PdfRecipe bigSize = sixObjects();
    bigSize.sizeEntry = false;
    bigSize.trailerEntries = "/Size 350001 /Root 1 0 R";
    PdfRecipe encryptedRef = sixObjects();
    encryptedRef.trailerEntries = "/Root 1 0 R /Encrypt 4 0 R";
    PdfRecipe encryptedDirect = sixObjects();
    encryptedDirect.trailerEntries = "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 >>";
    const std::string entry1Offset = entry1.substr(0, 10);

    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"newest trailer without /Size", BuildPdf(noSize).bytes, "has no /Size"},
        {"subsection over the limit", edited(good.bytes, "xref\n0 6\n", "xref\n0 350001\n"),
         "exceeds 350000 objects"},
        {"9-digit offset", edited(good.bytes, entry1, entry1.substr(1, 9) + " 00000 n  \n"), "10-digit offset"},
        {"4-digit generation", edited(good.bytes, entry1, entry1Offset + " 0000 nn  \n"), "5-digit generation"},
        {"17-character entry", edited(good.bytes, entry1, entry1Offset + " 00000 \n\n\n"), "shorter than 18"},
        {"no type letter", edited(good.bytes, entry1, entry1Offset + " 00000    \n"), "has no generation and type"},
        {"trailer dictionary on the keyword line",
         edited(good.bytes, "trailer\n<< /Size 6", "trailer << /Size 6"), "has no line of its own"},
        {"two subsections",
         edited(good.bytes, "trailer\n", "1 1\n" + entry1 + "trailer\n"), "has several subsections"},
        {"cross-reference stream section", edited(good.bytes, "xref\n0 6\n", "xref\n<< /Type /XRef >>\n"),
         "not a cross-reference subsection header"},
        {"newest trailer names /Encrypt by reference", BuildPdf(encryptedRef).bytes, "encrypted document"},
        {"newest trailer names /Encrypt directly", BuildPdf(encryptedDirect).bytes, "encrypted document"},
        {"trailer /Size beyond any subsection", BuildPdf(bigSize).bytes, "/Size 350001 exceeds"},
        {"no startxref line after the trailer", edited(good.bytes, "\nstartxref", "\n startxref"),
         "no \"startxref\" line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f(c.bytes);
        ParsedInputs in(f.path());
        EXPECT_FALSE(in.ok);
        const std::string& label = in.status.doing(0);
        EXPECT_TRUE(endsWith(label, "   -> FAILED or cancelled")) << label;
        EXPECT_EQ(label.find("Pass #2"), std::string::npos);
        EXPECT_NE(in.reasons(1).find(c.reason), std::string::npos) << in.reasons(1);
    }
}

TEST(StructurePass, EntryLineEnds) {
    // 20-byte entries ending in blank CR, blank LF or CR LF are all read.
    for (const std::string end : {" \r", " \n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(end));
        PdfRecipe recipe = sixObjects();
        recipe.entryEnd = end;
        TempFile f(BuildPdf(recipe).bytes);
        ParsedInputs in(f.path());
        EXPECT_TRUE(in.ok) << in.reasons(1);
        EXPECT_EQ(in.tables.objects[3].lOffset, BuildPdf(recipe).offsets[3]);
    }
}

TEST(StructurePass, EntryShapes) {
    // The usual 20-byte shape and the looser ones the reader has always taken (more
    // spaces, more after the type letter), and an offset beyond the largest number.
    const BuiltPdf good = BuildPdf(sixObjects());
    const std::string entry3 = testing::XrefEntry(good.offsets[3], 0, 'n');
    const std::string offset3 = entry3.substr(0, 10);
    struct Case {
        const char* name;
        std::string line;
        bool ok;
        Long gen;
        const char* type;
    } cases[] = {
        {"usual", offset3 + " 00000 n\r\n", true, 0, "n"},
        {"two spaces before the generation", offset3 + "  00000 n\n", true, 0, "n"},
        {"two spaces before the type", offset3 + " 00000  n\n", true, 0, "n"},
        {"more after the type letter", offset3 + " 00000 nx\n", true, 0, "n"},
        {"spaces after the type letter", offset3 + " 00000 n    \n", true, 0, "n"},
        {"offset beyond the largest number", "2147483647 00000 n \n", false, 0, ""},
        {"a letter among the offset digits", offset3.substr(0, 5) + "x" + offset3.substr(6) + " 00000 n \n", false, 0, ""},
        {"a colon among the offset digits", offset3.substr(0, 2) + ":" + offset3.substr(3) + " 00000 n \n", false, 0, ""},
        {"a slash as the offset's last digit", offset3.substr(0, 9) + "/ 00000 n \n", false, 0, ""},
        {"a letter among the generation digits", offset3 + " 00x00 n \n", false, 0, ""},
        // Line ends around a 20-byte entry: the entries after it must be found too.
        {"space and LF", offset3 + " 00000 n \n", true, 0, "n"},
        {"space and CR", offset3 + " 00000 n \r", true, 0, "n"},
        {"space, CR and LF", offset3 + " 00000 n \r\n", true, 0, "n"},
        {"LF alone", offset3 + " 00000 n\n", true, 0, "n"},
        {"blank lines after", offset3 + " 00000 n\r\n\r\n\n", true, 0, "n"},
        {"line end inside", offset3 + " 00000\nn\r\n", false, 0, ""},
    };
    for (const bool withImages : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withImages ? " (from the image)" : " (from the file)"));
            TempFile f(edited(good.bytes, entry3, c.line));
            ParsedInputs in(f.path(), "", withImages);
            ASSERT_EQ(in.ok, c.ok) << in.reasons(1);
            if (c.ok) {
                EXPECT_EQ(in.tables.objects[3].lOffset, good.offsets[3]);
                EXPECT_EQ(in.tables.objects[3].lGen, c.gen);
                EXPECT_EQ(in.tables.objects[3].sXrefType, c.type);
                // The entries after it are read from where it ends.
                EXPECT_EQ(in.tables.objects[4].lOffset, good.offsets[4]);
                EXPECT_EQ(in.tables.objects[5].lOffset, good.offsets[5]);
            }
        }
    }
}

TEST(StructurePass, SubsectionAtTheLimitIsReadUpToItsEntries) {
    const BuiltPdf good = BuildPdf(sixObjects());
    TempFile f(edited(good.bytes, "xref\n0 6\n", "xref\n0 350000\n"));
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    // Not refused for its size: the records exist; the seventh entry line is the trailer.
    EXPECT_EQ(in.reasons(1).find("exceeds"), std::string::npos) << in.reasons(1);
    EXPECT_NE(in.reasons(1).find("cross-reference entry of object 6"), std::string::npos) << in.reasons(1);
    EXPECT_EQ(in.tables.objects.size(), 350000u);
}

TEST(StructurePass, PrevChainThatLoopsEnds) {
    const BuiltPdf base = BuildPdf(sixObjects());
    // The section's /Prev names its own "xref" keyword.
    const std::string selfLoop = edited(base.bytes, "/Info 5 0 R >>", "/Info 5 0 R /Prev " +
                                        std::to_string(base.xrefOffset) + " >>");
    TempFile f(selfLoop);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.reasons(1).find("returns to the cross-reference section at offset"), std::string::npos)
        << in.reasons(1);
}

TEST(StructurePass, CancelDuringALargeTable) {
    PdfRecipe recipe;
    recipe.bodies.assign(20000, "(x)");
    recipe.bodies[0] = kCatalog;
    TempFile f(BuildPdf(recipe).bytes);
    MergeStatus* statusPtr = nullptr;
    testing::CancellingPort port(statusPtr, 30000);
    MergeStatus status(port);
    statusPtr = &status;
    DocumentTables tables;
    FileNumber fd = OpenForRawReading(f.path());
    tables.iFileNum[1] = fd;
    tables.boPdfOk[1] = CheckPdfFile(tables, fd, 1) > 0;
    status.sPdfM[1] = f.path();
    EXPECT_FALSE(ParseInputs(tables, status));
    CloseFileNumber(fd);
    EXPECT_TRUE(endsWith(status.doing(0), "   -> FAILED or cancelled")) << status.doing(0);
    EXPECT_EQ(status.doing(0).find("Pass #2"), std::string::npos);
    EXPECT_NE(status.refusalText(1).find("cancelled"), std::string::npos);
}

TEST(StructurePass, TrailerSizeAboveTheListedObjectsFailsTheObjectPass) {
    PdfRecipe recipe = sixObjects();
    recipe.sizeEntry = false;
    recipe.trailerEntries = "/Size 9 /Root 1 0 R";
    TempFile f(BuildPdf(recipe).bytes);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(in.tables.lSize[1], 9);
    EXPECT_EQ(in.tables.objects.size(), 9u);
    EXPECT_EQ(in.tables.objects[7].lKind, ObjectKind::None);
    EXPECT_TRUE(endsWith(in.status.doing(0), "   -> OK\r\nPass #2 (getting description of the objects):\r\n+0(0)"
                                             "   -> FAILED or cancelled"))
        << in.status.doing(0);
    EXPECT_NE(in.reasons(1).find("object 6 is not listed"), std::string::npos) << in.reasons(1);
}

}  // namespace
}  // namespace quirebind::reading
