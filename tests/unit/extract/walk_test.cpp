#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture.h"
#include "inflate/crc32.h"
#include "paths/path_builder.h"
#include "extract/walk.h"
#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

std::string member_name(size_t i) {
    char name[16];
    snprintf(name, sizeof name, "m%05zu", i);
    return name;
}

// An archive of `count` empty stored members named m00000, m00001, ...
zipb::Archive empty_members(size_t count) {
    zipb::Archive a;
    a.members.reserve(count);
    for (size_t i = 0; i < count; ++i) a.members.push_back(zipb::stored(member_name(i), ""));
    return a;
}

// Runs the walk over an archive written to a file, with the input standing
// at its first central header, as the end-record search leaves it.
struct Walk : testing::Test {
    CapturingState s;
    GlobalState& g = s.g;
    TempDir dir;
    std::vector<uint8_t> input = std::vector<uint8_t>(INPUT_BUFFER_SIZE);
    std::vector<uint8_t> conversion = std::vector<uint8_t>(CONVERSION_BUFFER_SIZE);
    std::vector<std::string> includes, excludes;
    std::vector<char*> include_ptrs, exclude_ptrs;
    zipb::Layout where;
    std::string bytes;
    long allocations_during = 0, live_after = 0;
    bool leave_crc_table_unset = false;
    static constexpr uint32_t no_table[256] = {};

    void SetUp() override {
        g.test_only = 1;
        g.archive_name = "test.zip";
        g.input_buffer = input.data();
        g.conversion_buffer = conversion.data();
        g.quiet = 1;  // only the summary and the errors
    }
    void TearDown() override {
        if (g.archive_fd > 0) g.dos->close(g.archive_fd);
        build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
        if (g.crc_table != no_table) release_crc32_table(g, g.dos);
    }

    // entries: the total the end record gives (default: the number of members).
    int run(const zipb::Archive& a, long entries = -1, bool zip64 = false, size_t cut_at = 0) {
        if (g.archive_fd > 0) g.dos->close(g.archive_fd);
        bytes = zipb::build_string(a, &where);
        if (cut_at) bytes.resize(cut_at);
        std::string path = dir / "test.zip";
        EXPECT_TRUE(zipb::write_file(path, bytes));
        g.archive_fd = g.dos->open_read(path.c_str());
        EXPECT_GE(g.archive_fd, 0);
        g.end.total_entries = (uint32_t)(entries < 0 ? (long)a.members.size() : entries);
        g.end.has_zip64_end = zip64;
        g.prefix_bytes = 0;
        int32_t at = (int32_t)where.central_dir;
        int32_t block = at - at % ARCHIVE_BLOCK_SIZE;
        g.buffer_file_offset = (int32_t)g.dos->seek(g.archive_fd, block);
        long n = g.dos->read(g.archive_fd, g.input_buffer, ARCHIVE_BLOCK_SIZE);
        g.input_next = g.input_buffer + (at - block);
        g.input_left = (int32_t)(n - (at - block));

        include_ptrs.clear();
        exclude_ptrs.clear();
        for (auto& p : includes) include_ptrs.push_back(&p[0]);
        for (auto& p : excludes) exclude_ptrs.push_back(&p[0]);
        g.include_specs = include_ptrs.data();
        g.include_count = (int32_t)includes.size();
        g.exclude_specs = exclude_ptrs.data();
        g.exclude_count = (int32_t)excludes.size();
        g.select_everything = includes.empty() && excludes.empty();

        // Empty members need no CRC work; the table only has to exist.
        if (!g.crc_table && !leave_crc_table_unset) g.crc_table = crc32_table(g, g.dos);
        if (!g.crc_table && !leave_crc_table_unset) g.crc_table = no_table;
        long allocations = s.fake.allocations, live = s.fake.live_allocations;
        int status = walk_central_directory(g, g, g, g, g, g, g, g, g, g, g, g.dos);
        allocations_during = s.fake.allocations - allocations;
        live_after = s.fake.live_allocations - live;
        return status;
    }

    // Names of the members tested, in order (progress lines need quiet 0).
    std::vector<std::string> tested_names() const {
        std::vector<std::string> names;
        const std::string verb = "    testing: ";
        for (const Captured& m : captured()) {
            if (m.text.compare(0, verb.size(), verb) != 0) continue;
            std::string name = m.text.substr(verb.size());
            name.erase(name.find_last_not_of(' ') + 1);
            names.push_back(name);
        }
        return names;
    }
    size_t count_of(const std::string& text) const {
        size_t n = 0;
        for (const Captured& m : captured()) n += m.text == text;
        return n;
    }
    // The last message (the summary's last line when testing).
    std::string last() const { return captured().empty() ? "" : captured().back().text; }
};

