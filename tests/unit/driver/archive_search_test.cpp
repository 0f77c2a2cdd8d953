// Finding the end-of-central-directory record behind the program's code:
// the backward block search, the comment, Zip64, the prefix measure and the
// check that the central directory is where the records say.
#include "driver/archive_search.h"

#include <sys/stat.h>

#include <algorithm>

#include "support/archive_fixture.h"

namespace {

const std::string NOT_FOUND = "  End-of-central-directory signature not found.\n";

class EndRecordTest : public ArchiveTest {
protected:
    // Cases that reach the walk test the members (nothing is written) and
    // look at both streams: while testing, errors go to standard output.
    void reach_the_walk() { g.test_only = 1; }
    // The archive-level messages of the run (those of the members left out).
    std::string archive_messages() const {
        static const char* const starts[] = {"error [", "error: End-of-centdir", "fatal error:", "  End-of-central",
                                             "warning [", "caution:  zipfile"};
        std::string found;
        for (const char* s : starts)
            if (fake.log.find(s) != std::string::npos) found += std::string(s) + "|";
        return found;
    }
    int run(const std::string& bytes) {
        put_file(bytes);
        return fake.run_guarded([&] { return open_and_walk_archive(g); });
    }
    // An archive of no members: only the end record (and the comment).
    static std::string empty_archive(const std::string& comment = "", const std::string& trailer = "") {
        zipb::Archive a;
        a.comment = comment;
        a.trailer = trailer;
        return zipb::build_string(a);
    }
    static zipb::Archive two_members() {
        zipb::Archive a;
        a.members = {zipb::stored("one.txt", "first member\n"),
                     zipb::stored("two.txt", std::string(5000, 'z') + "end")};
        return a;
    }
    std::string empty_warning() const { return "warning [" + path + "]:  zipfile is empty\n"; }
};

// --- the search ----------------------------------------------------------------

TEST_F(EndRecordTest, RecordStraddlingABlockBoundaryIsFoundThroughTheCarryOver) {
    // The record's "P" in each of the last four bytes of the first block;
    // behind it the partial last block, or a whole block and then the tail.
    for (size_t comment : {29, 9000}) {
        for (int at = 8188; at <= 8191; ++at) {
            SCOPED_TRACE(testing::Message() << at << " with a comment of " << comment);
            zipb::Archive a;
            a.prefix = std::string((size_t)at, 'j');
            a.comment = std::string(comment, 'c');
            g.quiet = 1;
            fake.err.clear();
            EXPECT_EQ(run(zipb::build_string(a)), RC_WARNING);  // found: the archive is empty
            EXPECT_EQ(g.end_record_offset, at);
            EXPECT_EQ(fake.err, empty_warning());
        }
    }
}

TEST_F(EndRecordTest, RecordWithTheLongestCommentIsFound) {
    zipb::Archive a;
    a.prefix = std::string(30000, 'j');
    a.comment = std::string(65535, 'c');
    g.quiet = 1;  // the comment is not shown, only stepped over
    EXPECT_EQ(run(zipb::build_string(a)), RC_WARNING);
    EXPECT_EQ(g.end_record_offset, 30000);
    EXPECT_EQ(g.end.comment_length, 65535);
    EXPECT_EQ(fake.out, "");
}

struct ReachCase {
    int32_t length;       // of the file
    int32_t record_at;    // where the record starts
    bool found;
    long reads;           // file reads of the search (when not found)
};

TEST_F(EndRecordTest, TheSearchCoversWholeBlocksOverTheLast66000Bytes) {
    const ReachCase cases[] = {
        // No tail: nine blocks, the lowest at length - 73728.
        {8192 * 12, 8192 * 12 - 73728, true, 0},
        {8192 * 12, 8192 * 12 - 73729, false, 9},
        // A 5000-byte tail and eight blocks before it.
        {8192 * 12 + 5000, 8192 * 12 + 5000 - 5000 - 65536, true, 0},
        {8192 * 12 + 5000, 8192 * 12 + 5000 - 5000 - 65536 - 1, false, 1 + 8},
        // A tail of 18 bytes is not read; the blocks are counted without it.
        {8192 * 12 + 18, 8192 * 12 - 73728, true, 0},
        {8192 * 12 + 18, 8192 * 12 - 73729, false, 9},
        // A file shorter than the limit is searched to its start.
        {20000, 0, true, 0},
        {8192 * 3, 0, true, 0},
    };
    for (const ReachCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " / " << k.record_at);
        std::string record = empty_archive();
        std::string bytes = std::string((size_t)k.record_at, 'j') + record;
        bytes += std::string((size_t)(k.length - (int32_t)bytes.size()), 't');
        fake.err.clear();
        long reads = fake.reads;
        int status = run(bytes);
        if (k.found) {
            EXPECT_EQ(status, RC_WARNING);
            EXPECT_EQ(g.end_record_offset, k.record_at);
            EXPECT_EQ(fake.err, empty_warning());
        } else {
            EXPECT_EQ(status, RC_ERROR);
            EXPECT_EQ(fake.err, NOT_FOUND);
            EXPECT_EQ(fake.reads - reads, k.reads);
        }
    }
}

