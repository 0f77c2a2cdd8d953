// Closing an extracted file: its time (the header's DOS date and time, or the
// extended time stamp's exact time where the zone is known), -D levels, and
// its attributes.
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <string>

#include "output/close_file.h"
#include "support/temp_dir_fixture.h"
#include "support/zip_builder.h"

namespace {

// Starts each test with f.txt already created and open as the output file, an archive attribute of
// 0x20 and a header time of 2001-02-03 04:05:06. A test then sets a zone, an extra field or an
// option and calls finish_member_file, which uses up the open handle; a test that needs a second
// file has to create it and put its handle in g.output_file again.
class FinishFile : public TempDirTest {
protected:
    // Owns the bytes g.extra_field points to, so it has to outlive the call under test.
    std::string extra;
    int handle = -1;

    void SetUp() override {
        TempDirTest::SetUp();
        set_name("f.txt");
        handle = fake.create_output("f.txt");
        ASSERT_GE(handle, 0);
        g.output_file = handle;
        g.entry_block[0].file_attributes = 0x20;
        g.local.last_modified = zipb::dos_time(2001, 2, 3, 4, 5, 6);
    }
    void TearDown() override {
        // The pointer leads into this fixture's string, so it is dropped before the base class
        // tears down.
        g.extra_field = nullptr;
        // The zone goes back to none and the local time is set up again, so that a zone chosen by
        // one case is not left in force.
        fake.tz.clear();
        fake.init_local_time();
        TempDirTest::TearDown();
    }
    void with_zone(const char* tz) {
        fake.tz = tz;
        fake.init_local_time();
        g.tz_given = 1;
    }
    void with_extra(const std::string& bytes) {
        // The bytes are copied first because callers pass a temporary; the pointer is taken anew
        // each time, since assigning may move the string's storage.
        extra = bytes;
        g.extra_field = (uint8_t*)&extra[0];
        g.extra_field_length = (int32_t)extra.size();
    }
    // Gives -1 when the file cannot be examined, so a missing file fails a comparison with a real
    // time.
    static time_t mtime(const char* path) {
        struct stat st;
        return stat(path, &st) == 0 ? st.st_mtime : (time_t)-1;
    }
    // The stamp the file was given through its handle, in calendar seconds.
    long long stamped() const {
        auto it = fake.file_times.find(handle);
        return it == fake.file_times.end() ? -1 : it->second;
    }
};

// 2001-02-03 04:05:06, the header's time, in universal time.
const long long HEADER_UTC = 981173106;

TEST_F(FinishFile, HeaderTimeWithoutTZ) {
    with_extra(zipb::extra_timestamp(1, {946684799}));  // ignored where the zone is unknown
    finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE);
    // The time recorded at the handle and the one the file carries on disk must agree.
    EXPECT_EQ(stamped(), (long long)mtime("f.txt"));
    EXPECT_EQ(g.output_file, NO_HANDLE);
    struct tm tm;
    time_t t = mtime("f.txt");
    // Converting back with the machine's own local time lets the check hold in whichever zone the
    // test runs.
    ASSERT_NE(localtime_r(&t, &tm), nullptr);
    EXPECT_EQ(tm.tm_year + 1900, 2001);
    EXPECT_EQ(tm.tm_mon + 1, 2);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_hour, 4);
    EXPECT_EQ(tm.tm_min, 5);
    EXPECT_EQ(tm.tm_sec, 6);
}

TEST_F(FinishFile, ExtendedTimeIsExactInEveryZone) {
    // Neither the zone, nor the odd second, nor the 1980 floor of DOS times
    // changes a Unix time; without one the header's time is local time.
    struct {
        const char* tz;
        uint32_t unix_time;  // 0: none, the header's time counts
        // With JST-9, nine hours east of universal time, 04:05:06 local is 981173106 - 32400 =
        // 981140706.
        long long want;
    } cases[] = {
        {"UTC0", 946684799, 946684799},  // 1999-12-31 23:59:59 UTC
        {"EST5", 946684799, 946684799},
        {"UTC0", 86400u * 400, 86400 * 400},  // 1971
        {"UTC0", 0, HEADER_UTC},
        {"JST-9", 0, HEADER_UTC - 9 * 3600},
    };
    // Each case creates its own f.txt, so the one from SetUp is closed and removed first.
    fake.close(handle);
    unlink("f.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.unix_time));
        with_zone(c.tz);
        if (c.unix_time)
            with_extra(zipb::extra_timestamp(1, {c.unix_time}));
        else
            with_extra(zipb::extra_timestamp(2, {946684799}));  // an access time only
        // The stamp has to come from this case alone, so the file is new each time.
        handle = fake.create_output("f.txt");
        ASSERT_GE(handle, 0);
        g.output_file = handle;
        finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE);
        EXPECT_EQ(stamped(), c.want);
        EXPECT_EQ(mtime("f.txt"), (time_t)c.want);
        unlink("f.txt");
    }
}

