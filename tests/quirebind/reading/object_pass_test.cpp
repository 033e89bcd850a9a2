#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/reading_passes.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

using testing::BuildPdf;
using testing::BuiltPdf;
using testing::ParsedInputs;
using testing::PdfRecipe;
using testing::TempFile;

// A document whose objects are given as whole texts (header to end); object 1 is a
// catalog and 2 a page tree so that it looks like a real document.
PdfRecipe rawDocument(std::vector<std::string> more) {
    PdfRecipe recipe;
    recipe.rawObjects = true;
    recipe.bodies = {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                   "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"};
    for (std::string& m : more) {
        recipe.bodies.push_back(std::move(m));
    }
    return recipe;
}

const std::string& lineOf(const DocumentTables& t, Long index) { return t.sObjLines[static_cast<size_t>(index)]; }

TEST(ObjectPass, PlainStreamAndIntegerObjects) {
    const std::string data44(44, 'D');
    const BuiltPdf pdf = BuildPdf(rawDocument({
        "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n",
        "4 0 obj<</Length 44>>stream\r\n" + data44 + "\r\nendstream\nendobj\n",
        "5 0 obj<</Length 6 0 R>>\nstream\n" + data44 + "\nendstream\nendobj\n",
        "6 0 obj\n44\nendobj\n",
        "7 0 obj [1 2 3] endobj\n",
        "8 0 obj\n(a string)\nendobj\n",
    }));
    TempFile f(pdf.bytes);
    ParsedInputs in(f.path());
    ASSERT_TRUE(in.ok) << in.reasons(1);
    DocumentTables& t = in.tables;

    const ObjectRecord& page = t.objects[3];
    EXPECT_EQ(page.lKind, ObjectKind::Plain);
    EXPECT_EQ(lineOf(t, page.lFirstLine), "3 0 obj\r");
    EXPECT_EQ(page.lLastLine, page.lFirstLine + 1);
    EXPECT_EQ(lineOf(t, page.lLastLine), "<< /Type /Page /Parent 2 0 R >>\r");
    // A plain object's dictionary is parsed when it is first asked for, once.
    EXPECT_TRUE(page.boDictPending);
    const Long entriesBefore = t.lNumDictEntries;
    const Long first = ObjectDictionary(t, in.status, 3);
    ASSERT_GE(first, 0);
    EXPECT_FALSE(page.boDictPending);
    EXPECT_EQ(page.lFirstEntry, first);
    // The reader's usual split: every top-level slash starts an entry.
    std::vector<std::string> chain;
    for (Long e = first; e >= 0; e = t.dictEntries[static_cast<size_t>(e)].lNext) {
        chain.push_back(t.dictEntries[static_cast<size_t>(e)].sKey + "=" + TrimBlanks(t.dictEntries[static_cast<size_t>(e)].sValue));
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"/Type=", "/Page=", "/Parent=2 0 R"}));
    const Long entriesAfter = t.lNumDictEntries;
    EXPECT_EQ(entriesAfter, entriesBefore + 3);
    EXPECT_EQ(ObjectDictionary(t, in.status, 3), first);
    EXPECT_EQ(t.lNumDictEntries, entriesAfter);
    // A stream's dictionary is parsed by the pass itself (its /Length is needed there).
    EXPECT_FALSE(t.objects[4].boDictPending);
    ASSERT_GE(t.objects[4].lFirstEntry, 0);
    EXPECT_EQ(ObjectDictionary(t, in.status, 4), t.objects[4].lFirstEntry);
    EXPECT_EQ(t.dictEntries[static_cast<size_t>(t.objects[4].lFirstEntry)].sKey, "/Length");

    const ObjectRecord& direct = t.objects[4];
    EXPECT_EQ(direct.lKind, ObjectKind::Stream);
    EXPECT_EQ(direct.lStreamLength, 44);
    EXPECT_EQ(direct.lLengthObj, -1);
    const long streamKeyword = pdf.offsets[4] + static_cast<long>(std::string("4 0 obj<</Length 44>>").size());
    EXPECT_EQ(direct.lStreamStart, streamKeyword + 8);
    EXPECT_EQ(lineOf(t, direct.lLastLine), "<</Length 44>>\n");
    EXPECT_EQ(pdf.bytes.substr(static_cast<size_t>(direct.lStreamStart), 44), data44);

    const ObjectRecord& indirect = t.objects[5];
    EXPECT_EQ(indirect.lKind, ObjectKind::Stream);
    EXPECT_EQ(indirect.lStreamLength, -1);
    EXPECT_EQ(indirect.lLengthObj, 6);
    EXPECT_EQ(indirect.lLengthGen, 0);
    EXPECT_EQ(pdf.bytes.substr(static_cast<size_t>(indirect.lStreamStart), 44), data44);
    ASSERT_EQ(t.lNumMissingLengths, 1);
    const MissingLength& m = t.missingLengths[0];
    EXPECT_EQ(m.lStreamIndex, 5);
    EXPECT_EQ(m.lStreamObjNum, 5);
    EXPECT_EQ(m.lLengthIndex, 6);
    EXPECT_EQ(m.lLengthObjNum, 6);
    EXPECT_EQ(m.lLengthGen, 0);
    EXPECT_EQ(m.iDoc, 1);

    EXPECT_EQ(t.objects[6].lKind, ObjectKind::BareInteger);
    EXPECT_EQ(t.objects[6].sValue, "44");
    EXPECT_EQ(lineOf(t, t.objects[6].lLastLine), "44\r");

    EXPECT_EQ(t.objects[7].lKind, ObjectKind::Plain);
    EXPECT_EQ(lineOf(t, t.objects[7].lLastLine), "[1 2 3]");
    EXPECT_EQ(t.objects[7].lFirstEntry, -1);
    EXPECT_FALSE(t.objects[7].boDictPending);
    EXPECT_EQ(ObjectDictionary(t, in.status, 7), -1);
    EXPECT_EQ(ObjectDictionary(t, in.status, 99), -1);
    EXPECT_EQ(lineOf(t, t.objects[8].lLastLine), "(a string)");
}

