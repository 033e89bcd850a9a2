#include <gtest/gtest.h>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {
namespace {

TEST(DocumentTables, ResetChoosesTheOutputHeaderLines) {
    struct Case {
        const char* name;
        bool ok1;
        bool ok2;
        std::string first;
        std::string second;
        std::string header1;
        std::string header2;
    } cases[] = {
        {"second input is newer", true, true, "%PDF-1.3", "%PDF-1.6", "%PDF-1.6\r", "%second\r\n"},
        {"equal versions take the first", true, true, "%PDF-1.4", "%PDF-1.4", "%PDF-1.4\r", "%first\r\n"},
        {"first input is newer", true, true, "%PDF-1.7", "%PDF-1.2", "%PDF-1.7\r", "%first\r\n"},
        {"only the first input", true, false, "%PDF-1.3", "%PDF-1.6", "%PDF-1.3\r", "%first\r\n"},
        {"no input", false, false, "%PDF-1.3", "%PDF-1.6", "\r", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentTables t;
        t.boPdfOk[1] = c.ok1;
        t.boPdfOk[2] = c.ok2;
        // Header lines as detection records them, plus stray blanks that the
        // normalisation must remove.
        t.sHeader1[1] = c.first + " \r";
        t.sHeader2[1] = "%first\r\n";
        t.sHeader1[2] = c.second + "\r";
        t.sHeader2[2] = "%second \r\n";
        t.ResetDocumentTables();
        EXPECT_EQ(t.sHeader1[3], c.header1);
        EXPECT_EQ(t.sHeader2[3], c.header2);
    }
}

TEST(DocumentTables, ResetEmptiesEveryTable) {
    DocumentTables t;
    t.lSize = {0, 5, 3, 0};
    ASSERT_TRUE(t.GrowObjectTable(2));
    t.AppendObjLine("x");
    t.AppendTrailerLine("y");
    t.NewDictEntry("/K");
    t.AppendMissingLength(MissingLength{});
    t.lNumSections[1] = 4;
    ASSERT_TRUE(t.GrowSectionList());
    t.lRootObj[1] = 7;
    t.iDictDepth = 3;

    t.ResetDocumentTables();
    EXPECT_EQ(t.objects.size(), 1u);
    EXPECT_EQ(t.objects[0].lObjNum, 0);
    EXPECT_EQ(t.objects[0].lKind, ObjectKind::None);
    EXPECT_EQ(t.sObjLines.size(), 1u);
    EXPECT_EQ(t.lNumObjLines, 0);
    EXPECT_EQ(t.lNumTrailerLines, 0);
    EXPECT_EQ(t.lNumDictEntries, 0);
    EXPECT_EQ(t.lNumMissingLengths, 0);
    EXPECT_EQ(t.lSize[1], 0);
    EXPECT_EQ(t.lRootObj[1], -1);
    EXPECT_EQ(t.lNumSections[1], 0);
    EXPECT_EQ(t.sections[1].size(), 1u);
    EXPECT_EQ(t.section(3, 0).lSize, -1);
    EXPECT_EQ(t.iDictDepth, 0);
}

TEST(DocumentTables, GrowthAndGlobalIndexes) {
    HeadlessPort port;
    MergeStatus status(port);
    DocumentTables t;
    t.lSize[1] = 10;
    ASSERT_TRUE(t.GrowObjectTable(1, &status));
    EXPECT_EQ(t.objects.size(), 10u);
    t.lSize[2] = 5;
    ASSERT_TRUE(t.GrowObjectTable(2, &status));
    EXPECT_EQ(t.objects.size(), 15u);
    EXPECT_EQ(t.GlobalIndexOf(3, 2), 13);
    EXPECT_EQ(t.GlobalIndexOf(3, 1), 3);
    EXPECT_EQ(t.GlobalIndexOf(3, 3), 18);
    EXPECT_EQ(t.GlobalIndexOf(3, 4), 0);
    // New records start with their global index as number and the growing slot.
    EXPECT_EQ(t.objects[13].lObjNum, 13);
    EXPECT_EQ(t.objects[13].bDoc, 2);
    EXPECT_EQ(t.objects[9].bDoc, 1);
    EXPECT_EQ(t.objects[13].lOffset, -1);
    EXPECT_EQ(t.ObjNumAt(14), 14);
    EXPECT_EQ(t.ObjNumAt(15), -1);
    // Already large enough: nothing changes.
    t.objects[14].lKind = ObjectKind::Listed;
    ASSERT_TRUE(t.GrowObjectTable(2, &status));
    EXPECT_EQ(t.objects[14].lKind, ObjectKind::Listed);
}

TEST(DocumentTables, SectionListKeepsEqualBoundsForAllSlots) {
    DocumentTables t;
    t.lNumSections[2] = 3;
    ASSERT_TRUE(t.GrowSectionList());
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(t.sections[static_cast<size_t>(slot)].size(), 4u);
        EXPECT_EQ(t.section(slot, 3).lRoot, -1);
        EXPECT_EQ(t.section(slot, 3).sId, "");
    }
}

TEST(DocumentTables, AppendsStoreAtTheCountInUse) {
    DocumentTables t;
    EXPECT_EQ(t.AppendObjLine("a"), 0);
    EXPECT_EQ(t.AppendObjLine("b"), 1);
    EXPECT_EQ(t.sObjLines.size(), 2u);
    EXPECT_EQ(t.sObjLines[1], "b");
    EXPECT_EQ(t.NewDictEntry("/A"), 0);
    EXPECT_EQ(t.dictEntries[0].sKey, "/A");
    EXPECT_EQ(t.dictEntries[0].lNext, -1);
    EXPECT_EQ(t.dictEntries[0].lNestedFirst, -1);
}

}  // namespace
}  // namespace quirebind::reading
