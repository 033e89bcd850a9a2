// Replays every input the fuzzer kept (tests/fixtures/reading/fuzz) through the same
// steps as the fuzzer: detection, both reading passes, and, when the merge library is
// there, a whole two-document merge. The sanitizer build catches memory faults; the
// checks here catch tables that break their own index rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_documents.h"
#include "quirebind/reading/reading.h"
#include "reading_test_support.h"

#ifdef QB_FUZZ_MERGE
#include "quirebind/merge/headless_window.h"
#include "quirebind/merge/merge_run.h"
#endif

namespace quirebind::reading {
namespace {

std::vector<std::filesystem::path> keptInputs() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path dir = std::string(QB_READING_FIXTURES) + "/fuzz";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) {
            out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool validIndex(Long i, size_t size) { return i == -1 || (i >= 0 && static_cast<size_t>(i) < size); }

// The index rules every parse must leave behind, successful or not.
void expectTablesConsistent(const DocumentTables& t) {
    for (size_t g = 0; g < t.objects.size(); ++g) {
        const ObjectRecord& r = t.objects[g];
        SCOPED_TRACE(g);
        EXPECT_TRUE(validIndex(r.lFirstLine, static_cast<size_t>(t.lNumObjLines)));
        EXPECT_TRUE(validIndex(r.lLastLine, static_cast<size_t>(t.lNumObjLines)));
        EXPECT_TRUE(validIndex(r.lFirstEntry, static_cast<size_t>(t.lNumDictEntries)));
        EXPECT_GE(r.bDoc, 1);
        EXPECT_LE(r.bDoc, 2);
    }
    for (Long i = 0; i < t.lNumDictEntries; ++i) {
        const DictEntry& e = t.dictEntries[static_cast<size_t>(i)];
        EXPECT_TRUE(e.lNext == -1 || e.lNext > i);
        EXPECT_TRUE(validIndex(e.lNestedFirst, static_cast<size_t>(t.lNumDictEntries)));
    }
    EXPECT_EQ(t.iDictDepth, 0);
}

TEST(FuzzReplay, KeptInputsReadWithoutFaults) {
    const std::vector<std::filesystem::path> inputs = keptInputs();
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << QB_READING_FIXTURES << "/fuzz";
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        HeadlessPort port;
        MergeStatus status(port);
        (void)IsThisDocumentApdf(path.string(), &status);
        testing::ParsedInputs in(path.string());
        if (in.ok) {
            EXPECT_EQ(static_cast<Long>(in.tables.objects.size()), in.tables.lTotalObjects);
        } else if (in.tables.boPdfOk[1]) {
            // Every failed pass says why.
            EXPECT_FALSE(in.reasons(1).empty());
        }
        expectTablesConsistent(in.tables);
    }
}

// The passes read a small file from its image taken when it was opened, with shortcuts
// for the usual shapes of lines; every kept input (and every reading fixture) must give
// the same outcome, reasons, labels and tables as when the passes read the file itself.
TEST(FuzzReplay, ImageReadsGiveTheTablesOfFileReads) {
    std::vector<std::filesystem::path> inputs = keptInputs();
    for (const auto& e : std::filesystem::directory_iterator(std::string(QB_READING_FIXTURES))) {
        if (e.path().extension() == ".pdf") {
            inputs.push_back(e.path());
        }
    }
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        testing::ParsedInputs fromFile(path.string());
        testing::ParsedInputs fromImage(path.string(), "", true);
        ASSERT_EQ(fromFile.ok, fromImage.ok);
        ASSERT_EQ(fromFile.reasons(1), fromImage.reasons(1));
        ASSERT_EQ(fromFile.status.doing(0), fromImage.status.doing(0));
        const DocumentTables& a = fromFile.tables;
        const DocumentTables& b = fromImage.tables;
        ASSERT_EQ(a.objects.size(), b.objects.size());
        for (size_t g = 0; g < a.objects.size(); ++g) {
            SCOPED_TRACE(g);
            const ObjectRecord& x = a.objects[g];
            const ObjectRecord& y = b.objects[g];
            ASSERT_EQ(std::tie(x.lObjNum, x.lOffset, x.lGen, x.sXrefType, x.lKind, x.bDoc, x.lFirstEntry, x.lFirstLine,
                               x.lLastLine, x.sValue, x.lStreamStart, x.lStreamLength, x.lLengthObj, x.lLengthGen),
                      std::tie(y.lObjNum, y.lOffset, y.lGen, y.sXrefType, y.lKind, y.bDoc, y.lFirstEntry, y.lFirstLine,
                               y.lLastLine, y.sValue, y.lStreamStart, y.lStreamLength, y.lLengthObj, y.lLengthGen));
        }
        ASSERT_EQ(a.lNumObjLines, b.lNumObjLines);
        for (Long i = 0; i < a.lNumObjLines; ++i) {
            ASSERT_EQ(a.sObjLines[static_cast<size_t>(i)], b.sObjLines[static_cast<size_t>(i)]) << "line " << i;
        }
        ASSERT_EQ(a.lNumDictEntries, b.lNumDictEntries);
        for (Long i = 0; i < a.lNumDictEntries; ++i) {
            const DictEntry& x = a.dictEntries[static_cast<size_t>(i)];
            const DictEntry& y = b.dictEntries[static_cast<size_t>(i)];
            ASSERT_EQ(std::tie(x.lNext, x.sKey, x.boNested, x.sValue, x.lNestedFirst),
                      std::tie(y.lNext, y.sKey, y.boNested, y.sValue, y.lNestedFirst))
                << "entry " << i;
        }
        ASSERT_EQ(a.lNumTrailerLines, b.lNumTrailerLines);
        ASSERT_EQ(a.lNumMissingLengths, b.lNumMissingLengths);
    }
}

#ifdef QB_FUZZ_MERGE
TEST(FuzzReplay, KeptInputsMergeWithoutFaults) {
    const testing::TempFile partner(fuzzing::PartnerDocument(), "partner.pdf");
    for (const auto& path : keptInputs()) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = testing::ReadWholeFile(path.string());
        const testing::TempFile output("", "output.pdf");
        for (const int round : {0, 1, 2, 3}) {
            const bool inputFirst = round % 2 == 0;
            merge::HeadlessMergeWindow window;
            window.flags().dirMergeRunning = true;
            window.flags().compatReader = round >= 2;
            MergeStatus& status = window.status();
            status.sPdfM[1] = inputFirst ? path.string() : partner.path();
            status.sPdfM[2] = inputFirst ? partner.path() : path.string();
            status.sPdfM[3] = output.path();
            merge::TwoDocumentMerge run(window);
            run.cmdOK_Click();
            // The inputs are never written.
            EXPECT_EQ(testing::ReadWholeFile(path.string()), bytes);
        }
    }
}
#endif

}  // namespace
}  // namespace quirebind::reading