TEST_F(FinishFile, SkipTimestampLevels) {
    g.skip_timestamps = 1;  // one -D still stamps files
    finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE);
    EXPECT_EQ(stamped(), (long long)mtime("f.txt"));
    EXPECT_NE(stamped(), -1);

    unlink("f.txt");
    // A new file may get the same handle number again, and the first half's entry would then pass
    // for its stamp.
    fake.file_times.clear();
    // Taken before the file is created, so a file left unstamped cannot be older; the header's
    // 2001 time would be.
    time_t before = time(nullptr);
    handle = fake.create_output("f.txt");
    g.output_file = handle;
    g.skip_timestamps = 2;
    finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE);
    EXPECT_TRUE(fake.file_times.empty());
    EXPECT_GE(mtime("f.txt"), before);  // the time of writing
}

TEST_F(FinishFile, AttributesThroughTheOpenFile) {
    // 0x21 is the archive bit 0x20 with the read-only bit 0x01, which shows on disk as missing
    // write permission.
    g.entry_block[0].file_attributes = 0x21;
    // Another local user swaps the path for a link to a file of theirs just
    // before the close: the read-only attribute must still reach the
    // extracted file, and nothing else.
    ASSERT_TRUE(write_file("victim", "theirs", 0644));
    fake.on_close = [&](int h) {
        // Only the close of the extracted file triggers the swap.
        if (h != handle) return;
        ASSERT_EQ(rename("f.txt", "extracted"), 0);
        ASSERT_EQ(symlink("victim", "f.txt"), 0);
    };
    finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_WHOLE);
    fake.on_close = nullptr;
    // One setting through the handle and none by path: a setting by path would have followed the
    // link and changed victim's 0644.
    ASSERT_EQ(fake.handle_attributes_set.size(), 1u);
    EXPECT_EQ(fake.handle_attributes_set[0].first, handle);
    EXPECT_EQ(fake.handle_attributes_set[0].second, 0x21);
    EXPECT_TRUE(fake.attributes_set.empty());
    struct stat st;
    ASSERT_EQ(stat("extracted", &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only
    ASSERT_EQ(stat("victim", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(said(), "");
}

TEST_F(FinishFile, EndingsOfANewFile) {
    // Abandoned: the file goes and gets no time; short: it stays with the
    // time of its writing and its attributes; whole: the member's time.
    struct {
        FileEnding ending;
        bool stays;
        bool stamped;
    } cases[] = {{FILE_ABANDONED, false, false}, {FILE_SHORT, true, false}, {FILE_WHOLE, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE((int)c.ending);
        unlink("f.txt");
        fake.file_times.clear();
        fake.handle_attributes_set.clear();
        handle = fake.create_output("f.txt");
        ASSERT_GE(handle, 0);
        g.output_file = handle;
        // Set as it would be while a member is being written; each ending has to clear it.
        g.output_unfinished = 1;
        EXPECT_EQ(finish_member_file(g, g, g.current_entry, g, g, g, g.dos, c.ending), 0);
        EXPECT_EQ(g.output_file, NO_HANDLE);
        EXPECT_EQ(g.output_unfinished, 0);
        EXPECT_EQ(access("f.txt", F_OK) == 0, c.stays);
        EXPECT_EQ(!fake.file_times.empty(), c.stamped);
        // Attributes go with the file's staying, not with its time: a short file gets them without
        // a stamp, an abandoned one gets neither.
        EXPECT_EQ(fake.handle_attributes_set.size(), c.stays ? 1u : 0u);
    }
}

// The new data are written to a file beside the old one, so f.txt keeps "old" until the
// replacement succeeds. Abandoning the member or failing to replace leaves the old file, and the
// file beside it is gone in every case.
TEST_F(FinishFile, AReplacementTakesTheOldFilesPlaceOnlyWhenNotAbandoned) {
    fake.close(handle);
    unlink("f.txt");
    struct {
        FileEnding ending;
        bool fails;
        const char* left;  // what f.txt holds afterwards
        int result;
    } cases[] = {{FILE_ABANDONED, false, "old", 0},
                 {FILE_SHORT, false, "new", 0},
                 {FILE_WHOLE, false, "new", 0},
                 {FILE_WHOLE, true, "old", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string((int)c.ending) + (c.fails ? " failing" : ""));
        ASSERT_TRUE(write_file("f.txt", "old"));
        captured_messages().clear();
        fake.fail_replace = c.fails;
        // Fills g.replacement_path, which tells finish_member_file that the open file is to take
        // the place of another.
        handle = fake.create_beside("f.txt", g.replacement_path, sizeof g.replacement_path);
        ASSERT_GE(handle, 0);
        // Copied because finish_member_file empties g.replacement_path, and the name is still
        // needed to see that the file is gone.
        const std::string beside = g.replacement_path;
        EXPECT_EQ(beside.rfind(".wexorsfx-", 0), 0u) << beside;
        ASSERT_EQ(fake.write(handle, "new", 3), 3);
        g.output_file = handle;
        g.output_unfinished = 1;
        EXPECT_EQ(finish_member_file(g, g, g.current_entry, g, g, g, g.dos, c.ending), c.result);
        EXPECT_EQ(read_file("f.txt"), c.left);
        EXPECT_NE(access(beside.c_str(), F_OK), 0) << "left behind";
        EXPECT_EQ(g.replacement_path[0], 0);
        EXPECT_EQ(g.output_unfinished, 0);
        if (c.fails) {
            ASSERT_EQ(captured_messages().size(), 1u);
            EXPECT_EQ(captured_messages()[0].text,
                      "error:  cannot delete old f.txt\n        Operation not permitted\n");
        }
    }
    fake.fail_replace = false;
}

class SetAttributes : public TempDirTest {};

// One trailing slash is taken off, but not where it is the root itself or follows a drive's colon;
// "a/b//" loses just one and becomes "a/b/". The return value is not checked, as some of these
// paths need not exist.
TEST_F(SetAttributes, PathForms) {
    ASSERT_EQ(mkdir("d", 0777), 0);
    struct {
        const char* given;
        const char* used;
    } cases[] = {{"d/", "d"}, {"d", "d"}, {"C:/", "C:/"}, {"/", "/"}, {"a/b//", "a/b/"}};
    for (const auto& c : cases) {
        fake.attributes_set.clear();
        set_dos_attributes(g, g.dos, c.given, 0x3F);
        ASSERT_EQ(fake.attributes_set.size(), 1u) << c.given;
        EXPECT_EQ(fake.attributes_set[0].first, c.used) << c.given;
        // 0x3F without the label bit 0x08 and the directory bit 0x10 leaves 0x27.
        EXPECT_EQ(fake.attributes_set[0].second, 0x27) << c.given;  // no label, no directory bit
    }
    // Any copy made to shorten a path has been released by now.
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(SetAttributes, FailureWarns) {
    captured_messages().clear();
    // A failure is both returned as 1 and reported once.
    EXPECT_EQ(set_dos_attributes(g, g.dos, "missing", 0x21), 1);
    ASSERT_EQ(captured_messages().size(), 1u);
    EXPECT_EQ(captured_messages()[0].text, "\nwarning:  file attributes may not be correct\n");
    EXPECT_EQ(captured_messages()[0].flags, MSG_ERROR);
    ASSERT_TRUE(write_file("there", "x"));
    EXPECT_EQ(set_dos_attributes(g, g.dos, "there", 0x20), 0);
}

TEST_F(SetAttributes, WithoutMemoryUsesThePathAsIs) {
    ASSERT_EQ(mkdir("d", 0777), 0);
    // The count starts again at zero so that the very next allocation, the first one, is the one
    // to fail.
    fake.allocations = 0;
    fake.fail_allocation_at = 1;
    set_dos_attributes(g, g.dos, "d/", 0x10);
    ASSERT_EQ(fake.attributes_set.size(), 1u);
    // The slash is still there because no shortened copy could be made; the attributes are set all
    // the same.
    EXPECT_EQ(fake.attributes_set[0].first, "d/");
}

}  // namespace