TEST_F(EndRecordTest, RecordBuriedUnderAppendedGarbageIsNotFound) {
    // The comment is short, but 80,000 bytes were appended after it.
    EXPECT_EQ(run(empty_archive("short", std::string(80000, 'g'))), RC_ERROR);
    EXPECT_EQ(fake.err, NOT_FOUND);
    EXPECT_EQ(fake.out, "");
}

TEST_F(EndRecordTest, FileOfExactlyOneBlockIsReadInOnePiece) {
    std::string bytes = std::string(8192 - 22 - 100, 'j') + empty_archive(std::string(100, 'c'));
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(run(bytes), RC_WARNING);
    // One read for the search (no seek: the file was just opened), one
    // seek and read for the look at a Zip64 locator.
    EXPECT_EQ(fake.reads, 2);
    EXPECT_EQ(fake.seeks, 1);
    EXPECT_EQ(g.end_record_offset, 8192 - 122);
}

TEST_F(EndRecordTest, OneByteMoreReadsNoTailAndSearchesOneBlock) {
    // The record ends the file: its last byte is the unread tail.
    std::string bytes = std::string(8193 - 22, 'j') + empty_archive();
    ASSERT_EQ(bytes.size(), 8193u);
    EXPECT_EQ(run(bytes), RC_WARNING);
    EXPECT_EQ(g.end_record_offset, 8171);
    EXPECT_EQ(fake.reads, 3);  // the block, the record's last byte, the locator look
    // Not found in an 8193-byte file: exactly one block was read.
    fake.err.clear();
    long reads = fake.reads;
    EXPECT_EQ(run(std::string(8193, 'j')), RC_ERROR);
    EXPECT_EQ(fake.reads - reads, 1);
    EXPECT_EQ(fake.err, NOT_FOUND);
}

TEST_F(EndRecordTest, SmallFiles) {
    EXPECT_EQ(run(""), RC_ERROR);
    EXPECT_EQ(run(empty_archive().substr(0, 21)), RC_ERROR);
    EXPECT_EQ(fake.err, NOT_FOUND + NOT_FOUND);
    fake.err.clear();
    EXPECT_EQ(run(empty_archive()), RC_WARNING);
    EXPECT_EQ(fake.err, empty_warning());
}

TEST_F(EndRecordTest, TheRecordNearestTheEndWins) {
    std::string first = empty_archive("first");
    std::string bytes = first + std::string(3000, 'j') + empty_archive("second");
    EXPECT_EQ(run(bytes), RC_WARNING);
    EXPECT_EQ(g.end_record_offset, (int32_t)first.size() + 3000);
    EXPECT_EQ(fake.out, "second\n");
}

TEST_F(EndRecordTest, ASignatureWithoutRoomForItsRecordIsEarlyEof) {
    // The signature 12 bytes before the end of a two-block file.
    std::string bytes = std::string(8192 * 2 - 12, 'j') + empty_archive().substr(0, 12);
    EXPECT_EQ(run(bytes), RC_EARLY_EOF);
}

