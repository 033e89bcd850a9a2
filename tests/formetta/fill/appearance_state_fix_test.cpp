#include <gtest/gtest.h>

#include "formetta/fill/appearance_state_fix.h"

namespace formetta::fill {
namespace {

// A stream object the widgets below point at.
const std::string kStream =
    "9 0 obj\n<</Length 12 /Subtype /Form>> stream\n/Tx BMC EMC\nendstream\nendobj\n";

struct Row {
    const char* name;
    std::string pdf;
    std::string expected;  // the same bytes with the stale entries blanked
};

TEST(AppearanceStateFix, BlanksOnlyStatesBesideASingleStream) {
    const Row rows[] = {
        {"text widget with /AS /N beside a stream",
         kStream + "7 0 obj\n<</Type /Annot /Subtype /Widget /V (x) /AP <</N 9 0 R >> /AS /N >>\nendobj\n",
         kStream + "7 0 obj\n<</Type /Annot /Subtype /Widget /V (x) /AP <</N 9 0 R >>        >>\nendobj\n"},
        {"check box whose /N is a dictionary of states keeps its state",
         kStream + "7 0 obj\n<</AP <</N <</Yes 9 0 R /Off 9 0 R>> >> /AS /Yes >>\nendobj\n",
         kStream + "7 0 obj\n<</AP <</N <</Yes 9 0 R /Off 9 0 R>> >> /AS /Yes >>\nendobj\n"},
        {"/N pointing at an object that is not a stream",
         "9 0 obj\n<< /Yes 3 0 R >>\nendobj\n7 0 obj\n<</AP <</N 9 0 R>> /AS /Yes>>\nendobj\n",
         "9 0 obj\n<< /Yes 3 0 R >>\nendobj\n7 0 obj\n<</AP <</N 9 0 R>> /AS /Yes>>\nendobj\n"},
        {"/N pointing at an object the file does not hold",
         "7 0 obj\n<</AP <</N 12 0 R>> /AS /N>>\nendobj\n",
         "7 0 obj\n<</AP <</N 12 0 R>> /AS /N>>\nendobj\n"},
        {"the words inside a string or a stream are not entries",
         "9 0 obj\n<</Length 15>> stream\n(/AS /N) Tj ET\nendstream\nendobj\n"
         "7 0 obj\n<</V (/AS /N) /AP <</N 9 0 R>>>>\nendobj\n",
         "9 0 obj\n<</Length 15>> stream\n(/AS /N) Tj ET\nendstream\nendobj\n"
         "7 0 obj\n<</V (/AS /N) /AP <</N 9 0 R>>>>\nendobj\n"},
        {"newer definition in an update section",
         kStream + "7 0 obj\n<</AP <</N 8 0 R>>>>\nendobj\nxref\n0 1\n0000000000 65535 f \ntrailer\n<<>>\n" +
             kStream + "7 0 obj\n<</AS /N /AP <</N 9 0 R>> /F 4>>\nendobj\n",
         kStream + "7 0 obj\n<</AP <</N 8 0 R>>>>\nendobj\nxref\n0 1\n0000000000 65535 f \ntrailer\n<<>>\n" +
             kStream + "7 0 obj\n<<       /AP <</N 9 0 R>> /F 4>>\nendobj\n"},
        {"stream with a /Length that misses endstream is found by searching",
         "9 0 obj\n<</Length 3>> stream\n/Tx BMC EMC\nendstream\nendobj\n"
         "7 0 obj\n<</AP <</N 9 0 R>> /AS /N>>\nendobj\n",
         "9 0 obj\n<</Length 3>> stream\n/Tx BMC EMC\nendstream\nendobj\n"
         "7 0 obj\n<</AP <</N 9 0 R>>       >>\nendobj\n"},
        {"stream whose /Length runs past the end of the file",
         "9 0 obj\n<</Length 99999>> stream\n/Tx BMC EMC\nendstream\nendobj\n"
         "7 0 obj\n<</AP <</N 9 0 R>> /AS /N>>\nendobj\n",
         "9 0 obj\n<</Length 99999>> stream\n/Tx BMC EMC\nendstream\nendobj\n"
         "7 0 obj\n<</AP <</N 9 0 R>>       >>\nendobj\n"},
        {"truncated file", kStream + "7 0 obj\n<</AP <</N 9 0 R>> /AS /N",
         kStream + "7 0 obj\n<</AP <</N 9 0 R>> /AS /N"},
        {"nothing but garbage", "%%EOF ) ] >> << ( 1 0 obj", "%%EOF ) ] >> << ( 1 0 obj"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string pdf = row.pdf;
        clearStaleAppearanceStates(pdf);
        EXPECT_EQ(pdf, row.expected);
        EXPECT_EQ(pdf.size(), row.pdf.size());
    }
}

TEST(AppearanceStateFix, CountsWhatItClears) {
    std::string pdf = kStream +
                      "7 0 obj\n<</AP <</N 9 0 R>> /AS /N>>\nendobj\n"
                      "8 0 obj\n<</AS /Off /AP <</N 9 0 R /D 9 0 R>>>>\nendobj\n";
    EXPECT_EQ(clearStaleAppearanceStates(pdf), 2u);
    EXPECT_EQ(clearStaleAppearanceStates(pdf), 0u);
}

TEST(AppearanceStateFix, DeepNestingIsNotFollowed) {
    std::string pdf = "7 0 obj\n" + std::string(5000, '[') + "\nendobj\n";
    const std::string before = pdf;
    EXPECT_EQ(clearStaleAppearanceStates(pdf), 0u);
    EXPECT_EQ(pdf, before);
}

}  // namespace
}  // namespace formetta::fill
