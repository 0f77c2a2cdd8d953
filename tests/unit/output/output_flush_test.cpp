// The output flush: the running CRC on every call, CR LF conversion with a
// CR pending across chunks (but not across members), the three
// destinations, and the disk-full question.
#include "output/output_flush.h"

#include <fstream>
#include <sstream>

#include "console/messages.h"
#include "support/decoder_fixture.h"

namespace {

struct Sent {
    std::string text;
    int flags;
};

std::vector<Sent>*& sent() {
    static std::vector<Sent>* s = nullptr;
    return s;
}

int record(ConsoleState&, const char* text, int length, int flags) {
    sent()->push_back({std::string(text, (size_t)length), flags});
    return 0;
}

class Flush : public ::testing::Test {
protected:
    TestState ts;
    GlobalState& g = ts.g;
    FakeServices& fake = ts.fake;
    std::vector<Sent> messages;
    std::vector<uint8_t> conversion = std::vector<uint8_t>(CONVERSION_BUFFER_SIZE);
    TempDir dir;

    Flush() {
        sent() = &messages;
        g.message_sink = record;
        g.conversion_buffer = conversion.data();
        g.crc_table = crc32_table(g, g.dos);
        snprintf(g.name_buffer, sizeof g.name_buffer, "notes.txt");
    }
    ~Flush() override {
        release_crc32_table(g, g.dos);
        sent() = nullptr;
    }