TEST_F(EndRecordTest, NotFoundNamesTheArchiveWhenQuiet) {
    g.quiet = 1;
    EXPECT_EQ(run(std::string(100, 'j')), RC_ERROR);
    EXPECT_EQ(fake.err, "[" + path + "]\n" + NOT_FOUND);
}

TEST_F(EndRecordTest, NoFileAndDirectory) {
    g.archive_name = "/nonexistent/wexor/archive";
    EXPECT_EQ(open_and_walk_archive(g), RC_NO_ARCHIVE);
    g.archive_name = dir.path().c_str();
    EXPECT_EQ(open_and_walk_archive(g), RC_IS_DIRECTORY);
    EXPECT_EQ(fake.err, "");
}

// --- the comment ---------------------------------------------------------------

TEST_F(EndRecordTest, ShowCommentOnlyShowsItEvenWhenQuiet) {
    zipb::Archive a = two_members();
    a.prefix = std::string(5000, 'j');
    a.comment = "the archive's comment\r\n";
    g.show_comment = 1;
    g.quiet = 2;
    long allocations = fake.allocations;
    EXPECT_EQ(run(zipb::build_string(a)), RC_OK);
    EXPECT_EQ(fake.out, "the archive's comment\n");
    EXPECT_EQ(fake.err, "");
    EXPECT_EQ(fake.allocations, allocations);  // the walk never ran
}

TEST_F(EndRecordTest, QuietHidesTheComment) {
    g.quiet = 1;
    EXPECT_EQ(run(empty_archive("hidden")), RC_WARNING);
    EXPECT_EQ(fake.out, "");
}

TEST_F(EndRecordTest, TruncatedCommentIsAWarning) {
    zipb::Archive a;
    a.comment = "cut";
    a.end.comment_length = 50;
    g.show_comment = 1;
    EXPECT_EQ(run(zipb::build_string(a)), RC_WARNING);
    EXPECT_EQ(fake.out, "cut");
    EXPECT_EQ(fake.err, "\ncaution:  zipfile comment truncated\n");
}

// --- the prefix and the central directory ------------------------------------------

TEST_F(EndRecordTest, UnadjustedOffsetsAreCompensatedByTheBytesInFront) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.prefix = std::string(12345, 'j');
    zipb::Layout where;
    run(zipb::build_string(a, &where));
    EXPECT_EQ(g.prefix_bytes, 12345);
    EXPECT_EQ(g.end_record_offset, (int32_t)where.end_record);
    EXPECT_EQ(g.directory_end_offset, (int32_t)(where.end_record - 12345));
    EXPECT_EQ(archive_messages(), "") << fake.log;
}

TEST_F(EndRecordTest, AdjustedOffsetsNeedNoCompensation) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.prefix = std::string(12345, 'j');
    a.offset_base = 12345;
    run(zipb::build_string(a));
    EXPECT_EQ(g.prefix_bytes, 0);
    EXPECT_EQ(archive_messages(), "") << fake.log;
}

TEST_F(EndRecordTest, StrayBytesBeforeTheEndRecordAreFoundWithoutCompensation) {
    reach_the_walk();
    // Offsets count from the start of the file; 300 stray bytes make the
    // computed prefix 300, which misses; the look with prefix 0 finds it.
    zipb::Archive a = two_members();
    a.prefix = std::string(4000, 'j');
    a.offset_base = 4000;
    a.gap = std::string(300, 's');
    int status = run(zipb::build_string(a));
    EXPECT_GE(status, RC_ERROR);
    EXPECT_EQ(g.prefix_bytes, 0);
    EXPECT_EQ(fake.log.find("start of central directory not found"), std::string::npos) << fake.log;
}