const std::string kHint = WEXOR_BINARY_HINT;

TEST_F(Walk, SeveralBlocksKeepDirectoryOrder) {
    const size_t count = ENTRY_BLOCK_SIZE * 2 + 7;
    g.quiet = 0;
    EXPECT_EQ(run(empty_members(count)), RC_OK);
    std::vector<std::string> names = tested_names();
    ASSERT_EQ(names.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(names[i], member_name(i)) << "slot " << i;
    EXPECT_EQ(count_of(" OK\n"), count);
    EXPECT_EQ(last(), "No errors detected in compressed data of test.zip.\n");
}

TEST_F(Walk, ExactlyOneFullBlockHandsOnAnEmptyLastBlock) {
    EXPECT_EQ(run(empty_members(ENTRY_BLOCK_SIZE)), RC_OK);
    EXPECT_EQ(all_text(), "No errors detected in compressed data of test.zip.\n");
}

TEST_F(Walk, FileNumberContinuesInTheNextBlock) {
    // One full block, then the directory ends before the total: the missing
    // header is the first slot of the second block.
    EXPECT_EQ(run(empty_members(ENTRY_BLOCK_SIZE), ENTRY_BLOCK_SIZE + 1), RC_SEVERE);
    EXPECT_EQ(all_text(), "error:  expected central file header signature not found (file #16385).\n" + kHint +
                              "At least one error was detected in test.zip.\n");
}

TEST_F(Walk, EarlyEndInTheSecondBlockStillTestsWhatCameBefore) {
    const size_t count = ENTRY_BLOCK_SIZE + 5;
    g.quiet = 0;
    EXPECT_EQ(run(empty_members(count), (long)count + 5), RC_SEVERE);
    EXPECT_EQ(tested_names().size(), count);
    EXPECT_EQ(count_of(" OK\n"), count);
    // The walk finds the end of the directory before it hands on the second
    // block: the error stands between the two blocks' members.
    const std::vector<Captured>& m = captured();
    size_t error_at = 0;
    while (error_at < m.size() && m[error_at].text.compare(0, 7, "error: ") != 0) ++error_at;
    ASSERT_LT(error_at + 1, m.size());
    EXPECT_EQ(m[error_at].text, "error:  expected central file header signature not found (file #16390).\n");
    EXPECT_EQ(m[error_at].flags & MSG_ERROR, MSG_ERROR);
    EXPECT_EQ(m[error_at + 1].text, kHint);
    EXPECT_EQ(m[error_at + 1].flags & MSG_ERROR, MSG_ERROR);
    EXPECT_EQ(error_at, 2u * ENTRY_BLOCK_SIZE) << "one progress line and one OK per member of the first block";
    EXPECT_EQ(last(), "At least one error was detected in test.zip.\n");
    EXPECT_EQ(tested_names().back(), member_name(count - 1));
}

TEST_F(Walk, MoreThan65535EntriesWithoutZip64CompareLow16Bits) {
    const size_t count = 65536 + 5;
    zipb::Archive a = empty_members(count);
    a.end.total_entries = (uint16_t)(count & 0xFFFF);
    includes = {"*"};  // a pattern makes the summary give the count
    EXPECT_EQ(run(a, (long)(count & 0xFFFF)), RC_OK);
    EXPECT_EQ(all_text(), "No errors detected in test.zip for the 65541 files tested.\n");
}

TEST_F(Walk, EntryTotalIsComparedInFullWithZip64) {
    struct { long total; bool zip64; int status; } cases[] = {
        {3, false, RC_OK}, {3 + 65536, false, RC_OK}, {3, true, RC_OK}, {3 + 65536, true, RC_SEVERE},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << (c.zip64 ? " zip64" : ""));
        captured().clear();
        EXPECT_EQ(run(empty_members(3), c.total, c.zip64), c.status);
        if (c.status == RC_SEVERE) {
            EXPECT_EQ(captured().front().text,
                      "error:  expected central file header signature not found (file #4).\n");
        }
    }
}

// One member of each refused kind between two good ones.
zipb::Archive with_refusals() {
    zipb::Archive a;
    a.members.push_back(zipb::stored("good1", ""));
    zipb::Member v45 = zipb::stored("zip64ish", "");
    v45.version_needed = 45;
    a.members.push_back(v45);
    zipb::Member m9 = zipb::stored("deflate64", "");
    m9.method = 9;
    m9.raw = "";
    a.members.push_back(m9);
    zipb::Member enc = zipb::stored("secret", "");
    enc.flags = 1;
    a.members.push_back(enc);
    a.members.push_back(zipb::stored("good2", ""));
    return a;
}

