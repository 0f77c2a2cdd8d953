// The input layer: aligned block reads, seeks with the prefix, block and
// byte reads, and the fence around a member's data.
#include "input/input.h"

#include <algorithm>

#include "support/archive_fixture.h"

namespace {

using InputTest = ArchiveTest;

TEST_F(InputTest, SeekAddsPrefixAndReadsTheAlignedBlock) {
    open_bytes(pattern(20000));
    g.prefix_bytes = 9000;
    long reads = fake.reads, seeks = fake.seeks;
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 0), RC_OK);
    EXPECT_EQ(g.buffer_file_offset, 8192);
    EXPECT_EQ(g.input_next - g.input_buffer, 808);
    EXPECT_EQ(g.input_left, 8192 - 808);
    EXPECT_EQ(*g.input_next, pattern_at(9000));
    EXPECT_EQ(fake.reads - reads, 1);
    EXPECT_EQ(fake.seeks - seeks, 1);
}

TEST_F(InputTest, SeeksInsideTheHeldBlockCostNoFileAccess) {
    open_bytes(pattern(20000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 100), RC_OK);
    long reads = fake.reads, seeks = fake.seeks;
    uint8_t b[10];
    ASSERT_EQ(read_block(g, g, g, g.dos, b, 10), 10);
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8000), RC_OK);
    EXPECT_EQ(g.input_left, 192);
    EXPECT_EQ(*g.input_next, pattern_at(8000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 5), RC_OK);  // backwards, still the same block
    EXPECT_EQ(g.input_left, 8192 - 5);
    EXPECT_EQ(fake.reads - reads, 0);
    EXPECT_EQ(fake.seeks - seeks, 0);
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8192), RC_OK);  // the next block costs one read
    EXPECT_EQ(fake.reads - reads, 1);
    EXPECT_EQ(*g.input_next, pattern_at(8192));
}

TEST_F(InputTest, SeekInsideAShortLastBlockCountsOnlyWhatIsHeld) {
    open_bytes(pattern(8192 + 100));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8192 + 10), RC_OK);
    EXPECT_EQ(g.input_left, 90);
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8192 + 60), RC_OK);
    EXPECT_EQ(g.input_left, 40);
}

TEST_F(InputTest, SeekBeforeTheFileIsSevereAndTouchesNothing) {
    open_bytes(pattern(100));
    g.prefix_bytes = 10;
    long reads = fake.reads, seeks = fake.seeks;
    uint8_t* next = g.input_next;
    EXPECT_EQ(seek_archive(g, g, g, g.dos, -11), RC_SEVERE);
    EXPECT_EQ(fake.err, std::string("error [") + path +
                            "]:  attempt to seek before beginning of zipfile\n" WEXOR_BINARY_HINT);
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(fake.seeks, seeks);
    EXPECT_EQ(g.input_next, next);
    EXPECT_EQ(seek_archive(g, g, g, g.dos, -10), RC_OK);  // exactly the start of the file
}

TEST_F(InputTest, AnOffsetThatWrapsIsSeenAsBeforeTheStart) {
    open_bytes(pattern(100));
    g.prefix_bytes = 0x100;
    EXPECT_EQ(seek_archive(g, g, g, g.dos, (int32_t)0x7FFFFFF0), RC_SEVERE);
}

TEST_F(InputTest, SeekPastTheEndIsEarlyEofAndLeavesNothingToHandOut) {
    open_bytes(pattern(100));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 10), RC_OK);
    EXPECT_EQ(seek_archive(g, g, g, g.dos, 9000), RC_EARLY_EOF);
    EXPECT_EQ(g.input_left, 0);
    // A second seek into the same (empty) block must not hand out the bytes
    // of the block read before.
    EXPECT_EQ(seek_archive(g, g, g, g.dos, 9000), RC_OK);
    EXPECT_LE(g.input_left, 0);
    uint8_t b[4];
    EXPECT_EQ(read_block(g, g, g, g.dos, b, 4), 0);
    EXPECT_EQ(seek_archive(g, g, g, g.dos, 10), RC_OK);
    EXPECT_EQ(*g.input_next, pattern_at(10));
}