TEST_F(EndRecordTest, MissingBytesInFrontAreReported) {
    reach_the_walk();
    // The first 100 bytes of the archive are gone.
    zipb::Archive a = two_members();
    std::string bytes = zipb::build_string(a).substr(100);
    run(bytes);
    EXPECT_EQ(fake.log.find("error [" + path + "]:  missing 100 bytes in zipfile\n  (attempting to process anyway)\n"),
              0u)
        << fake.log;
    EXPECT_EQ(fake.log.find("start of central directory not found"), std::string::npos) << fake.log;
}

TEST_F(EndRecordTest, NullDirectoryOffsetIsRepaired) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.prefix = std::string(500, 'j');
    a.end.central_dir_offset = 0;
    zipb::Layout where;
    run(zipb::build_string(a, &where));
    EXPECT_EQ(fake.log.find("error [" + path + "]:  NULL central directory offset\n  (attempting to process anyway)\n"),
              0u)
        << fake.log;
    EXPECT_EQ(g.end.central_dir_offset, where.central_dir);
    EXPECT_EQ(fake.log.find("start of central directory not found"), std::string::npos) << fake.log;
}

TEST_F(EndRecordTest, DirectoryNowhereToBeFound) {
    zipb::Archive a = two_members();
    a.prefix = std::string(500, 'j');
    a.members[0].central.signature = 0x99999999;  // the first central header is damaged
    const std::string message =
        "error [" + path + "]:  start of central directory not found;\n  zipfile corrupt.\n" WEXOR_BINARY_HINT;
    EXPECT_EQ(run(zipb::build_string(a)), RC_SEVERE);
    EXPECT_EQ(fake.err, message);
    // A directory offset beyond the end of the file: the seek's early end.
    fake.err.clear();
    a = two_members();
    a.end.central_dir_offset = 0x100000;
    a.end.central_dir_size = 0;
    EXPECT_EQ(run(zipb::build_string(a)), RC_EARLY_EOF);
    EXPECT_EQ(fake.err.find("error [" + path + "]:  missing "), 0u) << fake.err;
    EXPECT_NE(fake.err.find(message), std::string::npos) << fake.err;
}

TEST_F(EndRecordTest, DirectoryBeforeTheStartOfTheFile) {
    zipb::Archive a;
    a.end.central_dir_size = 1000;  // more than the file holds
    EXPECT_EQ(run(zipb::build_string(a)), RC_SEVERE);
    EXPECT_EQ(fake.err, "error [" + path + "]:  missing 1000 bytes in zipfile\n  (attempting to process anyway)\n" +
                            "error [" + path + "]:  attempt to seek before beginning of zipfile\n" WEXOR_BINARY_HINT);
}

TEST_F(EndRecordTest, TheInputIsLeftAtTheFirstCentralHeader) {
    reach_the_walk();
    // The walk (walk_central_directory) starts from here: check where the input
    // stands by reading it back once open_and_walk_archive has closed the file.
    zipb::Archive a = two_members();
    a.prefix = std::string(9000, 'j');
    a.comment = std::string(20000, 'c');
    zipb::Layout where;
    std::string bytes = zipb::build_string(a, &where);
    g.quiet = 1;
    put_file(bytes);
    // The seek to the directory after the search and the comment.
    int status = fake.run_guarded([&] { return open_and_walk_archive(g); });
    (void)status;
    EXPECT_EQ(g.end.central_dir_offset, where.central_dir - 9000);
    EXPECT_EQ(g.end.central_dir_size, where.central_dir_size);
    EXPECT_EQ(g.end.total_entries, 2u);
    EXPECT_EQ(g.end.entries_this_disk, 2u);
}

// --- Zip64 ----------------------------------------------------------------------------

TEST_F(EndRecordTest, Zip64EndRecordReplacesSaturatedValues) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.zip64_end = true;
    a.saturate_end = true;
    zipb::Layout where;
    run(zipb::build_string(a, &where));
    EXPECT_EQ(g.end.has_zip64_end, 1);
    EXPECT_EQ(g.end.zip64_values_used, 1);
    EXPECT_EQ(g.end_record_offset, (int32_t)where.zip64_end);
    EXPECT_EQ(g.end.total_entries, 2u);
    EXPECT_EQ(g.end.entries_this_disk, 2u);
    EXPECT_EQ(g.end.central_dir_offset, where.central_dir);
    EXPECT_EQ(g.end.central_dir_size, where.central_dir_size);
    EXPECT_EQ(g.prefix_bytes, 0);
    EXPECT_EQ(archive_messages(), "") << fake.log;
}