TEST_F(Walk, RefusedMembersAreSkippedAndCounted) {
    EXPECT_EQ(run(with_refusals()), RC_UNSUPPORTED);
    EXPECT_EQ(all_text(), "No errors detected in test.zip for the 2 files tested.\n"
                          "3 files skipped because of unsupported compression or encoding.\n");
}

TEST_F(Walk, RefusalMessagesWithoutQuiet) {
    g.quiet = 0;
    EXPECT_EQ(run(with_refusals()), RC_UNSUPPORTED);
    std::string text = all_text();
    EXPECT_NE(text.find("   skipping: zip64ish                need PK compat. v4.5 (can do v2.0)\n"), std::string::npos);
    EXPECT_NE(text.find("   skipping: deflate64               unsupported compression method 9\n"), std::string::npos);
    EXPECT_NE(text.find("   skipping: secret                  encrypted (not supported)\n"), std::string::npos);
    EXPECT_EQ(tested_names(), (std::vector<std::string>{"good1", "good2"}));
}

TEST_F(Walk, QuietTwiceKeepsTheStatusButPrintsNoSummary) {
    g.quiet = 2;
    EXPECT_EQ(run(with_refusals()), RC_UNSUPPORTED);
    EXPECT_EQ(all_text(), "");
}

TEST_F(Walk, OnlyAnEncryptedMember) {
    zipb::Archive a;
    a.members.push_back(zipb::stored("secret", ""));
    a.members.back().flags = 1;
    EXPECT_EQ(run(a), RC_UNSUPPORTED);
    EXPECT_EQ(all_text(), "Caution:  zero files tested in test.zip.\n"
                          "1 file skipped because of unsupported compression or encoding.\n");
}