TEST_F(InputTest, ReadBlockReturnsWhatTheFileStillHas) {
    // 10 bytes left in the buffer, 5 more in the file.
    open_bytes(pattern(8192 + 5));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8182), RC_OK);
    uint8_t b[26];
    ASSERT_EQ(read_block(g, g, g, g.dos, b, 26), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(b[i], pattern_at(8182 + i)) << i;
    EXPECT_EQ(read_block(g, g, g, g.dos, b, 0), 0);
}

TEST_F(InputTest, ReadBlockAcrossSeveralBlocks) {
    open_bytes(pattern(30000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 100), RC_OK);
    std::vector<uint8_t> b(20000);
    ASSERT_EQ(read_block(g, g, g, g.dos, b.data(), 20000), 20000);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(b[i], pattern_at(100 + i)) << i;
    EXPECT_EQ(g.buffer_file_offset, 16384);
    EXPECT_EQ(position(), 20100);
}

TEST_F(InputTest, FailedReadInReadBlockReportsAndGivesNothing) {
    open_bytes(pattern(20000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8180), RC_OK);
    fake.fail_read_at = fake.reads + 1;
    uint8_t b[30];
    EXPECT_EQ(read_block(g, g, g, g.dos, b, 30), 0);
    EXPECT_EQ(fake.err, "error:  zipfile read error\n");
}

// Pieces read elsewhere (the names read again from the central directory)
// come from one read of what follows the first, until a piece lies outside
// what that read brought; the buffered input never moves.
TEST_F(InputTest, ReadsElsewhereShareOneReadOfWhatFollows) {
    const uint32_t size = 3 * ASIDE_SIZE + 100;
    open_bytes(pattern(size));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 8000), RC_OK);
    const uint8_t* next = g.input_next;
    const int32_t left = g.input_left;
    struct Step {
        uint32_t position;
        int32_t asked, got;
        bool reads;
    } steps[] = {
        {100, 20, 20, true},                      // the first piece: one read
        {150, 511, 511, false},                   // behind it, among what came along
        {100 + ASIDE_SIZE - 10, 10, 10, false},   // up to the end of what came
        {100 + ASIDE_SIZE - 10, 11, 11, true},    // one byte past it: read anew from there
        {50, 5, 5, true},                         // before what is held
        {size - 10, 20, 10, true},                // across the end of the file: what there is
        {size + 5000, 0, 0, false},               // nothing asked, nothing read
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.asked) + " at " + std::to_string(s.position));
        const size_t reads = fake.read_calls.size();
        int32_t n = s.asked;
        const uint8_t* p = read_elsewhere(g, g, g.dos, s.position, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(n, s.got);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], pattern_at(s.position + (uint32_t)i)) << i;
        EXPECT_EQ(fake.read_calls.size() - reads, s.reads ? 1u : 0u);
    }
    EXPECT_EQ(g.input_next, next);
    EXPECT_EQ(g.input_left, left);

    // A failed read says so, gives nothing and keeps nothing: the next piece
    // is read again, even one the failed read would have brought.
    fake.fail_read_at = fake.reads + 1;
    int32_t n = 10;
    EXPECT_EQ(read_elsewhere(g, g, g.dos, 2 * ASIDE_SIZE, n), nullptr);
    EXPECT_EQ(fake.err, "error:  zipfile read error\n");
    const size_t reads = fake.read_calls.size();
    n = 10;
    const uint8_t* p = read_elsewhere(g, g, g.dos, 2 * ASIDE_SIZE + 5, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(p[0], pattern_at(2 * ASIDE_SIZE + 5));
    EXPECT_EQ(fake.read_calls.size() - reads, 1u);
}

// The member's data: 100 bytes at 1000, followed by more of the file.
class FenceTest : public ArchiveTest {
protected:
    void SetUp() override {
        open_bytes(pattern(20000));
        ASSERT_EQ(seek_archive(g, g, g, g.dos, 1000), RC_OK);
    }
};

