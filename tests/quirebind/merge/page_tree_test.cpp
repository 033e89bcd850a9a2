// Output pass #3 on tables as pass #2 leaves them: the joined page tree, the
// rebuilt catalog, /Parent in both old roots, the fixed information dictionary
// and the trailer text.
#include <gtest/gtest.h>

#include "quirebind/merge/page_tree.h"
#include "table_fill.h"

namespace quirebind::merge {
namespace {

using reading::ObjectKind;

const char* const kInfo =
    "<<\r/CreationDate (D:20080101010101)\r/ModDate (D:20080101010101)\r/Producer (Quirebind)\r>>\r";

class PageTreeTest : public ::testing::Test {
protected:
    reading::DocumentTables tables;
    reading::HeadlessPort port;
    reading::MergeStatus status{port};

    // First document: catalog 1, pages 2 (count from `count1`), a number 3 = 4, info 8.
    // Second document (lSize1 = 10): catalog 11, pages 12 with /Count 1, info 15.
    void twoDocuments(const std::string& catalog1, const std::string& pages1) {
        test::PrepareTables(tables, 10, 10);
        for (reading::Long i = 10; i < 20; ++i) {
            tables.objects[static_cast<size_t>(i)].lObjNum = i;  // as pass #2 leaves them
        }
        test::Describe(tables, 1, ObjectKind::Plain, catalog1);
        test::Describe(tables, 2, ObjectKind::Plain, pages1);
        test::Describe(tables, 3, ObjectKind::BareInteger, "4");
        test::Describe(tables, 8, ObjectKind::Plain, "<< /Title (One) /Author (A) >>");
        test::Describe(tables, 11, ObjectKind::Plain, "<< /Type /Catalog /Pages 12 0 R /PageMode /UseOutlines >>");
        test::Describe(tables, 12, ObjectKind::Plain, "<< /Type /Pages /Kids [13 0 R] /Count 1 >>");
        test::Describe(tables, 15, ObjectKind::Plain, "<< /Title (Two) >>");
        tables.lRootObj[1] = 1;
        tables.lInfoObj[1] = 8;
        tables.lRootObj[2] = 1;
        tables.lInfoObj[2] = 5;
    }