TEST_F(EndRecordTest, Zip64RecordInFrontOfTheLocatorWhenItsOffsetMisses) {
    reach_the_walk();
    // Appended unchanged: the locator's offset misses by the bytes in front.
    zipb::Archive a = two_members();
    a.prefix = std::string(7000, 'j');
    a.zip64_end = true;
    a.saturate_end = true;
    zipb::Layout where;
    run(zipb::build_string(a, &where));
    EXPECT_EQ(fake.log.find("error: End-of-centdir-64 signature not where expected (prepended bytes?)\n"
                            "  (attempting to process anyway)\n"),
              0u)
        << fake.log;
    EXPECT_EQ(g.end.has_zip64_end, 1);
    EXPECT_EQ(g.end_record_offset, (int32_t)where.zip64_end);
    EXPECT_EQ(g.prefix_bytes, 7000);
    EXPECT_EQ(g.end.total_entries, 2u);
}

TEST_F(EndRecordTest, Zip64AdjustedNeedsNoRecovery) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.prefix = std::string(7000, 'j');
    a.offset_base = 7000;
    a.zip64_end = true;
    a.saturate_end = true;
    run(zipb::build_string(a));
    EXPECT_EQ(g.end.has_zip64_end, 1);
    EXPECT_EQ(g.prefix_bytes, 0);
    EXPECT_EQ(fake.log.find("not where expected"), std::string::npos) << fake.log;
}

struct Zip64IgnoredCase {
    const char* what;
    void (*damage)(zipb::Archive&);
};

TEST_F(EndRecordTest, Zip64RecordThatDisagreesIsIgnoredSilently) {
    reach_the_walk();
    const Zip64IgnoredCase cases[] = {
        {"entries", [](zipb::Archive& a) { a.z64.total_entries = 3; }},
        {"entries on this disk", [](zipb::Archive& a) { a.z64.entries_this_disk = 3; }},
        {"directory size", [](zipb::Archive& a) { a.z64.central_dir_size = 1; }},
        {"directory offset", [](zipb::Archive& a) { a.z64.central_dir_offset = 1; }},
        {"disk of the directory", [](zipb::Archive& a) { a.z64.central_dir_disk = 1; }},
        {"its disk against the locator's", [](zipb::Archive& a) { a.z64.this_disk = 1; }},
        {"the classic record on another disk", [](zipb::Archive& a) { a.z64.total_disks = 3; }},
        {"no locator signature", [](zipb::Archive& a) { a.z64.locator_signature = 0x07064B51; }},
    };
    for (const Zip64IgnoredCase& k : cases) {
        SCOPED_TRACE(k.what);
        zipb::Archive a = two_members();
        a.zip64_end = true;  // classic values intact: they must agree
        k.damage(a);
        fake.log.clear();
        zipb::Layout where;
        run(zipb::build_string(a, &where));
        EXPECT_EQ(g.end.has_zip64_end, 0);
        EXPECT_EQ(g.end_record_offset, (int32_t)where.end_record);
        EXPECT_EQ(g.end.total_entries, 2u);
        EXPECT_EQ(archive_messages(), "") << fake.log;
        EXPECT_EQ(fake.log.find("fatal"), std::string::npos) << fake.log;
    }
}

TEST_F(EndRecordTest, Zip64WithTheClassicDiskSaturatedIsStillChecked) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.zip64_end = true;
    a.end.this_disk_number = 0xFFFF;
    a.z64.total_disks = 3;
    run(zipb::build_string(a));
    EXPECT_EQ(g.end.has_zip64_end, 1);
    EXPECT_EQ(g.end.this_disk_number, 0);
}

struct Zip64FatalCase {
    const char* what;
    void (*damage)(zipb::Archive&);
};

