#include <gtest/gtest.h>

#include "quirebind/reading/conversions.h"

namespace quirebind::reading {
namespace {

TEST(Conversions, ParseLeadingNumber) {
    struct Case {
        const char* name;
        std::string text;
        Long value;
        Integer length;
    } cases[] = {
        {"blanks around a reference", "  123 0 R", 123, 3},
        {"letters glued to digits", "12a", 0, 0},
        {"largest accepted", "2147483646", 2147483646, 10},
        {"one above the largest", "2147483647", 0, 0},
        {"eleven digits", "00000000001", 0, 0},
        {"leading zeros count", "00012", 12, 5},
        {"ten-digit xref offset", "0000001234 00000 n", 1234, 10},
        {"CR glued to the word is part of it", "12\r", 0, 0},
        {"sign is not accepted", "-5", 0, 0},
        {"decimal point is not accepted", "1.5", 0, 0},
        {"empty", "", 0, 0},
        {"only spaces", "   ", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Integer len = -7;
        EXPECT_EQ(ParseLeadingNumber(c.text, len), c.value);
        EXPECT_EQ(len, c.length);
    }
}

TEST(Conversions, ParseNumberAfterBlanks) {
    struct Case {
        const char* name;
        std::string text;
        Long value;
        Integer length;
    } cases[] = {
        {"startxref tail", "\r\n  1234\r\n%%EOF", 1234, 4},
        {"word ends at LF", "\n7\nrest", 7, 1},
        {"only blanks", " \r\n", 0, 0},
        {"not a number", "  x12", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Integer len = -7;
        EXPECT_EQ(ParseNumberAfterBlanks(c.text, len), c.value);
        EXPECT_EQ(len, c.length);
    }
}

TEST(Conversions, TrimsAndSearches) {
    EXPECT_EQ(TrimBlanks(" \r\n"), "");
    EXPECT_EQ(TrimBlanks("\r\n a b \n"), "a b");
    EXPECT_EQ(TrimTrailingSet("abc", "c"), "ab");
    EXPECT_EQ(TrimLineEnds("\r\n x \r"), " x ");
    EXPECT_EQ(LeftBeforeFirstOf("abc def", kBlanks, 1), "abc");
    EXPECT_EQ(LeftBeforeFirstOf("abcdef", kBlanks, 1), "abcdef");

    EXPECT_EQ(FindFirstOf("abc", "c", 4), 0);
    EXPECT_EQ(FindFirstOf("abc", "", 1), 0);
    EXPECT_EQ(FindFirstOf("", "a", 1), 0);
    EXPECT_EQ(FindFirstOf("a/b/c", "/", 3), 4);
    EXPECT_EQ(FindFirstNotOf("  x", kBlanks, 1), 3);
    EXPECT_EQ(FindFirstNotOf("   ", kBlanks, 1), 0);

    EXPECT_TRUE(IsCharOfSetAt("a/", 2, kDelimiters));
    EXPECT_FALSE(IsCharOfSetAt("a/", 3, kDelimiters));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123456789"));
    // Bytes of 128 and above are never digits or blanks, whatever the locale.
    EXPECT_FALSE(IsAllDigits("\xB2"));
    EXPECT_EQ(FindFirstNotOf("\xA0x", kBlanks, 1), 1);
}

TEST(Conversions, CheckedConversionsRefuseWhatDoesNotFit) {
    EXPECT_EQ(CheckedInteger(32767), Integer{32767});
    EXPECT_FALSE(CheckedInteger(32768).has_value());
    EXPECT_FALSE(CheckedInteger(-32769).has_value());
    EXPECT_EQ(CheckedLong(2147483647LL), Long{2147483647});
    EXPECT_FALSE(CheckedLong(2147483648LL).has_value());
}

}  // namespace
}  // namespace quirebind::reading
