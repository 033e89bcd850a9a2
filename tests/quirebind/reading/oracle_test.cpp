#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "quirebind/reading/pdf_detection.h"
#include "quirebind/reading/reading_passes.h"
#include "reading_test_support.h"

namespace quirebind::reading {
namespace {

using testing::ParsedInputs;
using testing::TempFile;

std::string fixture(const std::string& name) { return std::string(QB_READING_FIXTURES) + "/" + name; }

TEST(Fixtures, ReadAsExpected) {
    struct Case {
        const char* file;
        bool detected;
        bool parsed;
        Long size;
        Long sections;
        Long missingLengths;
        std::string reason;
    } cases[] = {
        {"minimal.pdf", true, true, 9, 1, 0, ""},
        {"indirect-length.pdf", true, true, 8, 1, 1, ""},
        {"incremental.pdf", true, true, 10, 2, 0, ""},
        {"xref-stream.pdf", false, false, 0, 0, 0, "cross-reference streams are not supported"},
        {"encrypted.pdf", true, false, 0, 0, 0, "encrypted document"},
        // Layouts of other producers: each refusal names what the reader met.
        {"layout-trailer-open.pdf", true, false, 0, 0, 0,
         "ReadSectionChain: the newest trailer (section at offset 695) is not read: its dictionary opens on the "
         "\"trailer\" line"},
        {"layout-subsections.pdf", true, false, 0, 0, 0,
         "is not read: its cross-reference section has several subsections (as incremental updates write them)"},
        {"layout-hybrid.pdf", true, false, 0, 0, 0,
         "is not read: it is a hybrid file's section (several subsections, and objects that only a "
         "cross-reference stream named by /XRefStm lists)"},
        // One subsection, the font's object listed as free: a reader of the table alone
        // would write the pages without their font.
        {"layout-hybrid-free.pdf", true, false, 0, 0, 0,
         "ReadSectionChain: the trailer of the section at offset 887 names a cross-reference stream (/XRefStm): "
         "a hybrid file, and the reader would leave out the objects that only that stream lists"},
        {"layout-size-split.pdf", true, false, 0, 0, 0, "has /Size and its value on separate lines"},
        {"layout-comment.pdf", true, false, 0, 0, 0,
         "is not read: a comment line stands between the trailer and \"startxref\""},
        {"layout-endobj-xref.pdf", true, false, 0, 0, 0,
         "DescribeObjects: object 4 at offset 620: its \"endobj\" shares a line with the text that follows it "
         "(\"endobj xref\")"},
        {"layout-free-generation.pdf", true, false, 0, 0, 0,
         "DescribeObjects: object 9 is a free entry (type f) with generation 1, which the reader reads as an "
         "object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(IsThisDocumentApdf(fixture(c.file)), c.detected);
        ParsedInputs in(fixture(c.file));
        EXPECT_EQ(in.ok, c.parsed) << in.reasons(1);
        if (c.parsed) {
            EXPECT_EQ(in.tables.lSize[1], c.size);
            EXPECT_EQ(in.tables.lNumSections[1], c.sections);
            EXPECT_EQ(in.tables.lNumMissingLengths, c.missingLengths);
            EXPECT_EQ(in.tables.lRootObj[1], 1);
        } else {
            EXPECT_NE(in.reasons(1).find(c.reason), std::string::npos) << in.reasons(1);
        }
    }
}

TEST(Fixtures, EncryptedInputFailsTheStructurePassInItsLabel) {
    ParsedInputs in(fixture("encrypted.pdf"));
    EXPECT_FALSE(in.ok);
    EXPECT_TRUE(in.status.doing(0).ends_with("+0-9   -> FAILED or cancelled")) << in.status.doing(0);
    EXPECT_EQ(in.reasons(1),
              "ReadSectionChain: encrypted document: the newest trailer (section at offset 1545) names /Encrypt");
}

// Output of a command, or nothing when it could not run.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    ::pclose(p);
    return out;
}

// A document written by another PDF tool: every object offset and generation we read
// must match the tool's own cross-reference listing, and every stream position and
// length must select exactly the raw stream data the tool reports.
TEST(Oracle, ObjectsAndStreamsAgreeWithQpdf) {
    if (run("command -v qpdf").empty()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    TempFile out("", "joined.pdf");
    const std::string cmd = "qpdf --empty --static-id --object-streams=disable --pages '" + fixture("minimal.pdf") +
                            "' '" + fixture("incremental.pdf") + "' '" + fixture("indirect-length.pdf") + "' -- '" +
                            out.path() + "' 2>&1";
    run(cmd);
    std::string bytes = testing::ReadWholeFile(out.path());
    ASSERT_FALSE(bytes.empty());
    // The tool writes the trailer dictionary on the keyword's line; give it its own line
    // (no offset moves: the trailer follows the table).
    const size_t t = bytes.rfind("\ntrailer << ");
    ASSERT_NE(t, std::string::npos);
    bytes.replace(t, 12, "\ntrailer\n<< ");
    TempFile doc(bytes);

    ParsedInputs in(doc.path());
    ASSERT_TRUE(in.ok) << in.reasons(1);

    const std::string xref = run("qpdf --show-xref '" + doc.path() + "'");
    // Lines "N/G: uncompressed; offset = O" (std::regex is avoided: GCC warns
    // inside it in the sanitizer build).
    int compared = 0;
    std::istringstream lines(xref);
    for (std::string text; std::getline(lines, text);) {
        long number = 0;
        int generation = 0;
        long offset = 0;
        if (std::sscanf(text.c_str(), "%ld/%d: uncompressed; offset = %ld", &number, &generation,
                        &offset) != 3) {
            continue;
        }
        const Long num = static_cast<Long>(number);
        SCOPED_TRACE(num);
        ASSERT_LT(num, in.tables.lSize[1]);
        const ObjectRecord& rec = in.tables.objects[static_cast<size_t>(num)];
        EXPECT_EQ(rec.lGen, generation);
        EXPECT_EQ(rec.lOffset, offset);
        EXPECT_NE(rec.lKind, ObjectKind::None);
        if (rec.lKind == ObjectKind::Stream) {
            const std::string data =
                run("qpdf --show-object=" + std::to_string(num) + " --raw-stream-data '" + doc.path() + "'");
            ASSERT_GE(rec.lStreamLength, 0);
            EXPECT_EQ(bytes.substr(static_cast<size_t>(rec.lStreamStart), static_cast<size_t>(rec.lStreamLength)),
                      data);
        }
        ++compared;
    }
    EXPECT_EQ(compared, in.tables.lSize[1] - 1);
}

}  // namespace
}  // namespace quirebind::reading
