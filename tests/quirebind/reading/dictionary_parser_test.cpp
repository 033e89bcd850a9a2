#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quirebind/reading/dictionary_parser.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

struct Entry {
    std::string key;
    std::string value;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.key << "=[" << e.value << "]"; }

std::vector<Entry> chain(const DocumentTables& t, Long first) {
    std::vector<Entry> out;
    for (Long i = first; i >= 0; i = t.dictEntries[static_cast<size_t>(i)].lNext) {
        out.push_back({t.dictEntries[static_cast<size_t>(i)].sKey, t.dictEntries[static_cast<size_t>(i)].sValue});
    }
    return out;
}

class DictionaryParserTest : public ::testing::Test {
protected:
    HeadlessPort port;
    MergeStatus status{port};
    DocumentTables tables;
    DictionaryParser parser{tables, status};
};

TEST_F(DictionaryParserTest, Entries) {
    struct Case {
        const char* name;
        std::string text;
        Long result;
        std::vector<Entry> entries;
    } cases[] = {
        {"no blanks", "<</Size 12/Root 1 0 R>>", 0, {{"/Size", " 12"}, {"/Root", " 1 0 R"}}},
        {"name values become entries",
         "<< /Kids [3 0 R 4 0 R] /Type /Pages /Count 2 >>",
         0,
         {{"/Kids", " [3 0 R 4 0 R]"}, {"/Type", ""}, {"/Pages", ""}, {"/Count", " 2"}}},
        {"glued names", "<</Type/Page>>", 0, {{"/Type", ""}, {"/Page", ""}}},
        {"slash inside a string", "<</Title (a/b)>>", 0, {{"/Title", " (a/b)"}}},
        {"key without value at the end", "<</A 1/Flag>>", 0, {{"/A", " 1"}, {"/Flag", ""}}},
        {"line ends around values", "<<\r\n/A 1\r\n/B (x)\r\n>>", 0, {{"/A", " 1"}, {"/B", " (x)"}}},
        {"empty dictionary", "<< >>", 0, {}},
        {"not a dictionary inside", "<< 12 >>", -1, {}},
        {"no closing brackets", "<< /A 1", -1, {}},
        {"text before the key stops the parse", "<< 12 /A 1 >>", 1, {}},
        {"string never closed runs to the end", "<</T (abc /U 1>>", 0, {{"/T", " (abc /U 1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DictParse r = parser.ParseDictionary(c.text, 1, false);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(chain(tables, r.firstEntry), c.entries);
        EXPECT_EQ(tables.iDictDepth, 0);
    }
}

TEST_F(DictionaryParserTest, NestedDictionariesOnlyWhenAsked) {
    const std::string text = "<</Font <</F1 5 0 R>> /ProcSet [/PDF]>>";
    const DictParse flat = parser.ParseDictionary(text, 1, false);
    const std::vector<Entry> flatExpected{{"/Font", " <</F1 5 0 R>>"}, {"/ProcSet", " [/PDF]"}};
    EXPECT_EQ(chain(tables, flat.firstEntry), flatExpected);
    EXPECT_FALSE(tables.dictEntries[static_cast<size_t>(flat.firstEntry)].boNested);

    const DictParse nested = parser.ParseDictionary(text, 1, true);
    const DictEntry& font = tables.dictEntries[static_cast<size_t>(nested.firstEntry)];
    ASSERT_TRUE(font.boNested);
    const std::vector<Entry> inner{{"/F1", " 5 0 R"}};
    EXPECT_EQ(chain(tables, font.lNestedFirst), inner);
    EXPECT_EQ(nested.result, 0);
}

TEST_F(DictionaryParserTest, DepthLimit) {
    // A dictionary inside m enclosing ones, each enclosing one being "<</K " ... ">>".
    auto nestedText = [](int m) {
        std::string t = "<</Leaf 1>>";
        for (int i = 0; i < m; ++i) {
            t = "<</K " + t + ">>";
        }
        return t;
    };
    // Follows the nested chains from the outermost entry, at most 49 levels down.
    auto descend = [&](Long e) {
        for (int i = 0; i < 49 && tables.dictEntries[static_cast<size_t>(e)].boNested; ++i) {
            e = tables.dictEntries[static_cast<size_t>(e)].lNestedFirst;
        }
        return tables.dictEntries[static_cast<size_t>(e)];
    };
    const DictParse ok = parser.ParseDictionary(nestedText(49), 1, true);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(descend(ok.firstEntry).sKey, "/Leaf");
    EXPECT_EQ(tables.iDictDepth, 0);

    // One level more: the innermost dictionary is refused, its entry keeps the text.
    const DictParse deep = parser.ParseDictionary(nestedText(50), 1, true);
    const DictEntry last = descend(deep.firstEntry);
    EXPECT_EQ(last.sKey, "/K");
    EXPECT_FALSE(last.boNested);
    EXPECT_EQ(last.sValue, " <</Leaf 1>>");
    EXPECT_EQ(tables.iDictDepth, 0);
}

TEST_F(DictionaryParserTest, ParseDictLinesJoinsLinesWithoutSeparator) {
    const std::vector<std::string> lines{"ignored", "<< /Size 6", "/Root 1 0 R", ">>", "ignored"};
    const Long first = parser.ParseDictLines(lines, 1, 3, true);
    const std::vector<Entry> expected{{"/Size", " 6"}, {"/Root", " 1 0 R"}};
    EXPECT_EQ(chain(tables, first), expected);
    EXPECT_EQ(parser.ParseDictLines(lines, 3, 2, true), -1);
    EXPECT_EQ(parser.ParseDictLines(lines, -1, 2, true), -1);
    EXPECT_EQ(parser.ParseDictLines(lines, 1, 5, true), -1);
}

TEST_F(DictionaryParserTest, CancelStopsAtTheNextEntry) {
    status.abortRequested = true;
    const DictParse r = parser.ParseDictionary("<</A 1/B 2>>", 1, false);
    EXPECT_EQ(r.firstEntry, -1);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(tables.iDictDepth, 0);
}

TEST_F(DictionaryParserTest, LargeDictionaryParsesInOnePass) {
    // Many entries: each entry's separator search must stop at the next key, not rescan
    // the rest of the dictionary (this would take minutes if it did).
    std::string text = "<<";
    for (int i = 0; i < 20000; ++i) {
        text += "/K" + std::to_string(i) + " " + std::to_string(i);
    }
    text += ">>";
    const DictParse r = parser.ParseDictionary(text, 1, false);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(tables.lNumDictEntries, 20000);
    EXPECT_EQ(tables.dictEntries[19999].sKey, "/K19999");
    EXPECT_EQ(tables.dictEntries[19999].sValue, " 19999");
}

}  // namespace
}  // namespace quirebind::reading
