// The input layer: aligned block reads, seeks with the prefix, block and
// byte reads, and the fence around a member's data.
#include "input/input.h"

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

}  // namespace
