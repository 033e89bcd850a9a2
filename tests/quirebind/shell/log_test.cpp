#include <gtest/gtest.h>

#include "quirebind/shell/log_buffer.h"
#include "quirebind/shell/log_window_model.h"

namespace {

using quirebind::shell::LogBuffer;
using quirebind::shell::LogWindowModel;

std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

TEST(LogBuffer, RingKeepsTheLast300LinesOldestFirst) {
    LogBuffer log;
    for (int i = 1; i <= 301; ++i) {
        log.AddLogLine("line " + std::to_string(i));
    }
    EXPECT_EQ(log.logText(), lines(2, 301));
}

TEST(LogBuffer, EmptyLinesShowOnlyWhenNewest) {
    LogBuffer log;
    log.AddLogLine("a");
    log.AddLogLine("");
    log.AddLogLine("b");
    EXPECT_EQ(log.logText(), "a\r\nb\r\n");
    log.AddLogLine("");
    EXPECT_EQ(log.logText(), "a\r\nb\r\n\r\n");
}

TEST(LogBuffer, TextIsCutAtTheFrontTo32760Characters) {
    LogBuffer log;
    const std::string longLine(200, 'x');
    for (int i = 0; i < 200; ++i) {
        log.AddLogLine(std::to_string(i % 10) + longLine);
    }
    ASSERT_EQ(log.logText().size(), LogBuffer::kMaxTextLength);
    EXPECT_EQ(log.logText().substr(log.logText().size() - 5), "xxx\r\n");
    EXPECT_EQ(log.logText().front(), 'x') << "the view starts in the middle of a line";
}

// The text is assembled only when asked for: asking at every step, at some steps
// or only at the end gives the same texts, and a text prepared for the view lasts
// only until the next line (which is assembled from the lines as logged).
TEST(LogBuffer, TextAskedForLateIsTheTextAskedForAtEveryLine) {
    LogBuffer eager;
    LogBuffer lazy;
    for (int i = 1; i <= 320; ++i) {
        const std::string line = i % 7 == 0 ? std::string() : "line\t" + std::to_string(i);
        eager.AddLogLine(line);
        lazy.AddLogLine(line);
        (void)eager.logText();
        if (i == 150) {
            ASSERT_EQ(lazy.logText(), eager.logText());
        }
    }
    ASSERT_EQ(lazy.logText(), eager.logText());
    EXPECT_EQ(lazy.prepareDisplay().find('\t'), std::string::npos);
    EXPECT_EQ(lazy.logText().find('\t'), std::string::npos) << "the prepared text is held until the next line";
    lazy.AddLogLine("last");
    eager.AddLogLine("last");
    EXPECT_EQ(lazy.logText(), eager.logText());
    EXPECT_NE(lazy.logText().find("line\t320\r\nlast\r\n"), std::string::npos);
    lazy.ClearLogBuffer();
    EXPECT_EQ(lazy.logText(), "");
}

TEST(LogBuffer, AddingWaitsForARunningRefreshAndLetsEventsRun) {
    LogBuffer* self = nullptr;
    int pumps = 0;
    LogBuffer log([&] {
        ++pumps;
        if (pumps == 3) {
            self->refreshBusy = false;  // the timer's refresh finishes during the third round
        }
    });
    self = &log;
    log.refreshBusy = true;
    log.AddLogLine("x");
    EXPECT_EQ(pumps, 3);
    EXPECT_FALSE(log.bufferBusy);
}

TEST(SanitizeForDisplay, ControlCharactersBecomeInvertedQuestionMarks) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"tab", "a\tb", "a\xC2\xBF" "b"},
        {"CR and LF stay", "a\r\nb", "a\r\nb"},
        {"DEL", "a\x7F", "a\xC2\xBF"},
        {"C1 control as UTF-8", "a\xC2\x85", "a\xC2\xBF"},
        {"raw byte 0x85 read as Latin-1", "a\x85z", "a\xC2\xBFz"},
        {"raw byte 0xE9 becomes e acute", "caf\xE9", "caf\xC3\xA9"},
        {"UTF-8 letters stay", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"NUL", std::string("a\0b", 3), "a\xC2\xBF" "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(quirebind::shell::SanitizeForDisplay(row.in), row.out);
    }
}

TEST(HexDump, Forms) {
    const std::uint8_t bytes[] = {0x25, 0x50, 0x44, 0x0A};
    EXPECT_EQ(quirebind::shell::HexDump(0x400000, bytes + 3, 1), "&H400000: 0A");
    EXPECT_EQ(quirebind::shell::HexDump(0x12F4A0, bytes, 3), "&H12F4A0: 25 50 44");
    EXPECT_EQ(quirebind::shell::HexDump(0x12F4A0, bytes, 0), "");
}

TEST(HexDump, ByteArrayRangeOutsideTheArrayAddsNothing) {
    LogBuffer log;
    const std::vector<std::uint8_t> buf{1, 2, 3};
    quirebind::shell::displayLogByteArray(log, "h", buf, 2, 2);
    quirebind::shell::displayLogByteArray(log, "h", buf, -1, 1);
    EXPECT_EQ(log.logText(), "");
    quirebind::shell::displayLogByteArray(log, "h", buf, 1, 2);
    EXPECT_EQ(log.logText().rfind("[h]=>&H", 0), 0u);
    EXPECT_EQ(log.logText().substr(log.logText().size() - 9), ": 02 03\r\n");
}

// A log view that records what it was given.
class RecordingView : public quirebind::shell::LogView {
public:
    explicit RecordingView(std::vector<std::string>& shown, bool& visible) : shown_(shown), visible_(visible) {}
    void showText(const std::string& text) override { shown_.push_back(text); }
    bool isShown() const override { return visible_; }
    void showWindow() override { visible_ = true; }

private:
    std::vector<std::string>& shown_;
    bool& visible_;
};

class LogWindowTest : public ::testing::Test {
protected:
    std::vector<std::string> shown;
    bool visible = false;
    int views = 0;
    LogWindowModel log{[this](LogWindowModel&) {
                           ++views;
                           visible = false;
                           return std::make_unique<RecordingView>(shown, visible);
                       },
                       {}};
};

TEST_F(LogWindowTest, TimerShowsNewLinesOnlyAndCloseBoxIsRefused) {
    log.show();
    shown.clear();
    log.timerLog1_Timer();
    EXPECT_TRUE(shown.empty()) << "nothing new, nothing shown";
    log.AddLogLine("one");
    EXPECT_TRUE(shown.empty()) << "adding never touches the view";
    log.timerLog1_Timer();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back(), "one\r\n");
    log.timerLog1_Timer();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(log.Form_QueryUnload(true));
    EXPECT_TRUE(log.Form_QueryUnload(false));
}

TEST_F(LogWindowTest, LinesBeforeTheFirstShowAreDiscardedAndHideEmptiesTheLog) {
    log.AddLogLine("early");
    EXPECT_EQ(views, 1) << "the first use loads the window, hidden";
    EXPECT_FALSE(log.isShown());
    log.show();
    EXPECT_EQ(log.buffer().logText(), "");
    log.AddLogLine("seen");
    log.ExitLogWindow();
    EXPECT_FALSE(log.isLoaded());
    log.show();
    EXPECT_EQ(views, 2) << "the next use makes a new window";
    EXPECT_EQ(log.buffer().logText(), "");
}

TEST_F(LogWindowTest, EchoGetsEveryLine) {
    std::vector<std::string> echoed;
    log.echo = [&](const std::string& line) { echoed.push_back(line); };
    log.AddLogLine("a");
    log.AddLogLine("b");
    EXPECT_EQ(echoed, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