    void start_member(bool text) {
        g.output_crc = 0;
        g.write_failure = WRITE_FAILURE_NONE;
        g.new_member_output = 1;
        g.current_entry->convert_line_ends = text ? 1 : 0;
    }
    int flush(const std::string& chunk) { return flush_output(g, g, g, g, g, g.current_entry, g, g.dos, (const uint8_t*)chunk.data(), (uint32_t)chunk.size()); }
    std::string normal_output() const {
        std::string s;
        for (const Sent& m : messages)
            if (m.flags == 0) s += m.text;
        return s;
    }
    int open_file(const char* name) {
        std::string path = dir / name;
        g.output_file = fake.create_output(path.c_str());
        return g.output_file;
    }
    std::string file(const char* name) {
        std::ifstream f(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(Flush, TextConversionOfEveryKindOfLineEnd) {
    struct Case {
        std::vector<std::vector<std::string>> members;  // chunks of each member
        std::string want;
    } cases[] = {
        {{{"a\r\nb"}}, "a\r\nb"},
        {{{"\n"}}, "\r\n"},
        {{{"\r"}}, "\r\n"},
        {{{"\r\r\n"}}, "\r\n\r\n"},
        {{{"a\nb\rc\r\nd"}}, "a\r\nb\r\nc\r\nd"},
        {{{"x\r", "\ny"}}, "x\r\ny"},            // a CR LF split between chunks
        {{{"x\r", "y"}}, "x\r\ny"},
        {{{"x\r", "\r\n"}}, "x\r\n\r\n"},
        {{{"x\r", "", "\ny"}}, "x\r\ny"},        // an empty chunk changes nothing
        {{{"x\r", "\n"}}, "x\r\n"},
        {{{"\x1a end\x1a"}}, "\x1a end\x1a"},    // Ctrl-Z is data
        {{{"x\r"}, {"\ny"}}, "x\r\n\r\ny"},      // a CR ending one member, LF starting the next
    };
    g.to_stdout = 1;
    for (const Case& c : cases) {
        messages.clear();
        std::string all;
        for (const auto& member : c.members) {
            start_member(true);
            std::string data;
            for (const std::string& chunk : member) {
                EXPECT_EQ(flush(chunk), RC_OK);
                data += chunk;
            }
            EXPECT_EQ(g.output_crc, zlib_crc(to_bytes(data)));  // the CRC is of the unconverted bytes
        }
        EXPECT_EQ(normal_output(), c.want) << "case " << (&c - cases);
        for (const Sent& m : messages) EXPECT_FALSE(m.text.empty());  // a chunk that makes nothing sends nothing
    }
}

TEST_F(Flush, BinaryMembersAndFullWindowsGoOutUnchanged) {
    g.to_stdout = 1;
    start_member(false);
    EXPECT_EQ(flush("a\r\nb\r"), RC_OK);
    EXPECT_EQ(flush("\nc\n"), RC_OK);
    EXPECT_EQ(normal_output(), "a\r\nb\r\nc\n");
    // The worst case of conversion: a whole window of line ends.
    messages.clear();
    start_member(true);
    std::string lf(WINDOW_SIZE, '\n');
    EXPECT_EQ(flush(lf), RC_OK);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.size(), (size_t)2 * WINDOW_SIZE);
}

TEST_F(Flush, TestingWritesNothingButKeepsTheCrc) {
    g.test_only = 1;
    ASSERT_GE(open_file("t.bin"), 0);
    fake.short_write_at = fake.writes + 1;  // would fail, if anything were written
    start_member(true);
    std::string data = "line\r\nline\n";
    EXPECT_EQ(flush(data), RC_OK);
    EXPECT_EQ(flush(""), RC_OK);
    EXPECT_EQ(g.output_crc, zlib_crc(to_bytes(data)));
    EXPECT_EQ(fake.writes, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(g.write_failure, WRITE_FAILURE_NONE);
    fake.close(g.output_file);
}

TEST_F(Flush, AFileGetsOneWritePerChunk) {
    ASSERT_GE(open_file("f.txt"), 0);
    start_member(true);
    long before = fake.writes;
    EXPECT_EQ(flush("one\n"), RC_OK);
    EXPECT_EQ(flush(""), RC_OK);  // size 0: no write
    EXPECT_EQ(flush("two\r"), RC_OK);
    EXPECT_EQ(flush("\nthree"), RC_OK);
    EXPECT_EQ(fake.writes - before, 3);
    fake.close(g.output_file);
    EXPECT_EQ(file("f.txt"), "one\r\ntwo\r\nthree");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Flush, ADiskFullAnsweredYesSkipsTheRestOfTheMember) {
    ASSERT_GE(open_file("d.bin"), 0);
    fake.short_write_at = fake.writes + 2;
    fake.input = "y\n";
    start_member(false);
    EXPECT_EQ(flush("first"), RC_OK);
    EXPECT_EQ(flush("second"), OUTPUT_MEMBER_CUT);
    EXPECT_EQ(g.write_failure, WRITE_FAILURE_CONTINUE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "notes.txt:  write error (disk full?).  Continue? (y/n/^C) ");
    EXPECT_EQ(messages[0].flags, MSG_ERROR | MSG_FRESH_LINE);
    long writes = fake.writes;
    EXPECT_EQ(flush("third"), OUTPUT_MEMBER_CUT);  // not written, not asked again
    EXPECT_EQ(fake.writes, writes);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(g.output_crc, zlib_crc(to_bytes("firstsecondthird")));
    // The next member writes normally.
    start_member(false);
    EXPECT_EQ(flush("next"), RC_OK);
    EXPECT_EQ(fake.writes, writes + 1);
    fake.close(g.output_file);
}

// A "q" at a pause in the middle of the disk-full question (a screen of 20
// columns wraps it) stops the run: no answer is read after it.
TEST_F(Flush, AQuitAtAPauseInTheDiskFullQuestionStops) {
    ASSERT_GE(open_file("q.bin"), 0);
    fake.short_write_at = fake.writes + 1;
    fake.input = "qy\n";
    fake.rows = 3;  // a page of one line
    fake.columns = 20;
    g.page_output = 1;
    g.message_sink = console_message;
    g.pager_sink = pager_prompt;
    start_member(false);
    EXPECT_EQ(flush("data"), OUTPUT_STOPPED);
    EXPECT_EQ(g.write_failure, WRITE_FAILURE_STOP);
    EXPECT_TRUE(console_quit(g));
    EXPECT_EQ(fake.err, "notes.txt:  write er--More--(1)\r" + std::string(57, ' ') + "\r");
    const long writes = fake.writes;
    EXPECT_EQ(flush("more"), OUTPUT_STOPPED);  // nothing more goes anywhere
    EXPECT_EQ(fake.writes, writes);
    fake.close(g.output_file);
}

TEST_F(Flush, OnlyALowerCaseYGoesOn) {
    // The answers in turn from standard input, then its end.
    fake.input = "Y\nn\n\nyes\n";
    struct {
        const char* answer;
        int want;
    } cases[] = {{"Y", WRITE_FAILURE_STOP},
                 {"n", WRITE_FAILURE_STOP},
                 {"(empty)", WRITE_FAILURE_STOP},
                 {"yes", WRITE_FAILURE_CONTINUE},
                 {"(end)", WRITE_FAILURE_STOP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_GE(open_file(c.answer), 0);
        fake.short_write_at = fake.writes + 1;
        strcpy(g.reply_line, "y");  // what an earlier question left
        start_member(false);
        EXPECT_EQ(flush("data"), c.want == WRITE_FAILURE_CONTINUE ? OUTPUT_MEMBER_CUT : OUTPUT_STOPPED);
        EXPECT_EQ(g.write_failure, c.want);
        fake.close(g.output_file);
    }
}

}  // namespace