TEST_F(FenceTest, NextByteStopsExactlyAtTheMembersEnd) {
    g.compressed_left = 100;
    fence_input(g);
    EXPECT_EQ(g.held_back_count, 8192 - 1100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(next_byte(g, g, g, g.dos), pattern_at(1000 + i)) << i;
    EXPECT_EQ(next_byte(g, g, g, g.dos), -1);
    EXPECT_EQ(g.compressed_left, -1);
    EXPECT_EQ(next_byte(g, g, g, g.dos), -1);
    EXPECT_EQ(next_byte(g, g, g, g.dos), -1);
    EXPECT_EQ(g.compressed_left, -3);

    // Unfenced, the window reaches to the end of the block again, the
    // over-read bytes counted as consumed; the next header in this block
    // costs no read.
    unfence_input(g);
    EXPECT_EQ(g.input_next + g.input_left, g.input_buffer + 8192);
    EXPECT_EQ(g.input_next - g.input_buffer, 1103);
    long reads = fake.reads;
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 1100), RC_OK);
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(g.input_left, 8192 - 1100);
}

TEST_F(FenceTest, UnfenceOfAnAbandonedMemberGivesBackItsRest) {
    g.compressed_left = 100;
    fence_input(g);
    for (int i = 0; i < 40; ++i) next_byte(g, g, g, g.dos);
    unfence_input(g);
    EXPECT_EQ(g.compressed_left, 60);
    EXPECT_EQ(g.input_next - g.input_buffer, 1040);
    EXPECT_EQ(g.input_left, 8192 - 1040);
}

TEST_F(FenceTest, EmptyMemberGivesEndAtOnce) {
    g.compressed_left = 0;
    fence_input(g);
    EXPECT_EQ(next_byte(g, g, g, g.dos), -1);
    EXPECT_EQ(g.compressed_left, -1);
}

TEST_F(FenceTest, DataAcrossRefillsIsFencedAfterEachRefill) {
    // 12000 bytes from 1000: the buffer's 7192, then 4808 of the next block.
    g.compressed_left = 12000;
    fence_input(g);
    EXPECT_EQ(g.held_back_count, 0);
    long reads = fake.reads;
    for (int i = 0; i < 12000; ++i) ASSERT_EQ(next_byte(g, g, g, g.dos), pattern_at(1000 + i)) << i;
    EXPECT_EQ(next_byte(g, g, g, g.dos), -1);
    EXPECT_EQ(fake.reads - reads, 1);
    EXPECT_EQ(g.held_back_count, 8192 - 4808);
    unfence_input(g);
    EXPECT_EQ(g.input_next + g.input_left, g.input_buffer + 8192);
    EXPECT_EQ(*g.input_next, pattern_at(13001));  // one byte over-read
}

TEST_F(FenceTest, DataRunningPastTheEndOfTheFileEnds) {
    g.compressed_left = 30000;
    fence_input(g);
    int n = 0;
    while (next_byte(g, g, g, g.dos) >= 0) ++n;
    EXPECT_EQ(n, 19000);
}

TEST_F(FenceTest, ReadErrorInMemberDataIsReportedAndNothingMoreIsRead) {
    g.compressed_left = 12000;
    fence_input(g);
    for (int i = 0; i < 7192; ++i) next_byte(g, g, g, g.dos);
    fake.fail_read_at = fake.reads + 1;
    EXPECT_EQ(next_byte(g, g, g, g.dos), INPUT_FAILED);
    EXPECT_FALSE(fake.exited);
    EXPECT_TRUE(input_failed(g));
    EXPECT_EQ(fake.err, "error:  zipfile read error\n");
    // The file's position is unknown now: no further read, no second message.
    const long reads = fake.reads;
    EXPECT_EQ(next_byte(g, g, g, g.dos), INPUT_FAILED);
    EXPECT_EQ(read_byte(g, g, g, g.dos), INPUT_FAILED);
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(fake.err, "error:  zipfile read error\n");
}

// A stored member's data as the member loop takes it: into a window of
// 32768 bytes that goes out whenever it is full, each call asking for the
// room left in it.
struct Taken {
    std::vector<uint8_t> bytes;
    long reads = 0;
    size_t largest_read = 0;
    int last = 0;  // what ended it
};

class MemberDataTest : public ArchiveTest {
protected:
    Taken take(int32_t size) {
        Taken r;
        g.compressed_left = size;
        fence_input(g);
        std::vector<uint8_t> window(WINDOW_SIZE);
        int32_t filled = 0;
        const size_t calls_before = fake.read_calls.size();
        const long reads = fake.reads;
        for (;;) {
            int32_t n = read_member_data(g, g, g, g.dos, window.data() + filled, WINDOW_SIZE - filled);
            if (n < 0) {
                r.last = n;
                break;
            }
            r.bytes.insert(r.bytes.end(), window.data() + filled, window.data() + filled + n);
            filled = (filled + n) % WINDOW_SIZE;
        }
        r.reads = fake.reads - reads;
        for (size_t i = calls_before; i < fake.read_calls.size(); ++i)
            r.largest_read = std::max(r.largest_read, fake.read_calls[i].size);
        return r;
    }
};

