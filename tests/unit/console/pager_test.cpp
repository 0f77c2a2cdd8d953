// Paging through the fake console: line counting with wraps and tabs, the
// "--More--" prompt on a 25-row screen, and what each key does.
#include <gtest/gtest.h>

#include <string>

#include "console/messages.h"
#include "console/say.h"
#include "support/test_state.h"

namespace {

const std::string kErase = "\r" + std::string(57, ' ') + "\r";

std::string more(int n) { return "--More--(" + std::to_string(n) + ")" + kErase; }

std::string line(int n) {
    char b[16];
    snprintf(b, sizeof b, "L%02d\n", n);
    return b;
}

struct Paging : TestState {
    Paging() {
        g.page_output = 1;  // 25 rows, 80 columns: 23 lines a page
    }
    int send(const std::string& text, int flags = 0) {
        memcpy(g.window, text.data(), text.size());
        return console_message(g, (const char*)g.window, (int)text.size(), flags);
    }
};

}  // namespace

TEST(Pager, SpaceGivesAPageEnterGivesALine) {
    Paging p;
    p.fake.input = " \n\n";  // then end of input, which counts as a space
    for (int i = 1; i <= 50; ++i) p.send(line(i));
    std::string expected;
    for (int i = 1; i <= 23; ++i) expected += line(i);
    expected += more(23);
    for (int i = 24; i <= 46; ++i) expected += line(i);
    expected += more(46) + line(47) + more(47) + line(48) + more(48) + line(49) + line(50);
    EXPECT_EQ(p.fake.log, expected);
    EXPECT_EQ(p.g.total_lines, 50u);
    EXPECT_EQ(p.g.page_line_count, 2);
}

TEST(Pager, OneMessageIsSplitAtThePause) {
    // 23 full screen lines without a newline: the terminal wraps each one.
    Paging p;
    std::string text(23 * 80, 'w');
    text += "tail\n";
    p.send(text);
    EXPECT_EQ(p.fake.log, std::string(23 * 80, 'w') + more(23) + "tail\n");
    EXPECT_EQ(p.g.total_lines, 24u);
}

TEST(Pager, WrapsTabsAndCarriageReturns) {
    const struct {
        std::string text;
        uint32_t lines;
        int column;
    } cases[] = {
        {std::string(80, 'x') + "\n", 2, 0},  // the wrap at 80 and the newline
        {std::string(79, 'x') + "\n", 1, 0},
        {std::string(81, 'x'), 1, 1},
        {"12345\t", 0, 8},
        {"12345678\t", 0, 16},
        {"\t\t", 0, 16},
        {std::string(76, 'x') + "\t", 1, 0},  // a tab that reaches the edge ends the line
        {std::string(75, 'x') + "\tab", 1, 2},
        {"abcdef\rxy", 0, 2},
    };
    for (const auto& c : cases) {
        Paging p;
        p.send(c.text);
        EXPECT_EQ(p.g.total_lines, c.lines) << c.text;
        EXPECT_EQ(p.g.cursor_column, c.column) << c.text;
        EXPECT_EQ(p.fake.out, c.text);
    }
}

TEST(Pager, ScreenSizeIsTakenAtEveryMessage) {
    Paging p;
    p.fake.rows = 5;  // 3 lines a page
    p.fake.columns = 10;
    p.send(std::string(25, 'x') + "\n");  // 10 + 10 + 5 and the newline: 3 lines
    EXPECT_EQ(p.fake.log, std::string(25, 'x') + "\n" + more(3));
    p.fake.rows = 25;
    p.send("a\nb\n");
    EXPECT_EQ(p.g.page_height, 23);
    EXPECT_EQ(p.g.total_lines, 5u);
}

TEST(Pager, FreshLineCountsAndMayPauseAtOnce) {
    Paging p;
    for (int i = 1; i <= 22; ++i) p.send(line(i));
    p.send("question? ", MSG_ERROR);
    p.send("answer\n", MSG_FRESH_LINE);
    std::string expected;
    for (int i = 1; i <= 22; ++i) expected += line(i);
    expected += "question? \n" + more(23) + "answer\n";
    EXPECT_EQ(p.fake.log, expected);
}

TEST(Pager, ErrorsArePagedToo) {
    Paging p;
    for (int i = 1; i <= 24; ++i) p.send(line(i), MSG_ERROR);
    EXPECT_NE(p.fake.err.find(line(23) + more(23) + line(24)), std::string::npos);
}

TEST(Pager, QuitKeysAreKeptAndSilenceTheConsole) {
    for (const char* keys : {"q", "Q", "xyzq"}) {
        Paging p;
        p.fake.input = keys;
        std::vector<int> results;
        for (int i = 1; i <= 30; ++i) results.push_back(p.send(line(i)));
        EXPECT_FALSE(p.fake.exited) << keys;
        EXPECT_TRUE(console_quit(p.g)) << keys;
        // The message that met the pause and every later one report the quit.
        for (int i = 1; i <= 30; ++i) EXPECT_EQ(results[(size_t)i - 1], i < 23 ? MESSAGE_SHOWN : MESSAGE_QUIT) << i;
        EXPECT_EQ(p.fake.out.find(line(24)), std::string::npos) << keys;  // nothing after the prompt
        EXPECT_EQ(p.fake.log.substr(p.fake.log.size() - more(23).size()), more(23)) << keys;
    }
}

TEST(PagerPrompt, Modes) {
    {
        // Mode 1 waits for Enter, space or q; other keys are ignored.
        TestState t;
        t.fake.input = "xy\r";
        t.g.total_lines = 7;
        t.g.page_line_count = 23;
        EXPECT_EQ(pager_prompt(t.g, "--More--(%lu)", 1), '\r');
        EXPECT_EQ(t.fake.err, more(7));
        EXPECT_EQ(t.g.page_line_count, 23);  // Enter: still full
        EXPECT_EQ(pager_prompt(t.g, "--More--(%lu)", 1), ' ');  // end of input
        EXPECT_EQ(t.g.page_line_count, 0);
    }
    {
        // Mode 0: any key, and a space does not start a new page.
        TestState t;
        t.fake.input = "x ";
        t.g.page_line_count = 5;
        t.g.at_line_start = 0;
        EXPECT_EQ(pager_prompt(t.g, "Press any key (%lu)", 0), 'x');
        EXPECT_EQ(t.fake.err, "\nPress any key (0)" + kErase);  // a fresh line first
        EXPECT_EQ(t.g.at_line_start, 1);
        EXPECT_EQ(pager_prompt(t.g, "again", 0), ' ');
        EXPECT_EQ(t.g.page_line_count, 5);
    }
    {
        // The prompt is formatted apart from the window, whose contents may
        // still be on their way out.
        TestState t;
        memset(t.g.window, 'D', 64);
        pager_prompt(t.g, "--More--(%lu)", 1);
        EXPECT_EQ(std::string((const char*)t.g.window, 64), std::string(64, 'D'));
    }
}
