#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quirebind/reading/token_scanning.h"

namespace quirebind::reading {
namespace {

TEST(TokenScanning, LookUpForSeparatorStepsOverGroups) {
    struct Case {
        const char* name;
        std::string text;
        Long start;
        Long expected;
    } cases[] = {
        {"slash inside an array", "/Kids [1 0 R /X] /Count 2", 2, 18},
        {"slash inside a string", "/T (a/b) /U 1", 2, 10},
        {"escaped parenthesis does not close", "/T (a\\)/b) /U", 2, 12},
        {"nested dictionary is one group", "/R <</F1 5 0 R>> /P 1", 2, 18},
        {"hex string", "/ID <ab/cd> /X", 2, 13},
        {"stray closing angle is a separator", "/A 1 > /B", 2, 6},
        {"no separator", "/A 1", 2, 0},
        {"group never closed", "/A (abc /B 1", 2, 0},
        {"opening delimiter at the very end", "/A [", 2, 0},
        {"start beyond the text", "/A", 3, 0},
        {"start below 1", "/A", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfLookUpForSeparator(c.text, "/>", c.start), c.expected);
    }
    EXPECT_EQ(PdfLookUpForSeparator("/A", "", 1), 0);
    // An escaped opening delimiter is an ordinary character: here it is the separator.
    EXPECT_EQ(PdfLookUpForSeparator("a\\(b", "(", 1), 3);
}

TEST(TokenScanning, FindCloseBalancesOnlyItsOwnKind) {
    EXPECT_EQ(FindCloseParen("(a(b)c)", 2), 7);
    EXPECT_EQ(FindCloseParen("(a\\)b)", 2), 6);
    EXPECT_EQ(FindCloseParen("(a(b)", 2), 0);
    EXPECT_EQ(FindCloseBracket("[[1] 2]", 2), 7);
    EXPECT_EQ(FindCloseAngle("<<a>>", 2), 5);
    // Invalid start: one past the end.
    EXPECT_EQ(FindCloseParen("(ab)", 1), 5);
    EXPECT_EQ(FindCloseParen("(ab)", 6), 5);
    EXPECT_EQ(FindCloseParen("", 2), 1);
}

TEST(TokenScanning, ScanObjectRef) {
    const std::vector<std::string> r{"R"};
    const std::vector<std::string> objR{"obj", "R"};
    struct Case {
        const char* name;
        std::string text;
        Long start;
        const std::vector<std::string>* keywords;
        Long returned;
        Long objNum;
        Long gen;
        Long kwIndex;
        Long numPos;
    } cases[] = {
        {"name is not a number", "/Parent 3 0 R", 1, &r, 8, -1, -1, -1, 2},
        {"reference at the end", "/Parent 3 0 R", 8, &r, 0, 3, 0, 0, 9},
        {"word before the array", "/Kids [3 0 R 4 0 R]", 1, &r, 6, -1, -1, -1, 2},
        {"first kid", "/Kids [3 0 R 4 0 R]", 6, &r, 13, 3, 0, 0, 8},
        {"second kid", "/Kids [3 0 R 4 0 R]", 13, &r, 19, 4, 0, 0, 14},
        {"kid right after the bracket", "/Kids[3 0 R]", 6, &r, 12, 3, 0, 0, 7},
        {"object header", "12 0 obj\r", 1, &objR, 9, 12, 0, 0, 1},
        {"reference with the second keyword", "12 0 R", 1, &objR, 0, 12, 0, 1, 1},
        {"wrong keyword goes back to the generation", "5 0 12 0 R", 1, &r, 3, -1, -1, -1, 1},
        {"then from the generation word", "5 0 12 0 R", 3, &r, 5, -1, -1, -1, 3},
        {"then the real reference", "5 0 12 0 R", 5, &r, 0, 12, 0, 0, 5},
        {"generation glued to a delimiter", "3 0/R", 1, &r, 0, -1, -1, -1, 1},
        {"nothing after the number", "3 ", 1, &r, 0, -1, -1, -1, 1},
        {"start beyond the text", "3 0 R", 6, &r, 0, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRefScan scan;
        EXPECT_EQ(ScanObjectRef(c.text, c.start, *c.keywords, scan), c.returned);
        EXPECT_EQ(scan.objNum, c.objNum);
        EXPECT_EQ(scan.gen, c.gen);
        EXPECT_EQ(scan.kwIndex, c.kwIndex);
        EXPECT_EQ(scan.numPos, c.numPos);
    }
}

TEST(TokenScanning, ScanObjectRefWithoutKeywordsReadsTwoNumbers) {
    ObjectRefScan scan;
    EXPECT_EQ(ScanObjectRef("7 3 x", 1, std::vector<std::string>{}, scan), 4);
    EXPECT_EQ(scan.objNum, 7);
    EXPECT_EQ(scan.gen, 3);
    EXPECT_EQ(scan.kwIndex, 0);
    EXPECT_EQ(scan.numLen, 1);
    // An empty keyword switches keywords off as well; the generation may end the text.
    EXPECT_EQ(ScanObjectRef("10 2", 1, std::vector<std::string>{"R", ""}, scan), 0);
    EXPECT_EQ(scan.objNum, 10);
    EXPECT_EQ(scan.gen, 2);
    EXPECT_EQ(scan.numLen, 2);
}

TEST(TokenScanning, ScanObjectRefLeavesOutputsAloneForAnInvalidStart) {
    ObjectRefScan scan;
    scan.objNum = 42;
    scan.numPos = 9;
    EXPECT_EQ(ScanObjectRef("1 0 R", 0, std::vector<std::string>{"R"}, scan), 0);
    EXPECT_EQ(scan.objNum, 42);
    EXPECT_EQ(scan.numPos, 9);
}

}  // namespace
}  // namespace quirebind::reading
