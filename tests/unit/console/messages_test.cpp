// The message routine: which stream a text goes to, the line-break flags,
// mirroring while testing, and short writes.
#include <gtest/gtest.h>

#include <string>

#include "console/messages.h"
#include "console/say.h"
#include "support/test_state.h"

namespace {

// The bytes go in without a terminating NUL, since the length travels separately. Nothing checks
// the size, so a text has to be shorter than the window. The result is that of `console_message`:
// 0 when written, 1 after a short write.
int send(TestState& t, const std::string& text, int flags) {
    // As every caller does: the text in the window, one byte free behind it.
    memcpy(t.g.window, text.data(), text.size());
    return console_message(t.g, (const char*)t.g.window, (int)text.size(), flags);
}

}  // namespace

// `test_only` outranks `MSG_ERROR`: the same error text goes to standard error with 0 and to
// standard output with 1.
TEST(ConsoleMessage, StreamChoice) {
    const struct {
        int flags, test_only;
        bool to_err;
    } cases[] = {{0, 0, false}, {0, 1, false}, {MSG_ERROR, 0, true}, {MSG_ERROR, 1, false},
                 {MSG_ERROR | MSG_END_LINE, 0, true}, {MSG_FRESH_LINE, 0, false}};
    for (const auto& c : cases) {
        TestState t;
        t.g.test_only = c.test_only;
        EXPECT_EQ(send(t, "text\n", c.flags), 0);
        EXPECT_EQ(t.fake.err, c.to_err ? "text\n" : "") << c.flags << " " << c.test_only;
        EXPECT_EQ(t.fake.out, c.to_err ? "" : "text\n") << c.flags << " " << c.test_only;
    }
}

// Only the last byte decides: "a\nb" still gets its newline, "abc\n" gets no second one. An empty
// text has no last byte, so `at_line_start` decides instead: 0 gives "\n", 1 gives nothing.
TEST(ConsoleMessage, EndLine) {
    const struct {
        const char* text;
        int at_line_start;
        const char* written;
        int after;
    } cases[] = {{"abc", 1, "abc\n", 1},  {"abc\n", 1, "abc\n", 1}, {"abc", 0, "abc\n", 1},
                 {"", 1, "", 1},          {"", 0, "\n", 1},         {"a\nb", 1, "a\nb\n", 1}};
    for (const auto& c : cases) {
        TestState t;
        t.g.at_line_start = c.at_line_start;
        EXPECT_EQ(send(t, c.text, MSG_END_LINE), 0);
        EXPECT_EQ(t.fake.out, c.written) << "'" << c.text << "' " << c.at_line_start;
        EXPECT_EQ(t.g.at_line_start, c.after) << c.text;
    }
}

TEST(ConsoleMessage, EndLineLeavesTheCallersTextAlone) {
    // A constant would fault if the newline were stored behind it.
    static const char text[] = "constant";
    TestState t;
    // The length 8 covers the letters of "constant" and leaves out its NUL.
    EXPECT_EQ(console_message(t.g, text, 8, MSG_END_LINE | MSG_ERROR), 0);
    EXPECT_EQ(t.fake.err, "constant\n");
    EXPECT_STREQ(text, "constant");
}

// Line state is shared by both streams. The question leaves the cursor mid-line on standard error,
// yet the newline that ends that line goes to standard output, with the message that asked for it.
// Only `log`, which holds both streams in order, shows the result as a console would.
TEST(ConsoleMessage, FreshLineAfterAQuestion) {
    TestState t;
    say(t.g, MSG_ERROR, "replace x? [y]es, [n]o: ");
    EXPECT_EQ(t.g.at_line_start, 0);
    say(t.g, MSG_FRESH_LINE, "next\n");
    EXPECT_EQ(t.fake.err, "replace x? [y]es, [n]o: ");
    EXPECT_EQ(t.fake.out, "\nnext\n");
    say(t.g, MSG_FRESH_LINE, "again\n");  // at the start of a line: nothing added
    EXPECT_EQ(t.fake.out, "\nnext\nagain\n");
    EXPECT_EQ(t.fake.log, "replace x? [y]es, [n]o: \nnext\nagain\n");
}

TEST(ConsoleMessage, AtLineStartFollowsTheLastByte) {
    TestState t;
    send(t, "partial", 0);
    EXPECT_EQ(t.g.at_line_start, 0);
    send(t, "", 0);  // nothing written: unchanged
    EXPECT_EQ(t.g.at_line_start, 0);
    send(t, "end\n", 0);
    EXPECT_EQ(t.g.at_line_start, 1);
    EXPECT_EQ(t.fake.out, "partialend\n");
}

TEST(ConsoleMessage, ErrorsWhileTestingAreMirroredToAConsoleOnStandardError) {
    const struct {
        bool out_tty, err_tty;
        int test_only;
        const char* out;
        const char* err;
    } cases[] = {
        {false, true, 1, "\nerror:  bad\n", "\nerror:  bad\n"},  // stdout redirected: mirrored
        {true, true, 1, "\nerror:  bad\n", ""},                   // both the console: once
        {false, false, 1, "\nerror:  bad\n", ""},                 // neither: once
        {false, true, 0, "", "\nerror:  bad\n"},                  // not testing: standard error
    };
    // The copy needs all three: testing, standard error on a terminal, and standard output not on
    // one.
    for (const auto& c : cases) {
        TestState t;
        t.fake.terminal[1] = c.out_tty;
        t.fake.terminal[2] = c.err_tty;
        t.g.test_only = c.test_only;
        // Starting mid-line makes `MSG_FRESH_LINE` add a newline, so the first row also proves
        // that this newline is mirrored along with the text.
        t.g.at_line_start = 0;
        say(t.g, MSG_ERROR | MSG_FRESH_LINE, "error:  bad\n");
        EXPECT_EQ(t.fake.out, c.out) << c.out_tty << c.err_tty << c.test_only;
        EXPECT_EQ(t.fake.err, c.err) << c.out_tty << c.err_tty << c.test_only;
    }
    // Normal messages are never mirrored.
    TestState t;
    t.fake.terminal[2] = true;
    t.g.test_only = 1;
    say(t.g, 0, "testing: a  OK\n");
    EXPECT_EQ(t.fake.err, "");
}

TEST(ConsoleMessage, ShortWriteReturnsOneAndKeepsLineState) {
    for (int before : {0, 1}) {
        TestState t;
        t.g.at_line_start = before;
        t.fake.short_console_write_at = 1;
        // Each text would flip the flag if it counted as written: "abc" would turn 1 into 0,
        // "abc\n" would turn 0 into 1. An unchanged flag therefore shows that a failed write does
        // not touch it.
        EXPECT_EQ(send(t, before ? "abc" : "abc\n", 0), 1);
        EXPECT_EQ(t.g.at_line_start, before);
    }
    // The fresh-line newline is a write of its own.
    TestState t;
    t.g.at_line_start = 0;
    // Write 1 is the added newline, so the failure comes before the text, which must then not be
    // sent.
    t.fake.short_console_write_at = 1;
    EXPECT_EQ(send(t, "x\n", MSG_FRESH_LINE), 1);
    EXPECT_EQ(t.fake.out, "");
}
