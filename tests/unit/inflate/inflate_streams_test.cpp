// Hand-made raw Deflate streams: every failure the decoder and the table
// builder tell apart, the end-of-input tolerance bit by bit, matches across
// the window's end and before the member's start, the cached fixed tables,
// memory and write failures. Every stream runs on every decoding path.
#include "support/decoder_fixture.h"
#include "support/bit_writer.h"

#include "console/messages.h"

namespace {

const char kLTree[] = "(incomplete l-tree)  ";
const char kDTree[] = "(incomplete d-tree)  ";

// Code lengths of a block: `n` symbols, the listed ones set.
std::vector<int> lengths(int n, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> l((size_t)n, 0);
    for (auto& p : set) l[(size_t)p.first] = p.second;
    return l;
}

// A dynamic final block with the given codes, then `body` writes symbols.
template <typename Body>
Bytes dynamic_stream(const std::vector<int>& lit, const std::vector<int>& dist, Body body) {
    BitWriter w;
    dynamic_header_plain(w, true, lit, dist);
    BlockCodes c(lit, dist);
    body(w, c);
    return w.bytes();
}

// A complete code-length code for 0, 1, 2 and the three repeat codes.
std::vector<int> repeat_code_lengths() {
    std::vector<int> cl(19, 0);
    cl[0] = 2;
    cl[18] = 2;
    cl[1] = cl[2] = cl[16] = cl[17] = 3;
    return cl;
}

// The literal/length lengths of "abc" + end-of-block (97 zeros, three 2s,
// 156 zeros, a 2), coded with repeats.
std::vector<CodeLengthItem> abc_literal_items() {
    return {{18, 86}, {2}, {2}, {2}, {18, 127}, {18, 7}, {2}};
}

struct Row {
    const char* name;
    Bytes stream;
    int status;
    const char* errors;
    const char* output;  // null: not checked (nothing is flushed before an error)
};

std::vector<Row> rows() {
    std::vector<Row> v;
    auto add = [&](const char* name, Bytes s, int status, const char* errors, const char* output) {
        v.push_back({name, s, status, errors, output});
    };
    const std::vector<int> abc_lit = lengths(257, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 2}});
    const std::vector<int> one_dist = lengths(1, {{0, 1}});
    {
        BitWriter w;
        w.block_header(true, 3);
        add("block of type 3", w.bytes(), 2, "", "");
    }
    {
        BitWriter w;
        w.block_header(true, 0);
        w.align();
        w.bits(5, 16);
        w.bits((~5u ^ 1u) & 0xffff, 16);
        w.text("hello");
        add("stored length and complement disagree", w.bytes(), 1, "", "");
    }
    {
        BitWriter w;
        w.stored_block(true, "");
        add("one empty stored final block", w.bytes(), 0, "", "");
    }
    {
        BitWriter w;
        w.stored_block(false, "abc");
        w.block_header(true, 1);
        w.fixed_symbol('d');
        w.fixed_symbol(256);
        add("stored block, then a fixed final block", w.bytes(), 0, "", "abcd");
    }
    {
        BitWriter w;
        w.stored_block(false, "abc");
        add("input ends before the final block", w.bytes(), 1, "", "");
    }
    add("over-subscribed literal/length code",
        dynamic_stream(lengths(257, {{0, 1}, {1, 1}, {256, 1}}), one_dist, [](BitWriter&, const BlockCodes&) {}), 2,
        "", "");
    add("incomplete literal/length code",
        dynamic_stream(lengths(257, {{'a', 2}, {256, 2}}), one_dist, [](BitWriter&, const BlockCodes&) {}), 1,
        kLTree, "");
    add("literal/length lengths all zero",
        dynamic_stream(lengths(257, {}), one_dist, [](BitWriter&, const BlockCodes&) {}), 1, kLTree, "");
    add("lone 1-bit literal/length code", dynamic_stream(lengths(257, {{256, 1}}), one_dist,
                                                          [](BitWriter& w, const BlockCodes& c) { c.literal(w, 256); }),
        0, "", "");
    add("lone 1-bit literal/length code, its unused pattern met",
        dynamic_stream(lengths(257, {{256, 1}}), one_dist, [](BitWriter& w, const BlockCodes&) { w.bits(1, 1); }), 1,
        "", "");
    {
        std::vector<int> cl(19, 0);
        for (int i = 0; i < 16; i++) cl[(size_t)i] = 3;
        BitWriter w;
        dynamic_header(w, true, 257, 1, cl, {});
        add("over-subscribed code-length code", w.bytes(), 2, "", "");
    }
    {
        std::vector<int> cl(19, 0);
        cl[1] = cl[2] = 2;
        BitWriter w;
        dynamic_header(w, true, 257, 1, cl, {});
        add("incomplete code-length code", w.bytes(), 1, "", "");
    }
    {
        BitWriter w;
        dynamic_header(w, true, 257, 1, std::vector<int>(19, 0), {});
        add("code-length code all zero", w.bytes(), 1, "", "");
    }
    {
        // Symbol 18 alone has the pattern 0; the stream sends 1 each time.
        std::vector<int> cl(19, 0);
        cl[18] = 1;
        BitWriter w;
        dynamic_header(w, true, 257, 1, cl, {});
        w.bits(1, 1);
        w.bits(127, 7);  // 138 zeros
        w.bits(1, 1);
        w.bits(109, 7);  // 120 zeros: 258 in all
        add("lone 1-bit code-length code: its unused pattern reads as the same symbol", w.bytes(), 1, kLTree, "");
    }
    add("NLIT 257 and no distance code: literals only",
        dynamic_stream(abc_lit, lengths(1, {}),
                       [](BitWriter& w, const BlockCodes& c) {
                           c.literal(w, 'b');
                           c.literal(w, 'a');
                           c.literal(w, 256);
                       }),
        0, "", "ba");
    {
        std::vector<int> lit = abc_lit;
        lit.push_back(0);  // NLIT 258
        add("NLIT above 257 and no distance code", dynamic_stream(lit, lengths(1, {}),
                                                                   [](BitWriter&, const BlockCodes&) {}),
            1, kDTree, "");
    }
    add("over-subscribed distance code",
        dynamic_stream(lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), lengths(3, {{0, 1}, {1, 1}, {2, 1}}),
                       [](BitWriter&, const BlockCodes&) {}),
        2, "", "");
    const std::vector<int> match_lit = lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
    const std::vector<int> half_dist = lengths(2, {{0, 2}, {1, 2}});
    add("incomplete distance code: its codes decode",
        dynamic_stream(match_lit, half_dist,
                       [](BitWriter& w, const BlockCodes& c) {
                           c.literal(w, 'a');
                           c.match(w, 3, 1);
                           c.literal(w, 'b');
                           c.match(w, 3, 2);
                           c.literal(w, 256);
                       }),
        0, "", "aaaababa");
    add("incomplete distance code: its unused pattern met",
        dynamic_stream(match_lit, half_dist,
                       [](BitWriter& w, const BlockCodes& c) {
                           c.literal(w, 'a');
                           c.literal(w, 257);
                           w.code(2, 2);  // "10": no distance has it
                       }),
        1, "", "");
    // The same patterns met with data behind them: the fast loop meets them.
    add("incomplete distance code: its unused pattern met amid the data",
        dynamic_stream(match_lit, half_dist,
                       [](BitWriter& w, const BlockCodes& c) {
                           for (int i = 0; i < 40; i++) c.literal(w, i % 3 ? 'a' : 'b');
                           c.match(w, 3, 1);
                           c.literal(w, 257);
                           w.code(2, 2);
                           for (int i = 0; i < 40; i++) c.literal(w, 'a');
                           c.literal(w, 256);
                       }),
        1, "", nullptr);
    add("lone 1-bit literal/length code, its unused pattern met with data behind it",
        dynamic_stream(lengths(257, {{256, 1}}), one_dist,
                       [](BitWriter& w, const BlockCodes&) {
                           w.bits(1, 1);
                           w.bits(0x5555, 16);
                           w.bits(0x5555, 16);
                           w.bits(0x5555, 16);
                           w.bits(0x5555, 16);
                       }),
        1, "", "");
    {
        std::vector<CodeLengthItem> items = abc_literal_items();
        items.push_back({2});
        items.push_back({16, 0});  // three more 2s: one past NLIT + NDIST
        BitWriter w;
        dynamic_header(w, true, 257, 3, repeat_code_lengths(), items);
        add("a repeat runs past NLIT + NDIST", w.bytes(), 1, "", "");
    }
    {
        std::vector<CodeLengthItem> items = abc_literal_items();
        items.push_back({2});
        items.push_back({16, 0});  // ends exactly at NLIT + NDIST
        BitWriter w;
        dynamic_header(w, true, 257, 4, repeat_code_lengths(), items);
        BlockCodes c(abc_lit, lengths(4, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
        c.literal(w, 'c');
        c.literal(w, 'a');
        c.literal(w, 'b');
        c.literal(w, 256);
        add("a repeat ends exactly at NLIT + NDIST", w.bytes(), 0, "", "cab");
    }
    {
        // 16 first repeats length 0: 6 zeros, then 91 more.
        std::vector<CodeLengthItem> items = {{16, 3}, {18, 80}, {2}, {2}, {2}, {18, 127}, {18, 7}, {2}, {1}};
        BitWriter w;
        dynamic_header(w, true, 257, 1, repeat_code_lengths(), items);
        BlockCodes c(abc_lit, one_dist);
        c.literal(w, 'a');
        c.literal(w, 'c');
        c.literal(w, 256);
        add("code length 16 first repeats a length of 0", w.bytes(), 0, "", "ac");
    }
    {
        const std::vector<int> lit = lengths(288, {{'a', 2}, {256, 2}, {286, 2}, {287, 2}});
        const std::vector<int> dist = std::vector<int>(32, 5);
        for (int sym : {286, 287}) {
            add(sym == 286 ? "NLIT 288, NDIST 32: symbol 286 met" : "NLIT 288, NDIST 32: symbol 287 met",
                dynamic_stream(lit, dist,
                               [sym](BitWriter& w, const BlockCodes& c) {
                                   c.literal(w, 'a');
                                   c.literal(w, sym);
                               }),
                1, "", "");
        }
        add("NLIT 288, NDIST 32: other symbols decode",
            dynamic_stream(lit, dist,
                           [](BitWriter& w, const BlockCodes& c) {
                               c.literal(w, 'a');
                               c.literal(w, 'a');
                               c.literal(w, 256);
                           }),
            0, "", "aa");
    }
    add("NLIT 287 (distance code incomplete): symbol 286 met",
        dynamic_stream(lengths(287, {{'a', 2}, {256, 2}, {285, 2}, {286, 2}}), std::vector<int>(30, 5),
                       [](BitWriter& w, const BlockCodes& c) {
                           c.literal(w, 'a');
                           c.literal(w, 286);
                       }),
        1, "", "");
    for (int d : {30, 31}) {
        add(d == 30 ? "NDIST 32: distance 30 met" : "NDIST 32: distance 31 met",
            dynamic_stream(match_lit, lengths(32, {{30, 1}, {31, 1}}),
                           [d](BitWriter& w, const BlockCodes& c) {
                               c.literal(w, 'a');
                               c.literal(w, 257);
                               w.code(c.dist_codes[(size_t)d], 1);
                           }),
            1, "", "");
    }
    add("NDIST 31: distance 30 met", dynamic_stream(match_lit, lengths(31, {{29, 1}, {30, 1}}),
                                                     [](BitWriter& w, const BlockCodes& c) {
                                                         c.literal(w, 'a');
                                                         c.literal(w, 257);
                                                         w.code(c.dist_codes[30], 1);
                                                     }),
        1, "", "");
    {
        BitWriter w;
        w.block_header(true, 1);
        w.fixed_symbol('a');
        w.fixed_symbol(286);
        add("fixed code: symbol 286 met", w.bytes(), 1, "", "");
    }
    {
        BitWriter w;
        w.block_header(true, 1);
        w.fixed_symbol('a');
        w.fixed_symbol(257);
        w.fixed_distance(30);
        add("fixed code: distance 30 met", w.bytes(), 1, "", "");
    }
    return v;
}

TEST(InflateStreams, EachFailureGivesItsStatusAndMessage) {
    DecoderState d;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        DecodeResult got = d.run_compared(r.stream);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.errors, r.errors);
        if (r.output) {
            EXPECT_EQ(got.output(), r.output);
        }
    }
}

