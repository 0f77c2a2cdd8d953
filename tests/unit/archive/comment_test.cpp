// Showing the archive comment: carriage returns dropped, ESC made visible,
// the Ctrl-S pause, and long comments sent in pieces the window can hold.
#include <gtest/gtest.h>

#include "archive/comment_display.h"
#include "console/messages.h"
#include "support/archive_fixture.h"

namespace {

// Every test here goes through show(), which opens the comment's bytes as if they were the whole
// archive, seeks to offset 0 and calls show_archive_comment, so no ZIP records are needed. The
// checks compare the return code with what reached fake.out and fake.err, and use fake.log where
// the order between the two matters. The last test installs record_piece as the message sink to
// see the separate pieces rather than the joined text.
const char PROMPT[] = "--- Press `Q' to quit, or any other key to continue ---";

class CommentTest : public ArchiveTest {
protected:
    // The length is passed apart from the text so that a test can claim more bytes than the input
    // holds.
    int show(const std::string& comment, uint32_t length) {
        open_bytes(comment);
        EXPECT_EQ(seek_archive(g, g, g, g.dos, 0), RC_OK);
        return show_archive_comment(g, g, g, g, g, g.window, g.dos, length);
    }
    int show(const std::string& comment) { return show(comment, (uint32_t)comment.size()); }
};

TEST_F(CommentTest, CarriageReturnsGoAndEscapeShows) {
    EXPECT_EQ(show("line one\r\n\x1b[31mred\r\r\n"), RC_OK);
    EXPECT_EQ(fake.out, "line one\n^[[31mred\n");
    EXPECT_EQ(fake.err, "");
}

TEST_F(CommentTest, EndsOnANewLine) {
    EXPECT_EQ(show("no newline at the end"), RC_OK);
    EXPECT_EQ(fake.out, "no newline at the end\n");
}

TEST_F(CommentTest, TheTextEndsAtANulButEveryByteIsRead) {
    // The explicit 12 (5 + NUL + 6) keeps the bytes behind the NUL, which a plain literal would
    // lose.
    EXPECT_EQ(show(std::string("shown\0hidden", 12)), RC_OK);
    EXPECT_EQ(fake.out, "shown\n");
    EXPECT_EQ(position(), 12);
}

TEST_F(CommentTest, CtrlSPausesForAKeyWhileExtracting) {
    g.extracting = 1;
    fake.input = "x";
    EXPECT_EQ(show("page one\x13\npage two\n"), RC_OK);
    EXPECT_EQ(fake.out, "page one\npage two\n");
    EXPECT_NE(fake.err.find(PROMPT), std::string::npos) << fake.err;
    // The first page was out before the prompt.
    EXPECT_LT(fake.log.find("page one\n"), fake.log.find(PROMPT));
    EXPECT_LT(fake.log.find(PROMPT), fake.log.find("page two"));
}

TEST_F(CommentTest, CtrlSDoesNotPauseWhileTesting) {
    g.extracting = 0;
    EXPECT_EQ(show("page one\x13page two\n"), RC_OK);
    // The \x13 is still dropped from the output, though nothing waits for a key.
    EXPECT_EQ(fake.out, "page one" "page two\n");
    EXPECT_EQ(fake.err, "");
}

TEST_F(CommentTest, QAtThePauseEndsTheDisplayAndIsKeptForTheRun) {
    g.extracting = 1;
    fake.input = "q";
    EXPECT_EQ(show("page one\n\x13page two\n"), RC_OK);
    EXPECT_FALSE(fake.exited);
    EXPECT_TRUE(console_quit(g));
    EXPECT_EQ(fake.out, "page one\n");
}

TEST_F(CommentTest, ACommentCutShortIsEarlyEofAfterShowingWhatCame) {
    EXPECT_EQ(show("only forty bytes of a longer comment....", 100), RC_EARLY_EOF);
    // No newline is added here, unlike after a complete comment without one.
    EXPECT_EQ(fake.out, "only forty bytes of a longer comment....");
}

std::vector<int> g_pieces;
std::string g_shown;
int record_piece(ConsoleState&, const char* text, int length, int flags) {
    // A call with length 0 can carry just the end-of-line flag, so it does not count as a piece.
    if (length > 0) g_pieces.push_back(length);
    g_shown.append(text, (size_t)length);
    if (flags & MSG_END_LINE) g_shown += "<end>";
    return 0;
}

TEST_F(CommentTest, ALongCommentGoesOutInPiecesTheWindowHolds) {
    // 65,535 bytes, every hundredth an ESC that doubles in the display.
    std::string comment(65535, 'c'), expected;
    for (size_t i = 0; i < comment.size(); ++i) {
        if (i % 100 == 99) comment[i] = 0x1b;
        expected += comment[i] == 0x1b ? std::string("^[") : std::string(1, comment[i]);
    }
    g_pieces.clear();
    g_shown.clear();
    g.message_sink = record_piece;
    EXPECT_EQ(show(comment), RC_OK);
    EXPECT_EQ(g_shown, expected + "<end>");
    ASSERT_GE(g_pieces.size(), 3u);
    for (size_t i = 0; i < g_pieces.size(); ++i) {
        EXPECT_LE(g_pieces[i], WINDOW_SIZE - 1) << i;
        if (i + 1 < g_pieces.size()) {
            // Only the last piece may be short. Doubling 655 ESCs makes 66,190 characters out of
            // 65,535 bytes.
            EXPECT_GT(g_pieces[i], 32765) << i;
        }
    }
}

}  // namespace
