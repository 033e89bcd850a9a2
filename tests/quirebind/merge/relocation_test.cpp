// Output passes #1 and #2: indirect stream lengths, renumbering of the second
// document, and their status texts.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/token_scanning.h"

#include "quirebind/merge/relocation.h"
#include "table_fill.h"

namespace quirebind::merge {
namespace {

using reading::ObjectKind;

TEST(RenumberReferencesInLineTest, RenumbersHeadersAndReferencesOnce) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        reading::Long shift;
        std::string line;
        std::string expected;
    };
    const Row rows[] = {
        {"object header", 12, "3 0 obj", "15 0 obj"},
        {"references in an array", 12, "<< /Kids [2 0 R 4 0 R] /Count 2 >>", "<< /Kids [14 0 R 16 0 R] /Count 2 >>"},
        {"a number gains a digit, the next reference is still found", 10, "<< /A 9 0 R /B 9 0 R >>",
         "<< /A 19 0 R /B 19 0 R >>"},
        {"a body that is just a reference", 10, "5 0 R", "15 0 R"},
        {"generation kept", 3, "<< /P 7 2 R >>", "<< /P 10 2 R >>"},
        {"a reference directly behind a delimiter", 10, "<</Kids[3 0 R]>>", "<</Kids[13 0 R]>>"},
        {"numbers that are not references", 10, "<< /Length 44 /MediaBox [0 0 612 792] >>",
         "<< /Length 44 /MediaBox [0 0 612 792] >>"},
        {"a failed triple is rescanned from its second number", 10, "[5 0 12 0 R]", "[5 0 22 0 R]"},
        {"a number, then a reference behind a delimiter in the next word", 9, "/Count 12\r/Kids[68 0 R 69 0 R]",
         "/Count 12\r/Kids[77 0 R 78 0 R]"},
        {"the same with spaces only", 9, "/Count 12 /Kids[68 0 R]", "/Count 12 /Kids[77 0 R]"},
        {"stream body with its LF", 10, "<< /Length 8 0 R >>\n", "<< /Length 18 0 R >>\n"},
        {"filler object body", 10, "19540716\r", "19540716\r"},
        // A reference may be split wherever PDF allows white space or a comment.
        {"CR LF between number and generation", 10, "[17 0 R 19\r\n0 R 21 0 R]", "[27 0 R 29\r\n0 R 31 0 R]"},
        {"LF before the keyword", 10, "<< /Parent 4 0\nR >>", "<< /Parent 14 0\nR >>"},
        {"CR alone, as the object pass joins lines", 10, "/Kids [3 0 R 7\r0 R]", "/Kids [13 0 R 17\r0 R]"},
        {"TAB, form feed and NUL", 10, "/A 1\t0\fR /B 2\0\0 0 R"s,
         "/A 11\t0\fR /B 12\0\0 0 R"s},
        {"comments between the words", 10, "/P 4 % page tree\r\n0 %gen\nR", "/P 14 % page tree\r\n0 %gen\nR"},
        {"a comment right behind the number", 10, "/P 4%x\n0 R", "/P 14%x\n0 R"},
        {"a header split across lines", 10, "3\n0\nobj", "13\n0\nobj"},
        {"a line break inside a word is no reference", 10, "/W [1 2\r\n3] /N 5 0 Rx", "/W [1 2\r\n3] /N 5 0 Rx"},
        // Header lines as the object pass leaves them, and near misses of that shape.
        {"a header line with its CR", 10, "3 0 obj\r", "13 0 obj\r"},
        {"a header with leading zeros and a generation", 10, "0012 7 obj\r", "22 7 obj\r"},
        {"a header's number gains digits", 2147483000, "646 0 obj\r", "2147483646 0 obj\r"},
        {"a header number too large", 10, "2147483647 0 obj\r", "2147483647 0 obj\r"},
        {"a header number of eleven digits", 10, "00000000003 0 obj\r", "00000000003 0 obj\r"},
        {"a header generation too large", 10, "3 2147483647 obj\r", "3 2147483647 obj\r"},
        {"a header with two spaces", 10, "3  0 obj\r", "13  0 obj\r"},
        {"a header with a blank behind", 10, "3 0 obj \r", "13 0 obj \r"},
        {"a header behind a name", 10, "/x3 0 obj\r", "/x3 0 obj\r"},
        {"a header missing its generation", 10, "3 obj\r", "3 obj\r"},
        {"a header of three numbers", 10, "3 0 0 obj\r", "3 10 0 obj\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RenumberReferencesInLine(row.line, row.shift), row.expected);
    }
}

// Where the walk goes on after a failed scan from p: ScanObjectRef goes on behind
// a generation word that is not a number, but a reference may begin inside that
// word, behind a delimiter ("12 /Kids[68 0 R"): the walk goes on where it starts.
reading::Long resumeAfterFailedScan(const std::string& line, reading::Long p, reading::Long next) {
    const reading::Long numPos = reading::FindFirstNotOf(line, reading::kDelimiters, p);
    const reading::Long numEnd = numPos == 0 ? 0 : reading::FindFirstOf(line, reading::kDelimiters, numPos);
    if (numEnd <= numPos) {
        return next;
    }
    reading::Integer used = 0;
    reading::ParseLeadingNumber(std::string_view(line).substr(static_cast<size_t>(numPos - 1),
                                                              static_cast<size_t>(numEnd - numPos)),
                                used);
    const reading::Long genPos = reading::FindFirstNotOf(line, reading::kBlanks, numEnd);
    return used == numEnd - numPos && genPos > 0 && genPos < next ? genPos : next;
}

// The renumbering walk written with the reader's own ScanObjectRef, as the
// reference the table-driven scan of the merge must agree with.
std::string renumberWithScanObjectRef(std::string line, reading::Long shift) {
    static const std::array<std::string, 2> keywords{"obj", "R"};
    reading::Long p = 1;
    while (p <= static_cast<reading::Long>(line.size()) - 4) {
        reading::ObjectRefScan scan;
        const reading::Long next = reading::ScanObjectRef(line, p, keywords, scan);
        if (scan.objNum >= 0 && scan.gen >= 0) {
            const std::string number = std::to_string(std::int64_t{scan.objNum} + shift);
            line.replace(static_cast<size_t>(scan.numPos - 1), static_cast<size_t>(scan.numLen), number);
            if (next == 0) {
                break;
            }
            p = next + static_cast<reading::Long>(number.size()) - scan.numLen;
        } else {
            if (next == 0) {
                break;
            }
            p = resumeAfterFailedScan(line, p, next);
        }
    }
    return line;
}

// A line of up to maxWords random pieces, a space after every other one.
template <size_t N>
std::string lineOfPieces(std::mt19937& random, const std::array<std::string, N>& pieces, int maxWords) {
    std::uniform_int_distribution<size_t> pick(0, N - 1);
    std::uniform_int_distribution<int> length(0, maxWords);
    std::string line;
    const int words = length(random);
    for (int w = 0; w < words; ++w) {
        line += pieces[pick(random)];
        if (w % 2 == 0) {
            line += ' ';
        }
    }
    return line;
}

// Where words are separated by spaces only, the merge's scan finds exactly what the
// reader's ScanObjectRef finds (walked on as above) (other white space and comments it also accepts
// between the words of a reference, which ScanObjectRef does not).
TEST(RenumberReferencesInLineTest, AgreesWithTheReadersScanOnRandomLines) {
    // Words and separators that make references, headers and near misses.
    const std::array<std::string, 22> pieces{"1", "0",  "12",  "65535", "2147483646", "2147483647", "00012", "R",
                                             "obj", "Rx", "objx", " ",     "  ",         "/",          "[",     "]",
                                             "<<",  ">>", "(",    ")",     "\\",         "x"};
    std::mt19937 random(20240607U);
    for (int round = 0; round < 20000; ++round) {
        const std::string line = lineOfPieces(random, pieces, 14);
        const reading::Long shift = round % 3 == 0 ? 10 : 7;
        ASSERT_EQ(RenumberReferencesInLine(line, shift), renumberWithScanObjectRef(line, shift)) << "line: " << line;
    }
}

// The scan rules restated plainly, one step per call with 1-based positions and
// the line changed in place after every match: the reference that the merge's
// renumbering (one pass, into a new text) must agree with on any input, including
// white space other than spaces, comments, "R" ended by delimiters or a backslash,
// leading zeros and generations other than 0.
namespace plain {

bool isWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) { return isWhite(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }
bool isKeywordEnd(char c) { return isDelimiter(c) || c == '\\'; }
bool endsWord(char c) { return isWhite(c) || c == '%'; }

size_t skipWhiteAndComments(const std::string& t, size_t i) {
    while (i < t.size()) {
        if (isWhite(t[i])) {
            ++i;
        } else if (t[i] == '%') {
            while (i < t.size() && t[i] != '\r' && t[i] != '\n') {
                ++i;
            }
        } else {
            break;
        }
    }
    return i;
}

long long numberWord(const std::string& t, size_t from, size_t to) {
    if (to >= t.size() || !endsWord(t[to]) || to == from || to - from > 10) {
        return -1;
    }
    long long value = 0;
    for (size_t i = from; i < to; ++i) {
        if (t[i] < '0' || t[i] > '9') {
            return -1;
        }
        value = value * 10 + (t[i] - '0');
    }
    return value <= 2147483646 ? value : -1;
}

struct Match {
    long long objNum = -1;
    bool isReference = false;
    size_t numPos = 0;
    size_t numLen = 0;
};

// Reads "number gen keyword" at the word at or after 1-based `start`; where to go
// on (0: nothing left).
size_t scan(const std::string& t, size_t start, Match& m) {
    m = Match{};
    const size_t n = t.size();
    size_t i = start - 1;
    while (i < n && isDelimiter(t[i])) {
        ++i;
    }
    size_t j = i;
    while (j < n && !isDelimiter(t[j])) {
        ++j;
    }
    if (i >= n || j >= n) {
        return 0;
    }
    const long long objNum = numberWord(t, i, j);
    if (objNum < 0) {
        return j + 1;
    }
    const size_t g = skipWhiteAndComments(t, j);
    size_t q = g;
    while (q < n && !endsWord(t[q])) {
        ++q;
    }
    if (g >= n || q >= n) {
        return 0;
    }
    if (numberWord(t, g, q) < 0) {
        return g + 1;
    }
    const size_t k = skipWhiteAndComments(t, q);
    if (k >= n) {
        return 0;
    }
    size_t r = k;
    while (r < n && !isKeywordEnd(t[r])) {
        ++r;
    }
    const std::string keyword = t.substr(k, r - k);
    if (keyword != "obj" && keyword != "R") {
        return g + 1;
    }
    m = {objNum, keyword == "R", i + 1, j - i};
    return r < n ? r + 1 : 0;
}

std::string renumber(std::string line, long long shift) {
    size_t p = 1;
    while (line.size() >= 4 && p <= line.size() - 4) {
        Match m;
        const size_t next = scan(line, p, m);
        if (m.objNum >= 0) {
            const std::string number = std::to_string(m.objNum + shift);
            line.replace(m.numPos - 1, m.numLen, number);
            if (next == 0) {
                break;
            }
            p = next + number.size() - m.numLen;
        } else {
            if (next <= p) {
                break;
            }
            p = next;
        }
    }
    return line;
}

bool references(const std::string& line, long long objNum) {
    size_t p = 1;
    while (p <= line.size()) {
        Match m;
        const size_t next = scan(line, p, m);
        if (m.objNum == objNum && m.isReference) {
            return true;
        }
        if (next <= p) {
            return false;
        }
        p = next;
    }
    return false;
}

}  // namespace plain

// Lines made of the pieces a reference scan can trip over: every white-space
// character, comments (also between the words of a reference), delimiters right
// behind the keyword, a backslash, leading zeros, numbers too large to be object
// numbers, generations other than 0, and words that only begin like a keyword.
std::string awkwardLine(std::mt19937& random) {
    using namespace std::string_literals;
    static const std::array<std::string, 47> pieces{
        "0",  "2",   "02",  "002", "12", "7",    "65535", "2147483646", "2147483647", "99999999999",
        "R",  "obj", "Rx",  "ob",  "R/", "R>>",  "R]",    "R\\",        "\\",         "x2",
        " ",  " ",   "  ",  "\r",  "\n", "\r\n", "\t",    "\f",         "\0"s,        "%",
        "% 2 0 R\n", "%c\r", "/",  "[",  "]",    "<<",    ">>",         "(",          ")",
        "{",  "}",   "/N2", "2 0 R", "3\r0\rR", " obj\r", "12 0 obj\r", "0 obj\r"};
    return lineOfPieces(random, pieces, 16);
}

TEST(RenumberReferencesInLineTest, AgreesWithThePlainScanOnAwkwardLines) {
    std::mt19937 random(20261218U);
    for (int round = 0; round < 30000; ++round) {
        const std::string line = awkwardLine(random);
        const reading::Long shift = round % 3 == 0 ? 10 : 7;
        ASSERT_EQ(RenumberReferencesInLine(line, shift), plain::renumber(line, shift)) << "line: " << line;
    }
}

TEST(LineReferencesObjectTest, FindsReferencesOnly) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string line;
        reading::Long objNum;
        bool expected;
    };
    const Row rows[] = {
        {"a reference", "<< /Info 2 0 R >>", 2, true},
        {"at the line's start and end", "2 0 R", 2, true},
        {"a generation other than 0", "/A 2 7 R", 2, true},
        {"leading zeros", "/A 002 0 R", 2, true},
        {"object 0 with zeros", "/A 00 0 R", 0, true},
        {"the keyword ended by a delimiter", "/A 2 0 R/B 3 0 R", 2, true},
        {"behind another reference that ends in its digits", "/A 12 0 R /B 2 0 R", 2, true},
        {"split by CR LF", "/P 2\r\n0 R", 2, true},
        {"split by a comment", "/P 2%c\n0 %d\rR", 2, true},
        {"split by TAB, FF and NUL", "/P 2\t0\f\0R"s, 2, true},
        {"a failed triple rescanned from its second number", "[5 2 0 R]", 2, true},
        {"inside a string, as the walk reads it", "(2 0 R)", 2, true},
        {"an object header", "2 0 obj", 2, false},
        {"a plain number", "<< /Count 2 /Kids [3 0 R] >>", 2, false},
        {"another object ending in the digits", "/A 12 0 R", 2, false},
        {"the digits inside a name", "/N2 0 R", 2, false},
        {"the keyword is longer", "/A 2 0 Rx", 2, false},
        {"a generation too large", "/A 2 2147483647 R", 2, false},
        {"behind a backslash that ended a reference", "1 0 R\\2 0 R", 2, false},
        {"in a comment skipped between the words of another", "3 % 2 0 R\n0 R", 2, false},
        {"nothing after the number", "/A 2", 2, false},
        {"a negative number asked for", "/A -1 0 R", -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LineReferencesObject(row.line, row.objNum), row.expected);
        EXPECT_EQ(LineReferencesObjectByWalk(row.line, row.objNum), row.expected);
        EXPECT_EQ(plain::references(row.line, row.objNum), row.expected);
    }
}