TEST(InflateStreams, QuietRunsShowNoIncompleteCodeMessage) {
    DecoderState d;
    d.g.quiet = 1;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        DecodeResult got = d.run(r.stream, INFLATE_PATH_AUTOMATIC);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.errors, "");
    }
}

// A fixed final block: s literals 0xFF (9-bit codes), then end-of-block
// (7 zero bits); 10 + 9 s bits. Cut after each whole byte, the missing bits
// read as zeros: if they are only end-of-block bits, or start where a code
// starts (seven zeros are the end-of-block code), decoding ends well with
// what was complete; otherwise a missing bit is consumed and the next
// request fails.
TEST(InflateStreams, StreamsCutShortAtEveryBitPositionNearTheirEnd) {
    DecoderState d;
    for (int s = 0; s <= 8; s++) {
        BitWriter w;
        w.block_header(true, 1);
        for (int i = 0; i < s; i++) w.fixed_symbol(0xFF);
        w.fixed_symbol(256);
        const int total = 10 + 9 * s;
        ASSERT_EQ((int)w.bit_length(), total);
        Bytes full = w.bytes();
        for (size_t t = 0; t <= full.size(); t++) {
            SCOPED_TRACE("literals " + std::to_string(s) + ", bytes " + std::to_string(t));
            const int have = 8 * (int)t;
            int want_status = 1, complete = -1;
            if (have >= total - 7) {
                want_status = 0;
                complete = s;
            } else if (have >= 3 && (have - 3) % 9 == 0) {
                want_status = 0;
                complete = (have - 3) / 9;
            }
            Bytes cut(full.begin(), full.begin() + (long)t);
            DecodeResult got = d.run_compared(cut);
            EXPECT_EQ(got.status, want_status);
            if (complete >= 0) {
                EXPECT_EQ(got.output(), std::string((size_t)complete, '\xFF'));
            }
        }
    }
}