TEST_F(Walk, SummaryForms) {
    struct {
        std::vector<std::string> includes, excludes;
        int status;
        const char* text;
    } cases[] = {
        {{}, {}, RC_OK, "No errors detected in compressed data of test.zip.\n"},
        {{"m00001"}, {}, RC_OK, "No errors detected in test.zip for the 1 file tested.\n"},
        {{}, {"m00001"}, RC_OK, "No errors detected in test.zip for the 2 files tested.\n"},
        {{"nothing"}, {}, RC_NO_MATCH,
         "caution: filename not matched:  nothing\nAt least one error was detected in test.zip.\n"},
        {{}, {"*"}, RC_NO_MATCH, "Caution:  zero files tested in test.zip.\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        captured().clear();
        includes = c.includes;
        excludes = c.excludes;
        EXPECT_EQ(run(empty_members(3)), c.status);
        EXPECT_EQ(all_text(), c.text);
    }
}

TEST_F(Walk, UnmatchedPatternCautions) {
    // "m0*" takes every member first, so the later "m00001" never matches.
    includes = {"m0*", "nomatch", "m00001"};
    excludes = {"zzz", "m00002"};
    EXPECT_EQ(run(empty_members(3)), RC_NO_MATCH);
    EXPECT_EQ(all_text(), "caution: filename not matched:  nomatch\n"
                          "caution: filename not matched:  m00001\n"
                          "caution: excluded filename not matched:  zzz\n"
                          "At least one error was detected in test.zip.\n");
    for (const Captured& m : captured())
        if (m.text.compare(0, 8, "caution:") == 0) {
            EXPECT_EQ(m.flags & MSG_ERROR, MSG_ERROR);
        }
    EXPECT_EQ(live_after, 0) << "flag arrays released";
}

TEST_F(Walk, UnmatchedExcludeLeavesTheStatus) {
    excludes = {"zzz"};
    EXPECT_EQ(run(empty_members(2)), RC_OK);
    EXPECT_EQ(all_text(), "caution: excluded filename not matched:  zzz\n"
                          "No errors detected in test.zip for the 2 files tested.\n");
}

TEST_F(Walk, UnmatchedIncludeDoesNotLowerAWorseStatus) {
    includes = {"m*", "nomatch"};
    EXPECT_EQ(run(empty_members(2), 3), RC_SEVERE);
    EXPECT_NE(all_text().find("caution: filename not matched:  nomatch\n"), std::string::npos);
}

TEST_F(Walk, IgnoreCaseSelection) {
    includes = {"M0000[01]"};
    EXPECT_EQ(run(empty_members(3)), RC_NO_MATCH);
    captured().clear();
    g.match_ignore_case = 1;
    EXPECT_EQ(run(empty_members(3)), RC_OK);
    EXPECT_EQ(all_text(), "No errors detected in test.zip for the 2 files tested.\n");
}

// At its member, a name is shaped as the walk shaped it: names that a FAT
// archiver of version 2.5 wrote are translated only where they come from the
// local header, and the member keeps the central one. A central name of no
// bytes is empty, at the walk and at the member, whatever came before it.
TEST_F(Walk, MembersKeepTheirCentralNamesAsTheWalkReadThem) {
    g.quiet = 0;
    static uint8_t table[128];
    memset(table, '?', sizeof table);
    g.name_charset_table = table;
    zipb::Archive a;
    zipb::Member translated_locally = zipb::stored("caf\x84", "");
    translated_locally.version_made = 25;
    a.members.push_back(translated_locally);
    zipb::Member empty = zipb::stored("", "");
    empty.local_name = "local";
    a.members.push_back(empty);
    a.members.push_back(zipb::stored("last", ""));
    EXPECT_EQ(run(a), RC_OK);
    EXPECT_EQ(tested_names(), (std::vector<std::string>{"caf\x84", "", "last"}));
    g.name_charset_table = nullptr;
}

TEST_F(Walk, UnreadableCentralHeaderEndsTheWalkAfterTheGatheredMembers) {
    g.quiet = 0;
    zipb::Archive a = empty_members(3);
    zipb::build_string(a, &where);
    // The file ends right behind the third header's signature.
    EXPECT_EQ(run(a, -1, false, where.central_header[2] + 4), RC_EARLY_EOF);
    EXPECT_EQ(tested_names(), (std::vector<std::string>{"m00000", "m00001"}));
    EXPECT_EQ(last(), "At least one error was detected in test.zip.\n");
}

TEST_F(Walk, DirectoryEndingInsideAName) {
    g.quiet = 0;
    zipb::Archive a = empty_members(3);
    zipb::build_string(a, &where);
    EXPECT_EQ(run(a, -1, false, where.central_header[2] + 46), RC_EARLY_EOF);
    EXPECT_EQ(tested_names(), (std::vector<std::string>{"m00000", "m00001"}));
    std::string text = all_text();
    EXPECT_NE(text.find(":  bad filename length (central)\n"), std::string::npos) << text;
}

TEST_F(Walk, EndOfInputAtASignature) {
    zipb::Archive a = empty_members(2);
    zipb::build_string(a, &where);
    EXPECT_EQ(run(a, -1, false, where.central_header[1] + 46 + 6), RC_EARLY_EOF);
    EXPECT_EQ(all_text(), "At least one error was detected in test.zip.\n");
}

TEST_F(Walk, MemoryStaysBoundedWhateverTheNumberOfMembers) {
    const size_t count = ENTRY_BLOCK_SIZE + 100;
    zipb::Archive a = empty_members(count);
    for (auto& m : a.members) m.central_extra = zipb::extra_timestamp(1, {1700000000u});
    EXPECT_EQ(run(a), RC_OK);
    // The central extra fields are copied one at a time, each replacing the
    // one before; nothing else is allocated per member.
    EXPECT_LE(allocations_during, (long)count + 8);
    EXPECT_LE(live_after, 1);
}

TEST_F(Walk, NoAllocationPerMemberWithoutExtraFields) {
    EXPECT_EQ(run(empty_members(ENTRY_BLOCK_SIZE + 100)), RC_OK);
    EXPECT_LE(allocations_during, 8);
}

TEST_F(Walk, InputThatCannotBePutBackEndsTheWalk) {
    // The walk stood inside this block when the first block went to the
    // member loop; reading it back fails.
    const size_t count = ENTRY_BLOCK_SIZE + 3;
    zipb::Archive a = empty_members(count);
    zipb::build_string(a, &where);
    size_t stood_at = where.central_header[ENTRY_BLOCK_SIZE];
    s.fake.fail_read_after_seek_to = (long long)((stood_at - 1) / ARCHIVE_BLOCK_SIZE * ARCHIVE_BLOCK_SIZE);
    g.quiet = 0;
    EXPECT_EQ(run(a), RC_EARLY_EOF);
    EXPECT_EQ(s.fake.fail_read_after_seek_to, -1) << "the put-back read was reached";
    EXPECT_EQ(tested_names().size(), (size_t)ENTRY_BLOCK_SIZE);
    std::string text = all_text();
    EXPECT_NE(text.find("error:  zipfile read error\n"), std::string::npos);
    EXPECT_EQ(text.find("expected central file header"), std::string::npos) << "old bytes taken for headers";
    EXPECT_EQ(last(), "At least one error was detected in test.zip.\n");
}

struct RootCase {
    bool extracting;
    bool freshen;
    bool mkdir_fails;
    long fail_allocation;  // 1: the root's copy cannot be allocated
    int status;            // RC_NO_MATCH: the walk ran (over an empty directory)
    bool created;
};

TEST_F(Walk, ExtractionRootIsHandedOverFirst) {
    const RootCase cases[] = {
        {true, false, false, 0, RC_NO_MATCH, true},
        {true, true, false, 0, RC_NO_MATCH, false},  // freshening creates no directory
        {false, false, false, 0, RC_NO_MATCH, false},  // testing: no root
        {true, false, true, 0, RC_ERROR, false},
        {true, false, false, 1, RC_NO_MEMORY, false},
    };
    int n = 0;
    for (const RootCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        captured().clear();
        build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
        std::string root = dir / ("out" + std::to_string(n++));
        std::vector<char> root_text(root.begin(), root.end());
        root_text.push_back(0);
        g.extract_dir = root_text.data();
        g.extracting = c.extracting;
        g.test_only = !c.extracting;
        g.freshen = c.freshen;
        s.fake.failing_mkdir.clear();
        if (c.mkdir_fails) s.fake.failing_mkdir.insert(root);
        s.fake.fail_allocation_at = c.fail_allocation ? s.fake.allocations + c.fail_allocation : 0;
        EXPECT_EQ(run(zipb::Archive{}), c.status);
        if (c.extracting) {
            EXPECT_EQ(g.may_create_dirs, !c.freshen);
        }
        FileStatus st{};
        EXPECT_EQ(s.fake.file_status(root.c_str(), &st) == 0, c.created);
        if (c.status != RC_NO_MATCH) {
            EXPECT_EQ(s.fake.reads, 1) << "nothing read after the failed hand-over";
        }
        s.fake.reads = 0;
    }
    s.fake.fail_allocation_at = 0;
}

struct DiskFullCase {
    const char* answer;
    bool abandoned;
};

TEST_F(Walk, StopAtAFullDiskAbandonsTheRun) {
    const DiskFullCase cases[] = {{"n\n", true}, {"y\n", false}};
    int n = 0;
    for (const DiskFullCase& c : cases) {
        SCOPED_TRACE(c.answer);
        captured().clear();
        build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
        // The first member fills the disk; after a stop a second block would
        // follow (kept small when the user goes on: every member becomes a file).
        zipb::Archive a = empty_members(c.abandoned ? ENTRY_BLOCK_SIZE + 2 : 3);
        a.members[0] = zipb::stored(member_name(0), "hello, full disk");
        std::string root = dir / ("out" + std::to_string(n++));
        std::vector<char> root_text(root.begin(), root.end());
        root_text.push_back(0);
        g.extract_dir = root_text.data();
        g.extracting = 1;
        g.test_only = 0;
        g.replace_policy = REPLACE_ALL;
        g.write_failure = WRITE_FAILURE_NONE;
        includes = {"m*", "nomatch"};
        s.fake.input += c.answer;  // the console keeps its place in the input
        s.fake.writes = 0;
        s.fake.short_write_at = 1;
        int status = run(a);
        std::string text = all_text();
        EXPECT_NE(text.find("write error (disk full?)"), std::string::npos) << text;
        FileStatus st{};
        bool last_done = s.fake.file_status((root + "/" + member_name(a.members.size() - 1)).c_str(), &st) == 0;
        if (c.abandoned) {
            EXPECT_GE(status, RC_DISK_FULL);
            EXPECT_EQ(g.write_failure, WRITE_FAILURE_STOP);
            EXPECT_FALSE(last_done) << "no header read after the stop";
            EXPECT_EQ(text.find("caution:"), std::string::npos) << "no report after the stop";
            EXPECT_EQ(live_after, 1) << "only the extraction root stays: the flag array is released";
        } else {
            EXPECT_EQ(status, RC_NO_MATCH);
            EXPECT_TRUE(last_done);
            EXPECT_NE(text.find("caution: filename not matched:  nomatch\n"), std::string::npos);
        }
    }
}

TEST_F(Walk, CrcTableIsBuiltWhenMissing) {
    release_crc32_table(g, g.dos);
    g.crc_table = nullptr;
    leave_crc_table_unset = true;
    s.fake.fail_allocation_at = s.fake.allocations + 1;
    EXPECT_EQ(run(empty_members(2)), RC_NO_MEMORY);
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(s.fake.reads, 1) << "nothing read without a table";
    s.fake.fail_allocation_at = 0;
    EXPECT_EQ(run(empty_members(2)), RC_OK);
    EXPECT_NE(g.crc_table, nullptr);
}

}  // namespace