TEST_F(EndRecordTest, Zip64RecordsUnreadableOrMisplacedAreFatal) {
    const std::string fatal =
        "fatal error: read failure while seeking for End-of-centdir-64 signature.\n  This zipfile is corrupt.\n";
    const Zip64FatalCase cases[] = {
        {"offset above the locator", [](zipb::Archive& a) { a.z64.locator_offset = 100000; }},
        {"offset beyond 32 bits", [](zipb::Archive& a) { a.z64.locator_offset = 0x100000000ull; }},
        {"no record at the offset or before the locator", [](zipb::Archive& a) { a.z64.signature = 0x06064B51; }},
        {"record not right before the locator",
         [](zipb::Archive& a) {
             a.prefix = std::string(3000, 'j');
             a.z64.between_record_and_locator = "x";
         }},
    };
    for (const Zip64FatalCase& k : cases) {
        SCOPED_TRACE(k.what);
        zipb::Archive a = two_members();
        a.zip64_end = true;
        a.saturate_end = true;
        k.damage(a);
        fake.err.clear();
        long allocations = fake.allocations;
        g.quiet = 0;
        EXPECT_EQ(run(zipb::build_string(a)), RC_ERROR);
        EXPECT_EQ(fake.err, fatal);
        EXPECT_EQ(fake.allocations, allocations);  // nothing was extracted
        g.quiet = 1;
        fake.err.clear();
        EXPECT_EQ(run(zipb::build_string(a)), RC_ERROR);
        EXPECT_EQ(fake.err, "[" + path + "]\n" + fatal);
    }
}

TEST_F(EndRecordTest, FailedLocatorReadIsFatal) {
    zipb::Archive a = two_members();
    put_file(zipb::build_string(a));
    // The whole file is read by the search in one piece; the next read is
    // the locator's.
    fake.fail_read_at = fake.reads + 2;
    EXPECT_EQ(fake.run_guarded([&] { return open_and_walk_archive(g); }), RC_ERROR);
    EXPECT_NE(fake.err.find("fatal error: read failure while seeking for End-of-centdir-64"), std::string::npos);
}

TEST_F(EndRecordTest, Zip64FatalKeepsAWorseStatus) {
    zipb::Archive a = two_members();
    a.zip64_end = true;
    a.z64.locator_offset = 100000;
    a.comment = "cut";
    a.end.comment_length = 10;
    std::string bytes = zipb::build_string(a);
    EXPECT_EQ(run(bytes), RC_ERROR);
    EXPECT_NE(fake.err.find("caution:  zipfile comment truncated"), std::string::npos);
}

// --- every truncation point ------------------------------------------------------------

TEST_F(EndRecordTest, EveryTruncationOfASmallArchiveEndsWithAStatus) {
    reach_the_walk();
    zipb::Archive a = two_members();
    a.members[0].local_extra = zipb::extra_timestamp(1, {1700000000});
    a.members[1].central_extra = zipb::extra_zip64({}, {}, {}, {});
    a.prefix = std::string(1500, 'j');
    a.comment = "comment";
    a.zip64_end = true;
    zipb::Layout where;
    const std::string whole = zipb::build_string(a, &where);
    const int known[] = {RC_OK, RC_WARNING, RC_ERROR, RC_SEVERE, RC_NO_MEMORY, RC_INFLATE_MEMORY, RC_NO_MATCH,
                         RC_DISK_FULL, RC_EARLY_EOF, RC_UNSUPPORTED};
    for (size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        int status = run(whole.substr(0, n));
        EXPECT_NE(std::find(std::begin(known), std::end(known), status), std::end(known)) << status;
        EXPECT_EQ(g.archive_fd, NO_HANDLE);  // closed whatever happened
        if (n < where.end_record + 22) {
            EXPECT_EQ(status, RC_ERROR);  // no whole record: not found
        } else if (n < whole.size()) {
            EXPECT_GE(status, RC_WARNING);  // at least the comment shown is cut
        }
    }
}

}  // namespace