// Reference model: a 32 KB circular window, bytes flushed as it fills.
struct Model {
    std::vector<uint8_t> window = std::vector<uint8_t>(WINDOW_SIZE);
    size_t pos = 0;
    std::string out;
    void put(uint8_t b) {
        window[pos] = b;
        out.push_back((char)b);
        pos = (pos + 1) % WINDOW_SIZE;
    }
    void match(int len, int dist) {
        for (int i = 0; i < len; i++) put(window[(pos + WINDOW_SIZE - (size_t)dist) % WINDOW_SIZE]);
    }
};

TEST(InflateStreams, MatchesAcrossTheWindowsEndAndBeforeTheMembersStart) {
    DecoderState d;
    Model m;
    // What the window holds before the member: earlier output or messages.
    for (size_t i = 0; i < WINDOW_SIZE; i++) d.g.window[i] = m.window[i] = (uint8_t)(i * 7 % 251);
    BitWriter w;
    // Reaching back before the first byte copies what the window holds.
    w.block_header(false, 1);
    w.fixed_match(5, 5);
    w.fixed_match(30, 32768);
    m.match(5, 5);
    m.match(30, 32768);
    for (int i = 0; i < 20; i++) {
        w.fixed_symbol('A' + i);
        m.put((uint8_t)('A' + i));
    }
    w.fixed_symbol(256);
    std::string filler;
    for (size_t i = m.pos; i < WINDOW_SIZE - 5; i++) filler.push_back((char)(i * 13 % 256));
    w.stored_block(false, filler);
    for (char c : filler) m.put((uint8_t)c);
    // A match that fills the window, is flushed, and goes on at its start;
    // then matches whose sources wrap or cross the window's end, with
    // enough input behind them for the fast loop.
    w.block_header(true, 1);
    struct Op {
        int len, dist;
    } ops[] = {{10, 3}, {0, 0}, {20, 40}, {258, 32768}, {30, 300}, {40, 290}, {100, 32000}, {258, 1}, {9, 7}};
    for (int round = 0; round < 3; round++) {
        for (const Op& op : ops) {
            if (op.len == 0) {
                w.fixed_symbol('Z');
                m.put('Z');
                continue;
            }
            w.fixed_match(op.len, op.dist);
            m.match(op.len, op.dist);
        }
        // The source of this one runs past the window's end to its start.
        int dist = (int)m.pos + 10;
        w.fixed_match(50, dist);
        m.match(50, dist);
    }
    for (int i = 0; i < 40; i++) {
        w.fixed_symbol('a' + i % 26);
        m.put((uint8_t)('a' + i % 26));
    }
    w.fixed_symbol(256);

    DecodeResult slow = d.run(w.bytes(), INFLATE_PATH_STEP_BY_STEP);
    EXPECT_EQ(slow.status, 0);
    ASSERT_EQ(slow.chunks.size(), 2u);
    EXPECT_EQ(slow.chunks[0].size(), (size_t)WINDOW_SIZE);
    EXPECT_TRUE(slow.output() == m.out);
    for (int32_t path : fast_paths()) {
        for (size_t i = 0; i < WINDOW_SIZE; i++) d.g.window[i] = (uint8_t)(i * 7 % 251);
        DecodeResult fast = d.run(w.bytes(), path);
        EXPECT_EQ(fast, slow) << path_name(path);
        EXPECT_GT(fast.fast_runs, 0u) << path_name(path);
    }
}