// The quick look at the words that could start a reference gives the whole walk's answer.
TEST(LineReferencesObjectTest, QuickLookAgreesWithTheWalkOnAwkwardLines) {
    std::mt19937 random(20261219U);
    for (int round = 0; round < 30000; ++round) {
        const std::string line = awkwardLine(random);
        for (const reading::Long objNum : {0, 2, 12, 65535, 2147483646}) {
            const bool walked = plain::references(line, objNum);
            ASSERT_EQ(LineReferencesObjectByWalk(line, objNum), walked) << "line: " << line << " object " << objNum;
            ASSERT_EQ(LineReferencesObject(line, objNum), walked) << "line: " << line << " object " << objNum;
        }
    }
}

class RelocationTest : public ::testing::Test {
protected:
    reading::DocumentTables tables;
    reading::HeadlessPort port;
    reading::MergeStatus status{port};

    void addMissingLength(reading::Long streamIndex, reading::Long lengthObjNum, reading::Long gen, int doc) {
        reading::MissingLength record;
        record.lStreamIndex = streamIndex;
        record.lStreamObjNum = tables.objects[static_cast<size_t>(streamIndex)].lObjNum;
        record.lLengthObjNum = lengthObjNum;
        record.lLengthIndex = lengthObjNum + (doc == 2 ? tables.lSize1 : 0);
        record.lLengthGen = gen;
        record.iDoc = static_cast<reading::Integer>(doc);
        tables.AppendMissingLength(record);
    }
};