TEST_F(MemberDataTest, ComesInReadsAsLargeAsTheWindow) {
    // Where the data start in the file, and how long they are: inside a
    // block, across a few, many windows from inside a block, and ending on
    // a block boundary after a whole window read past the buffer and after
    // a read shorter than a block.
    const struct {
        int32_t start, size;
    } cases[] = {{5000, 100}, {100, 20000}, {1000, 200000}, {7000, 100000}, {8192, 65536}, {1000, 40960 - 1000}};
    open_bytes(pattern(250000));
    for (const auto& c : cases) {
        SCOPED_TRACE("data at " + std::to_string(c.start) + ", " + std::to_string(c.size) + " bytes");
        const int32_t end = c.start + c.size;
        g.buffer_file_offset = INPUT_NO_BLOCK;  // as after the walk: the block is read afresh
        ASSERT_EQ(seek_archive(g, g, g, g.dos, c.start), RC_OK);
        Taken t = take(c.size);
        EXPECT_EQ(t.last, INPUT_END);
        ASSERT_EQ(t.bytes.size(), (size_t)c.size);
        for (int32_t i = 0; i < c.size; ++i) ASSERT_EQ(t.bytes[(size_t)i], pattern_at((size_t)(c.start + i))) << i;
        EXPECT_LE(t.largest_read, (size_t)WINDOW_SIZE);
        // The buffered first block, a read per window, the block of the end.
        EXPECT_LE(t.reads, c.size / WINDOW_SIZE + 2) << t.reads;
        unfence_input(g);

        // What follows the member lies in the buffer: the next local header
        // costs no read. Any position before is read as it is in the file.
        const long reads = fake.reads, seeks = fake.seeks;
        ASSERT_TRUE(position_input(g, g, g.dos, end));
        EXPECT_EQ(*g.input_next, pattern_at((size_t)end));
        EXPECT_EQ(fake.reads - reads, 0);
        EXPECT_EQ(fake.seeks - seeks, 0);
        for (int32_t back : {1, 100, 8000, 9000, 40000}) {
            if (back > c.size) continue;
            ASSERT_TRUE(position_input(g, g, g.dos, end - back));
            uint8_t b[2];
            ASSERT_EQ(read_block(g, g, g, g.dos, b, 2), 2);
            EXPECT_EQ(b[0], pattern_at((size_t)(end - back))) << back;
            EXPECT_EQ(b[1], pattern_at((size_t)(end - back + 1))) << back;
        }
    }
}

TEST_F(MemberDataTest, PastTheEndOfTheFileEndsWithTheFile) {
    open_bytes(pattern(150000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 1000), RC_OK);
    Taken t = take(400000);
    EXPECT_EQ(t.last, INPUT_END);
    ASSERT_EQ(t.bytes.size(), 149000u);
    for (size_t i = 0; i < t.bytes.size(); ++i) ASSERT_EQ(t.bytes[i], pattern_at(1000 + i)) << i;
}

TEST_F(MemberDataTest, AFailedReadPastTheBufferIsTheLastOne) {
    open_bytes(pattern(300000));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 1000), RC_OK);
    g.compressed_left = 200000;
    fence_input(g);
    std::vector<uint8_t> window(WINDOW_SIZE);
    ASSERT_EQ(read_member_data(g, g, g, g.dos, window.data(), WINDOW_SIZE), 8192 - 1000);  // the buffered part
    fake.fail_read_at = fake.reads + 1;
    EXPECT_EQ(read_member_data(g, g, g, g.dos, window.data(), WINDOW_SIZE), INPUT_FAILED);
    EXPECT_TRUE(input_failed(g));
    const long reads = fake.reads;
    EXPECT_EQ(read_member_data(g, g, g, g.dos, window.data(), WINDOW_SIZE), INPUT_FAILED);
    EXPECT_EQ(read_byte(g, g, g, g.dos), INPUT_FAILED);
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(fake.err, "error:  zipfile read error\n");
}

}  // namespace