// Codes that fill the window, started at every distance from its end up to
// past a longest match: literals, and matches whose source lies in the
// window, in what the same match has put past the window's end, or a whole
// window back; then more codes (or the end of the member at once). Every
// path gives what a plain circular window gives, flush by flush.
TEST(InflateStreams, CodesThatFillTheWindowGoOnAtItsStart) {
    struct Op {
        int len, dist;  // a length of 0: a literal
    };
    const struct {
        const char* name;
        std::vector<Op> ops;
    } cases[] = {
        {"literals", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"a byte repeated", {{258, 1}, {0, 0}, {258, 1}}},
        {"a short period", {{100, 3}, {17, 7}}},
        {"a window back", {{258, 32768}, {0, 0}, {30, 32768}}},
        {"from before the window's end", {{40, 300}, {258, 260}, {10, 20}}},
    };
    for (const auto& c : cases) {
        for (int gap : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 40, 257, 258, 259, 273, 274, 275, 300}) {
            int total = 0;
            for (const Op& op : c.ops) total += op.len ? op.len : 1;
            if (gap > total) continue;
            for (bool more : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(gap) + " bytes before the end" +
                             (more ? "" : ", then the member's end"));
                Model m;
                for (size_t i = 0; i < WINDOW_SIZE; i++) m.window[i] = (uint8_t)(i * 7 % 251);
                BitWriter w;
                std::string filler;
                for (size_t i = 0; i < WINDOW_SIZE - (size_t)gap; i++) filler.push_back((char)(i * 13 % 256));
                w.stored_block(false, filler);
                for (char ch : filler) m.put((uint8_t)ch);
                w.block_header(true, 1);
                int n = 0;
                for (const Op& op : c.ops) {
                    if (op.len == 0) {
                        w.fixed_symbol('A' + n % 26);
                        m.put((uint8_t)('A' + n++ % 26));
                    } else {
                        w.fixed_match(op.len, op.dist);
                        m.match(op.len, op.dist);
                    }
                }
                for (int i = 0; more && i < 40; i++) {
                    w.fixed_symbol(i % 4 == 3 ? 'z' : 'a' + i % 26);
                    m.put((uint8_t)(i % 4 == 3 ? 'z' : 'a' + i % 26));
                }
                w.fixed_symbol(256);

                DecoderState d;
                for (size_t i = 0; i < WINDOW_SIZE; i++) d.g.window[i] = (uint8_t)(i * 7 % 251);
                DecodeResult slow = d.run(w.bytes(), INFLATE_PATH_STEP_BY_STEP);
                EXPECT_EQ(slow.status, 0);
                EXPECT_TRUE(slow.output() == m.out);
                ASSERT_FALSE(slow.chunks.empty());
                EXPECT_EQ(slow.chunks[0].size(), (size_t)WINDOW_SIZE);
                for (int32_t path : fast_paths()) {
                    for (size_t i = 0; i < WINDOW_SIZE; i++) d.g.window[i] = (uint8_t)(i * 7 % 251);
                    EXPECT_EQ(d.run(w.bytes(), path), slow) << path_name(path);
                }
                // The user quits at the full window: every path stops with
                // the input where the step-by-step path leaves it.
                d.g.message_sink = [](ConsoleState&, const char*, int, int) { return (int)MESSAGE_QUIT; };
                DecodeResult stopped = d.run(w.bytes(), INFLATE_PATH_STEP_BY_STEP);
                EXPECT_EQ(stopped.status, INFLATE_SINK_STOPPED);
                for (int32_t path : fast_paths()) EXPECT_EQ(d.run(w.bytes(), path), stopped) << path_name(path);
            }
        }
    }
}