TEST_F(RelocationTest, CountsFoundLengthsInTheStatusText) {
    struct Row {
        const char* name;
        int records;
        const char* expected;
    };
    const Row rows[] = {
        {"none", 0,
         "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
         "of 0  object has been found\r\nPass #2 for output file: compute new object numbers   -> OK\r\n"},
        {"one", 1,
         "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
         "of 1  object has been found\r\nPass #2 for output file: compute new object numbers   -> OK\r\n"},
        {"two", 2,
         "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
         "of 2  objects has been found\r\nPass #2 for output file: compute new object numbers   -> OK\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tables = reading::DocumentTables();
        test::PrepareTables(tables, 4, 0);
        test::Describe(tables, 1, ObjectKind::Stream, "<< /Length 3 0 R >>");
        test::Describe(tables, 2, ObjectKind::Stream, "<< /Length 3 0 R >>");
        test::Describe(tables, 3, ObjectKind::BareInteger, "44");
        for (int r = 0; r < row.records; ++r) {
            addMissingLength(1 + r, 3, 0, 1);
        }
        ASSERT_TRUE(RelocateObjects(tables, status));
        EXPECT_EQ(status.doing(2), row.expected);
        EXPECT_EQ(tables.objects[1].lStreamLength, row.records >= 1 ? 44 : -1);
    }
}

TEST_F(RelocationTest, SecondDocumentLengthIsTakenFromItsOwnObject) {
    test::PrepareTables(tables, 10, 9);
    test::Describe(tables, 17, ObjectKind::BareInteger, "123");  // second document's object 7
    test::Describe(tables, 13, ObjectKind::Stream, "<< /Length 7 0 R >>");
    addMissingLength(13, 7, 0, 2);
    ASSERT_TRUE(RelocateObjects(tables, status));
    EXPECT_EQ(tables.objects[13].lStreamLength, 123);
    EXPECT_EQ(tables.sObjLines[static_cast<size_t>(tables.objects[13].lLastLine)], "<< /Length 17 0 R >>\r");
}

TEST_F(RelocationTest, BadMissingLengthFailsWithoutFurtherText) {
    struct Row {
        const char* name;
        const char* lengthBody;
        ObjectKind lengthKind;
        reading::Long refGen;
        bool lengthKnown;
        reading::Long lengthObj;
    };
    const Row rows[] = {
        {"length object is not a number", "(abc)", ObjectKind::Plain, 0, false, 3},
        {"negative length", "-5", ObjectKind::BareInteger, 0, false, 3},
        {"generation differs", "44", ObjectKind::BareInteger, 1, false, 3},
        {"length already known", "44", ObjectKind::BareInteger, 0, true, 3},
        {"length object outside the table", "44", ObjectKind::BareInteger, 0, false, 99},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tables = reading::DocumentTables();
        status.clearRefusals();
        test::PrepareTables(tables, 4, 0);
        test::Describe(tables, 1, ObjectKind::Stream, "<< /Length 3 0 R >>");
        test::Describe(tables, 3, row.lengthKind, row.lengthBody);
        if (row.lengthKnown) {
            tables.objects[1].lStreamLength = 10;
        }
        addMissingLength(1, row.lengthObj, row.refGen, 1);
        EXPECT_FALSE(RelocateObjects(tables, status));
        EXPECT_EQ(status.doing(2), "Pass #1 of building output file: get missing lengths and relocate objects");
        ASSERT_EQ(status.refusals().size(), 1U);
        EXPECT_EQ(status.refusals()[0].routine, "RelocateObjects");
    }
}

TEST_F(RelocationTest, RenumbersOnlyTheSecondDocument) {
    test::PrepareTables(tables, 12, 5);
    test::Describe(tables, 3, ObjectKind::Plain, "<< /Parent 2 0 R >>");
    test::Describe(tables, 12, ObjectKind::Plain, "19540716");  // the filler at the second document's object 0
    test::Describe(tables, 15, ObjectKind::Plain, "  << /A 2 0 R /B 4 0 R >>\r\n");
    tables.objects[16].lKind = ObjectKind::None;  // free: nothing to renumber
    ASSERT_TRUE(RenumberSecondDocument(tables, status));
    const auto line = [&](reading::Long index, int which) {
        const auto& record = tables.objects[static_cast<size_t>(index)];
        return tables.sObjLines[static_cast<size_t>(which == 0 ? record.lFirstLine : record.lLastLine)];
    };
    EXPECT_EQ(line(3, 0), "3 0 obj\r");
    EXPECT_EQ(line(3, 1), "<< /Parent 2 0 R >>\r");
    EXPECT_EQ(line(12, 0), "12 0 obj\r");
    EXPECT_EQ(line(12, 1), "19540716\r");
    EXPECT_EQ(line(15, 0), "15 0 obj\r");
    EXPECT_EQ(line(15, 1), "<< /A 14 0 R /B 16 0 R >>\r");
    for (reading::Long i = 12; i < 17; ++i) {
        EXPECT_EQ(tables.objects[static_cast<size_t>(i)].lObjNum, i);
    }
    EXPECT_EQ(tables.objects[3].lObjNum, 3);
}

TEST(RelocationCancelTest, CancelDuringPassTwoFails) {
    reading::DocumentTables tables;
    test::CancellingPort port(5);
    reading::MergeStatus status(port);
    port.attach(status);
    test::PrepareTables(tables, 3, 20);
    for (reading::Long i = 3; i < 23; ++i) {
        test::Describe(tables, i, ObjectKind::Plain, "[1 0 R]");
    }
    EXPECT_FALSE(RelocateObjects(tables, status));
    EXPECT_EQ(status.doing(2),
              "Pass #1 of building output file: get missing lengths and relocate objects   -> OK : the missing length "
              "of 0  object has been found\r\nPass #2 for output file: compute new object numbers   -> FAILED or "
              "cancelled\r\n");
    EXPECT_EQ(tables.objects[22].lObjNum, 19);  // the walk stopped before the last object
}

}  // namespace
}  // namespace quirebind::merge