TEST(ObjectPass, Refusals) {
    struct Case {
        const char* name;
        std::string object3;
        std::string reason;
    } cases[] = {
        {"null body", "3 0 obj null endobj\n", "the body \"null\" is neither"},
        {"real number body", "3 0 obj\n1.5\nendobj\n", "the body \"1.5\" is neither"},
        {"control bytes are not passed on", "3 0 obj\n\x1b[2J\x9bq\nendobj\n", "the body \"?[2J?q\" is neither"},
        {"header with another generation", "3 1 obj\n<< >>\nendobj\n", "does not begin with \"3 0 obj\""},
        {"header with another number", "4 0 obj\n<< >>\nendobj\n", "does not begin with \"3 0 obj\""},
        {"stream keyword followed by CR alone", "3 0 obj<</Length 1>>stream\rX\rendstream\rendobj\n",
         "is not followed by LF or CR LF"},
        {"unreadable /Length", "3 0 obj<</Length abc>>\nstream\nX\nendstream\nendobj\n", "unreadable /Length"},
        {"/Length reference without generation", "3 0 obj<</Length 4 R>>\nstream\nX\nendstream\nendobj\n",
         "unreadable /Length reference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f(BuildPdf(rawDocument({c.object3})).bytes);
        ParsedInputs in(f.path());
        EXPECT_FALSE(in.ok);
        EXPECT_NE(in.status.doing(0).find("Pass #1 (getting general document structure):    \r\n+0-3   -> OK"),
                  std::string::npos);
        EXPECT_TRUE(in.status.doing(0).ends_with("   -> FAILED or cancelled")) << in.status.doing(0);
        EXPECT_NE(in.reasons(1).find(c.reason), std::string::npos) << in.reasons(1);
    }
}

TEST(ObjectPass, ObjectWithoutEndReadsToTheEndOfTheFileAndFails) {
    const BuiltPdf pdf = BuildPdf(rawDocument({"3 0 obj\n<< /A 1 >>\n"}));
    TempFile f(pdf.bytes);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.reasons(1).find("object 3 at offset " + std::to_string(pdf.offsets[3]) +
                                 ": no \"endobj\" or \"stream\""),
              std::string::npos)
        << in.reasons(1);
}

TEST(ObjectPass, OverlappingObjectsAreRefusedInsteadOfReadOverAndOver) {
    // Every object's text runs to the one "endobj" at the end, so each object would take
    // in all the objects after it: work and memory that grow with the square of the count.
    PdfRecipe recipe;
    recipe.rawObjects = true;
    for (int i = 1; i < 3000; ++i) {
        recipe.bodies.push_back(std::to_string(i) + " 0 obj\n");
    }
    recipe.bodies.push_back("3000 0 obj\nendobj\n");
    TempFile f(BuildPdf(recipe).bytes);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.reasons(1).find("the objects' texts overlap far beyond the file's length"), std::string::npos)
        << in.reasons(1);
}