Bytes fixed_ab() {
    BitWriter w;
    w.block_header(true, 1);
    w.fixed_symbol('a');
    w.fixed_symbol('b');
    w.fixed_symbol(256);
    return w.bytes();
}

TEST(InflateStreams, FixedTablesAreBuiltOnceAndAgainAfterAFailedBuild) {
    DecoderState d;
    FakeServices& fake = d.ts.fake;
    ASSERT_EQ(d.run(fixed_ab(), INFLATE_PATH_AUTOMATIC).output(), "ab");
    long after_first = fake.allocations;
    ASSERT_EQ(d.run(fixed_ab(), INFLATE_PATH_STEP_BY_STEP).output(), "ab");  // another member of the run
    EXPECT_EQ(fake.allocations, after_first);

    free_fixed_tables(d.g, d.g.dos);
    EXPECT_EQ(d.g.fixed_lit_table, nullptr);
    free_fixed_tables(d.g, d.g.dos);  // twice is harmless
    long before = fake.live_allocations;
    fake.fail_allocation_at = fake.allocations + 1;
    EXPECT_EQ(d.run(fixed_ab(), INFLATE_PATH_AUTOMATIC).status, 3);
    EXPECT_EQ(d.g.fixed_lit_table, nullptr);
    EXPECT_EQ(fake.live_allocations, before);
    fake.fail_allocation_at = 0;
    EXPECT_EQ(d.run(fixed_ab(), INFLATE_PATH_AUTOMATIC).output(), "ab");
    EXPECT_NE(d.g.fixed_lit_table, nullptr);
}

