#include <gtest/gtest.h>

#include <string>

#include "quirebind/reading/merge_status.h"

namespace quirebind::reading {
namespace {

TEST(MergeStatus, ShortenForDisplay) {
    const std::string text116(116, 'a');
    const std::string text117 = std::string(55, 'b') + "1234567" + std::string(55, 'e');
    struct Case {
        const char* name;
        std::string text;
        int16_t n;
        std::string expected;
    } cases[] = {
        {"exactly n characters stays whole", text116, 116, text116},
        {"one more is cut in the middle", text117, 116, std::string(55, 'b') + " ... " + std::string(55, 'e')},
        {"odd room drops the fraction", "abcdefghij", 8, "a ... j"},
        {"no room for text around the marker", "abcdefghij", 3, " ... "},
        {"negative length leaves the text", "abc", -1, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortenForDisplay(c.text, c.n), c.expected);
    }
}

TEST(MergeStatus, CheckAbortLetsEventsRunTwiceThenReportsTheFlag) {
    struct CountingPort final : WindowPort {
        int pumps = 0;
        MergeStatus* status = nullptr;
        void letPendingEventsRun() override {
            // A click on Cancel waiting in the queue is handled during the pump.
            if (++pumps == 2 && status != nullptr) {
                status->abortRequested = true;
            }
        }
        void addLogLine(const std::string&) override {}
        void statusTextChanged(int) override {}
    } port;
    MergeStatus status(port);
    port.status = &status;
    EXPECT_TRUE(status.CheckAbort());
    EXPECT_EQ(port.pumps, 2);
    EXPECT_TRUE(status.CheckAbort());
}

TEST(MergeStatus, LabelsAndReasons) {
    HeadlessPort port;
    MergeStatus status(port);
    status.setDoing(1, "Parsing");
    status.appendDoing(1, " +");
    EXPECT_EQ(status.doing(1), "Parsing +");
    EXPECT_EQ(status.doing(0), "");
    status.noteRefusal(2, "ReadSectionChain", "first");
    status.noteRefusal(1, "CheckPdfFile", "other slot");
    status.noteRefusal(2, "DescribeObjects", "second");
    EXPECT_EQ(status.refusalText(2), "ReadSectionChain: first\nDescribeObjects: second");
    status.clearRefusals();
    EXPECT_EQ(status.refusalText(2), "");
}

}  // namespace
}  // namespace quirebind::reading