TEST(ObjectPass, FreeEntryWithAnOrdinaryGenerationIsReadAsAnObject) {
    BuiltPdf pdf = BuildPdf(rawDocument({"3 0 obj\n(x)\nendobj\n"}));
    const std::string entry = testing::XrefEntry(pdf.offsets[3], 0, 'n');
    pdf.bytes.replace(pdf.bytes.find(entry), entry.size(), testing::XrefEntry(0, 1, 'f'));
    TempFile f(pdf.bytes);
    ParsedInputs in(f.path());
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.reasons(1).find("object 3 is a free entry (type f) with generation 1"), std::string::npos)
        << in.reasons(1);
}

TEST(ObjectPass, TwoInputs) {
    PdfRecipe first;
    first.bodies.assign(9, "(first)");
    first.bodies[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    PdfRecipe second;
    second.header = "%PDF-1.6";
    second.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R >>", "(second)"};
    TempFile a(BuildPdf(first).bytes, "a.pdf");
    TempFile b(BuildPdf(second).bytes, "b.pdf");
    ParsedInputs in(a.path(), b.path());
    ASSERT_TRUE(in.ok) << in.reasons(1) << in.reasons(2);
    const DocumentTables& t = in.tables;
    EXPECT_EQ(t.lSize1, 10);
    EXPECT_EQ(t.lSize2, 5);
    EXPECT_EQ(t.lTotalObjects, 15);
    EXPECT_EQ(t.objects.size(), 15u);
    EXPECT_EQ(t.GlobalIndexOf(3, 2), 13);
    EXPECT_EQ(t.ObjNumAt(13), 3);
    EXPECT_EQ(t.objects[13].bDoc, 2);
    EXPECT_EQ(lineOf(t, t.objects[13].lFirstLine), "3 0 obj\r");
    // The first input's free-list head is not copied; the second's becomes the filler.
    EXPECT_EQ(t.objects[0].lKind, ObjectKind::None);
    const ObjectRecord& filler = t.objects[10];
    EXPECT_EQ(filler.lKind, ObjectKind::Plain);
    EXPECT_EQ(filler.sValue, "19540716");
    EXPECT_EQ(lineOf(t, filler.lFirstLine), "0 0 obj\r");
    EXPECT_EQ(lineOf(t, filler.lLastLine), "19540716\r");
    // The newer version's header lines go to the output.
    EXPECT_EQ(t.sHeader1[3], "%PDF-1.6\r");
    EXPECT_EQ(in.status.doing(1), "Parsing file #2: " + b.path() +
                                      "\r\nPass #1 (getting general document structure):    \r\n+0-4   -> OK"
                                      "\r\nPass #2 (getting description of the objects):\r\n+4(14)   -> OK");
}

TEST(ObjectPass, SecondInputRefusedAtDetectionLeavesTheFirstAlone) {
    PdfRecipe first;
    first.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
    TempFile a(BuildPdf(first).bytes, "a.pdf");
    TempFile b("not a pdf at all, but long enough to have a tail of forty bytes", "b.pdf");
    ParsedInputs in(a.path(), b.path());
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.tables.lTotalObjects, 3);
    EXPECT_EQ(in.status.doing(1), "");
}

TEST(ObjectPass, LabelCountsEveryHundredObjects) {
    PdfRecipe recipe;
    recipe.bodies.assign(250, "(x)");
    TempFile f(BuildPdf(recipe).bytes);
    std::vector<std::string> labels;
    struct Recorder final : WindowPort {
        MergeStatus* status = nullptr;
        std::vector<std::string>* out = nullptr;
        void letPendingEventsRun() override {}
        void addLogLine(const std::string&) override {}
        void statusTextChanged(int labelIndex) override {
            if (status != nullptr && labelIndex == 0 && status->doing(0).find("Pass #2") != std::string::npos) {
                out->push_back(status->doing(0).substr(status->doing(0).rfind('+')));
            }
        }
    } port;
    MergeStatus status(port);
    port.status = &status;
    port.out = &labels;
    DocumentTables tables;
    tables.iFileNum[1] = OpenForRawReading(f.path());
    tables.boPdfOk[1] = CheckPdfFile(tables, tables.iFileNum[1], 1) > 0;
    EXPECT_TRUE(ParseInputs(tables, status));
    CloseFileNumber(tables.iFileNum[1]);
    const std::vector<std::string> expected{"+", "+0(0)", "+100(100)", "+200(200)", "+250(250)", "+250(250)   -> OK"};
    EXPECT_EQ(labels, expected);
}

}  // namespace
}  // namespace quirebind::reading