TEST(InflateStreams, EachRecordKeepsItsOwnFixedCodeForTheFastLoop) {
    // Another record's failed build of the fixed tables leaves this one's
    // packed tables, and with them the fast loop, as they were.
    Bytes data = text_like(6000, 24);
    Bytes stream = zlib_deflate(data, 6, Z_FIXED);
    DecoderState a;
    DecodeResult first = a.run(stream, INFLATE_PATH_AUTOMATIC);
    ASSERT_EQ(first.output(), to_string(data));
    ASSERT_GT(first.fast_runs, 0u);
    {
        DecoderState b;
        b.ts.fake.fail_allocation_at = b.ts.fake.allocations + 1;  // its fixed literal/length table
        EXPECT_EQ(b.run(stream, INFLATE_PATH_AUTOMATIC).status, INFLATE_NO_MEMORY);
        EXPECT_EQ(b.g.fixed_lit_table, nullptr);
    }
    current_capture() = &a.capture;
    DecodeResult again = a.run(stream, INFLATE_PATH_AUTOMATIC);
    EXPECT_EQ(again, first);
    EXPECT_GT(again.fast_runs, 0u);
}

TEST(InflateStreams, RunningOutOfMemoryForAnyDynamicTableGivesThree) {
    DecoderState d;
    FakeServices& fake = d.ts.fake;
    // (Read through the input layer and longer than its block: where a
    // block of input ends, the fast paths build the step-by-step path's
    // tables too.)
    Bytes data = text_like(80000, 21);
    Bytes stream = zlib_deflate(data, 6, Z_DEFAULT_STRATEGY);
    ASSERT_EQ(d.run(stream, INFLATE_PATH_AUTOMATIC).status, 0);  // (builds the fixed tables, if a block needs them)
    std::vector<int32_t> paths = fast_paths();
    paths.push_back(INFLATE_PATH_STEP_BY_STEP);
    for (int32_t path : paths) {
        SCOPED_TRACE(path_name(path));
        // With no blocks kept, every table of the run is asked of the
        // system (the fast paths build fewer: the step-by-step path's
        // tables of a block that ends in the fast loop are never needed).
        release_kept_tables(d.g.dos, d.g.kept_tables);
        const long live = fake.live_allocations;
        long start = fake.allocations;
        ASSERT_EQ(d.run_file(stream, 0, "", path).status, 0);
        const long tables = fake.allocations - start;
        ASSERT_GT(tables, path == INFLATE_PATH_STEP_BY_STEP ? 3 : 1);
        for (long k = 1; k <= tables; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            release_kept_tables(d.g.dos, d.g.kept_tables);
            fake.fail_allocation_at = fake.allocations + k;
            DecodeResult r = d.run_file(stream, 0, "", path);
            fake.fail_allocation_at = 0;
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.errors, "");
            // What the failed build had taken is kept; nothing else stays.
            release_kept_tables(d.g.dos, d.g.kept_tables);
            EXPECT_EQ(fake.live_allocations, live);
        }
    }
}