    std::string body(reading::Long index) const {
        return tables.sObjLines[static_cast<size_t>(tables.objects[static_cast<size_t>(index)].lLastLine)];
    }
};

TEST_F(PageTreeTest, JoinsTwoPageTreesUnderTheSecondCatalog) {
    twoDocuments("<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
                 "<< /Type /Pages /Kids [4 0 R 6 0 R 7 0 R 9 0 R] /Count 3 0 R >>");
    PageTreeJoiner joiner(tables, status);
    ASSERT_TRUE(joiner.PastePageCatalogs());

    EXPECT_EQ(body(11), "<<\r/Type /Pages /Kids [ 2 0 R 12 0 R ] /Count 5\r>>\r");
    EXPECT_EQ(tables.objects[11].lKind, ObjectKind::Plain);
    EXPECT_EQ(tables.objects[11].lFirstEntry, -1);
    EXPECT_EQ(body(1), "<<\r/Type /Catalog /Pages 11 0 R /Outlines 5 0 R\r>>");
    EXPECT_EQ(body(2), "<< /Type /Pages /Kids [4 0 R 6 0 R 7 0 R 9 0 R] /Count 3 0 R /Parent 11 0 R >>\r");
    EXPECT_EQ(body(12), "<< /Type /Pages /Kids [13 0 R] /Count 1 /Parent 11 0 R >>\r");
    EXPECT_EQ(body(8), kInfo);
    EXPECT_EQ(body(15), kInfo);
    EXPECT_EQ(tables.lInfoObj[2], 15);
    EXPECT_EQ(tables.lRootObj[3], 1);
    EXPECT_EQ(tables.lInfoObj[3], 8);
    EXPECT_EQ(joiner.outTrailer(), "trailer\r\n<< /Size 20\r/Root 1 0 R\r/Info 8 0 R\r>>\r\nstartxref\r\n");
    EXPECT_EQ(status.doing(2), "Pass #3 of building output file: paste catalogs of pages together   -> OK\r\n");
}

TEST_F(PageTreeTest, NestedDictionaryOfTheCatalogIsCopiedUnchanged) {
    twoDocuments("<< /Type /Catalog /MarkInfo << /Marked true >> /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    PageTreeJoiner joiner(tables, status);
    ASSERT_TRUE(joiner.PastePageCatalogs());
    EXPECT_EQ(body(1), "<<\r/Type /Catalog /MarkInfo << /Marked true >> /Pages 11 0 R \r>>");
    EXPECT_EQ(body(11), "<<\r/Type /Pages /Kids [ 2 0 R 12 0 R ] /Count 2\r>>\r");
}

TEST_F(PageTreeTest, SingleDocumentGetsTrailerAndInfoOnly) {
    test::PrepareTables(tables, 10, 0);
    test::Describe(tables, 1, ObjectKind::Plain, "<< /Type /Catalog /Pages 2 0 R >>");
    test::Describe(tables, 2, ObjectKind::Plain, "<< /Type /Pages /Kids [] /Count 0 >>");
    test::Describe(tables, 8, ObjectKind::Plain, "<< /Title (One) >>");
    tables.objects[1].lGen = 3;
    tables.lRootObj[1] = 1;
    tables.lInfoObj[1] = 8;
    PageTreeJoiner joiner(tables, status);
    ASSERT_TRUE(joiner.PastePageCatalogs());
    EXPECT_EQ(status.doing(2), "Pass #3 of building output file: paste catalogs of pages together -> OK \r\n");
    EXPECT_EQ(joiner.outTrailer(), "trailer\r\n<< /Size 10\r/Root 1 3 R\r/Info 8 0 R\r>>\r\nstartxref\r\n");
    EXPECT_EQ(body(8), kInfo);
    EXPECT_EQ(body(1), "<< /Type /Catalog /Pages 2 0 R >>\r");
    EXPECT_EQ(body(2), "<< /Type /Pages /Kids [] /Count 0 >>\r");
}

TEST_F(PageTreeTest, UnusableStructureFailsWithoutOutcomeText) {
    struct Row {
        const char* name;
        const char* catalog1;
        const char* pages1;
        reading::Long info1;
    };
    const Row rows[] = {
        {"no /Info in the first trailer", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 >>", -1},
        {"catalog without /Pages", "<< /Type /Catalog /Outlines 5 0 R >>", "<< /Type /Pages /Count 1 >>", 8},
        {"/Pages is not a reference", "<< /Type /Catalog /Pages [2 0] >>", "<< /Type /Pages /Count 1 >>", 8},
        {"page tree without /Count", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>", 8},
        {"/Count names a non-number", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 8 0 R >>", 8},
        {"/Count is negative", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count -1 >>", 8},
        {"catalog is not a dictionary", "[1 2 3]", "<< /Type /Pages /Count 1 >>", 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tables = reading::DocumentTables();
        status.clearRefusals();
        status.setDoing(2, "");
        twoDocuments(row.catalog1, row.pages1);
        tables.lInfoObj[1] = row.info1;
        PageTreeJoiner joiner(tables, status);
        EXPECT_FALSE(joiner.PastePageCatalogs());
        EXPECT_EQ(status.doing(2), "Pass #3 of building output file: paste catalogs of pages together");
        ASSERT_FALSE(status.refusals().empty());
        EXPECT_EQ(status.refusals().back().routine, "PastePageCatalogs");
    }
}

TEST_F(PageTreeTest, ResolvesIntegerValues) {
    twoDocuments("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 >>");
    PageTreeJoiner joiner(tables, status);
    struct Row {
        const char* name;
        const char* text;
        reading::Long expected;
    };
    const Row rows[] = {
        {"direct", " 12", 12},
        {"with line ends", "\r\n 7 \r\n", 7},
        {"reference to a number", " 3 0 R", 4},
        {"reference to a dictionary", " 8 0 R", -1},
        {"reference outside the table", " 99 0 R", -1},
        {"not a number", " /Name", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(joiner.ResolveIntegerValue(row.text), row.expected);
    }
}

}  // namespace
}  // namespace quirebind::merge