TEST(InflateStreams, AFailedWriteStopsDecodingAtOnce) {
    DecoderState d;
    FakeServices& fake = d.ts.fake;
    TempDir dir;
    std::string path = dir / "out.bin";
    d.g.to_stdout = 0;
    d.g.output_file = fake.create_output(path.c_str());
    ASSERT_GE(d.g.output_file, 0);
    snprintf(d.g.name_buffer, sizeof d.g.name_buffer, "big.txt");
    fake.short_write_at = fake.writes + 1;
    fake.input = "n\n";
    Bytes data = text_like(200000, 22);
    DecodeResult r = d.run(zlib_deflate(data, 6, Z_DEFAULT_STRATEGY), INFLATE_PATH_AUTOMATIC);
    EXPECT_EQ(r.status, INFLATE_SINK_STOPPED);
    EXPECT_EQ(d.g.write_failure, WRITE_FAILURE_STOP);
    EXPECT_EQ(fake.writes, 1);  // no window after the failed one
    EXPECT_NE(r.errors.find("big.txt:  write error (disk full?).  Continue? (y/n/^C) "), std::string::npos);
    fake.close(d.g.output_file);
}

// Raw Deflate of the pieces one after another, each ending a block (text of
// these sizes gets codes of its own).
Bytes deflate_in_blocks(const std::vector<Bytes>& pieces) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out;
    uint8_t chunk[1 << 16];
    for (size_t i = 0; i < pieces.size(); ++i) {
        z.next_in = const_cast<uint8_t*>(pieces[i].data());
        z.avail_in = (uInt)pieces[i].size();
        const int flush = i + 1 == pieces.size() ? Z_FINISH : Z_BLOCK;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    }
    deflateEnd(&z);
    return out;
}

TEST(InflateStreams, DynamicBlocksBuildTheirTablesInTheBlocksOfEarlierOnes) {
    std::vector<Bytes> varied, same;
    Bytes all_varied, all_same;
    for (uint32_t i = 0; i < 40; ++i) {
        varied.push_back(i % 3 == 2 ? runs(2000 + 150 * i, i + 1) : text_like(2000 + 150 * i, 40 + i));
        same.push_back(text_like(3000, 7));
        all_varied.insert(all_varied.end(), varied.back().begin(), varied.back().end());
        all_same.insert(all_same.end(), same.back().begin(), same.back().end());
    }
    // The tables of one block, all built (as the step-by-step path builds them).
    long one_block;
    {
        DecoderState d;
        const long before = d.ts.fake.allocations;
        ASSERT_EQ(d.run(deflate_in_blocks({same[0]}), INFLATE_PATH_STEP_BY_STEP).output(), to_string(same[0]));
        one_block = d.ts.fake.allocations - before;
        ASSERT_GT(one_block, 2);
    }
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "step by step" : "fast loop");
        // Forty blocks of the same code ask for the tables of one (the fast
        // loop's blocks build the step-by-step path's only where a window
        // ends in them).
        {
            DecoderState d;
            const long before = d.ts.fake.allocations;
            EXPECT_EQ(d.run(deflate_in_blocks(same), step).output(), to_string(all_same));
            if (step)
                EXPECT_EQ(d.ts.fake.allocations - before, one_block);
            else
                EXPECT_LE(d.ts.fake.allocations - before, one_block);
        }
        // Forty codes of their own decode as they are in blocks that held
        // others; a second member like it asks for no block at all.
        DecoderState d;
        const Bytes stream = deflate_in_blocks(varied);
        ASSERT_EQ(d.run(stream, step).output(), to_string(all_varied));
        const long before = d.ts.fake.allocations;
        DecodeResult again = d.run(stream, step);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.output(), to_string(all_varied));
        EXPECT_EQ(d.ts.fake.allocations - before, 0);
    }
}
}  // namespace

namespace {
// A member in memory ends, block and input, in the fast loop, also where
// windows end in it: of a dynamic block's tables, only the code-length
// code's is built, and what the run shows is the step-by-step path's.
TEST(InflateStreams, AMemberThatEndsInTheFastLoopBuildsOnlyItsCodeLengthTable) {
    Bytes repeated;
    const Bytes piece = binary_like(5000, 35);
    for (int i = 0; i < 20; i++) repeated.insert(repeated.end(), piece.begin(), piece.end());
    for (const Bytes& data :
         {text_like(1500, 31), binary_like(6000, 32), text_like(8000, 33), text_like(3 * WINDOW_SIZE / 2, 34), repeated}) {
        const Bytes stream = zlib_deflate(data, 6, Z_DEFAULT_STRATEGY);
        ASSERT_EQ(stream[0] & 7, 5);  // one dynamic block, the last
        SCOPED_TRACE(std::to_string(data.size()) + " bytes");
        DecoderState d;
        DecodeResult slow = d.run_compared(stream);
        EXPECT_EQ(slow.output(), to_string(data));
        for (int32_t path : {INFLATE_PATH_STEP_BY_STEP, INFLATE_PATH_FAST}) {
            release_kept_tables(d.g.dos, d.g.kept_tables);
            const long before = d.ts.fake.allocations;
            ASSERT_EQ(d.run(stream, path), slow);
            if (path == INFLATE_PATH_FAST)
                EXPECT_EQ(d.ts.fake.allocations - before, 1);
            else
                EXPECT_GT(d.ts.fake.allocations - before, 1);
        }
    }
}
}  // namespace

namespace {
// A dynamic block whose step-by-step tables wait until a block of input
// ends in it, with codes whose first levels are not the widths asked for:
// literal and length codes of 8 and 10 bits, an incomplete distance code of
// 6 and 7 bits (its first level is made 7 bits wide). Across the input
// block's end the step-by-step path decodes with the tables built then, and
// every path gives the same.
TEST(InflateStreams, TablesBuiltWhereABlockOfInputEndsHaveTheWidthsTheLengthsGive) {
    std::vector<int> lit(286, 0);
    for (int s = 0; s < 254; s++) lit[(size_t)s] = 8;
    for (int s : {254, 255, 256, 257, 258, 259, 265, 285}) lit[(size_t)s] = 10;
    const std::vector<int> dist = lengths(5, {{0, 6}, {3, 7}, {4, 7}});
    std::string expected;
    const Bytes stream = dynamic_stream(lit, dist, [&](BitWriter& w, const BlockCodes& c) {
        auto literal = [&](int byte) {
            c.literal(w, byte);
            expected += (char)byte;
        };
        auto match = [&](int length, int distance) {
            c.match(w, length, distance);
            for (int i = 0; i < length; i++) expected += expected[expected.size() - (size_t)distance];
        };
        for (int byte : {'w', 'x', 'y', 'z'}) literal(byte);
        for (int i = 0; i < 300; i++) {
            literal(i % 3 == 0 ? 254 : 'a' + i % 26);
            match(12, 4);
            match(11, 5 + i % 2);
            match(258, 1);
        }
        literal(256);
        expected.pop_back();
    });
    ASSERT_GT(expected.size(), 2u * WINDOW_SIZE);
    ASSERT_LT(stream.size(), (size_t)ARCHIVE_BLOCK_SIZE);
    // (The stream straddles the end of the file's first block.)
    const size_t offset = ARCHIVE_BLOCK_SIZE - stream.size() / 2;
    DecoderState d;
    DecodeResult slow = d.run_file(stream, offset, "", INFLATE_PATH_STEP_BY_STEP);
    EXPECT_EQ(slow.status, 0);
    EXPECT_GT(slow.reads, 0);  // (the second block)
    const std::string got = slow.output();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin(), (long)got.size());
    for (int32_t path : fast_paths()) {
        DecodeResult fast = d.run_file(stream, offset, "", path);
        EXPECT_EQ(fast, slow) << path_name(path);
        EXPECT_GT(fast.fast_runs, 2u) << path_name(path);
    }
}
}  // namespace
