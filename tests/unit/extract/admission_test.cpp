/*
 * Checks admit_entry, which decides from a member's central header fields whether it can be
 * extracted and copies what later steps need into its EntryInfo, and dos_time_to_calendar, which
 * turns DOS times into seconds. The tests start from a member that is admitted and change only the
 * fields they are about. One GlobalState is passed for several parameters, so inputs and results
 * can both be reached through g. Messages land in captured(), a list shared by the whole process,
 * so the loops that compare text clear it before each case.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "capture.h"
#include "extract/admission.h"
#include "format/zip_layout.h"

namespace {

// g refers into s, so s has to be declared first. SetUp points current_entry at the slot that
// slot() returns, which makes what admit_entry writes visible to the tests.
struct Admission : testing::Test {
    CapturingState s;
    GlobalState& g = s.g;

    void SetUp() override {
        g.current_entry = &g.entry_block[0];
        strcpy(g.name_buffer, "docs/readme.txt");
        // The low byte is the version times ten, so 20 means 2.0. The high byte names the host
        // system and is 0 here.
        g.central.version_needed = 20;
        g.central.method = 8;
        // The checksum, the sizes and the offset all differ, so a value copied into the wrong
        // field shows.
        g.central.crc = 0x12345678;
        g.central.compressed_size = 100;
        g.central.uncompressed_size = 250;
        g.central.local_header_offset = 4242;
    }
    EntryInfo& slot() { return g.entry_block[0]; }
};

struct RefusalCase {
    uint16_t version_needed;
    uint16_t method;
    uint16_t flags;
    int admitted;
    const char* message;  // with quiet 0
};

// The rows fix the order of the checks: version, then method, then encryption, with only the first
// failure reported. Thus {46, 9, 1} fails on all three but names the version, and {20, 12, 1}
// names the method. The limit is 2.0, but 4.2 when the high byte is 2: 0x0200 | 43 is refused with
// that limit in its message.
const RefusalCase kRefusals[] = {
    {20, 8, 0, 1, ""},
    {20, 0, 0, 1, ""},
    {0x0300 | 20, 8, 0, 1, ""},  // version for Unix hosts, still 2.0
    {45, 8, 0, 0, "   skipping: docs/readme.txt         need PK compat. v4.5 (can do v2.0)\n"},
    {0x0300 | 21, 0, 0, 0, "   skipping: docs/readme.txt         need PK compat. v2.1 (can do v2.0)\n"},
    {0x0200 | 43, 8, 0, 0, "   skipping: docs/readme.txt         need VMS compat. v4.3 (can do v4.2)\n"},
    {20, 9, 0, 0, "   skipping: docs/readme.txt         unsupported compression method 9\n"},
    {20, 12, 1, 0, "   skipping: docs/readme.txt         unsupported compression method 12\n"},
    {20, 8, 1, 0, "   skipping: docs/readme.txt         encrypted (not supported)\n"},
    {20, 0, 0x41, 0, "   skipping: docs/readme.txt         encrypted (not supported)\n"},
    {46, 9, 1, 0, "   skipping: docs/readme.txt         need PK compat. v4.6 (can do v2.0)\n"},
};

TEST_F(Admission, RefusalsAndTheirMessagesAtEveryQuietLevel) {
    for (int quiet = 0; quiet <= 2; ++quiet) {
        for (const RefusalCase& c : kRefusals) {
            SCOPED_TRACE(testing::Message() << "quiet " << quiet << " version " << c.version_needed << " method "
                                            << c.method << " flags " << c.flags);
            captured().clear();
            g.quiet = quiet;
            g.central.version_needed = c.version_needed;
            g.central.method = c.method;
            g.central.flags = c.flags;
            EXPECT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), c.admitted);
            // Any quiet level above 0 drops the message, while the decision checked above stays
            // the same.
            EXPECT_EQ(all_text(), quiet ? "" : c.message);
            for (const Captured& m : captured()) EXPECT_EQ(m.flags, MSG_ERROR);
            // What later steps need is copied even for a refused member.
            EXPECT_EQ(slot().crc, 0x12345678u);
            EXPECT_EQ(slot().compressed_size, 100u);
            EXPECT_EQ(slot().uncompressed_size, 250u);
            // Only bit 0 marks encryption: flags of 0x41 give 1.
            EXPECT_EQ(slot().encrypted, c.flags & 1);
        }
    }
}

// The name is padded after filtering. "bell^Gname" takes 10 columns and 14 spaces follow, so the
// reason starts 24 columns after the start of the name, just as it does for the 15 characters of
// "docs/readme.txt".
TEST_F(Admission, LongNamePaddingAndDisplayFilter) {
    strcpy(g.name_buffer, "bell\x07name");
    g.central.method = 9;
    EXPECT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), 0);
    EXPECT_EQ(all_text(), "   skipping: bell^Gname              unsupported compression method 9\n");
}

struct VmsCase {
    int test_only;
    int policy;
    const char* answer;  // console input
    int admitted;
    bool asked;
};

// Testing and REPLACE_ALL admit the member without a question, but REPLACE_NONE still asks. Only
// an answer starting with "y" or "Y" admits; an empty line or the end of input refuses.
const VmsCase kVms[] = {
    {0, REPLACE_ASK, "y\n", 1, true},
    {0, REPLACE_ASK, "Yes please\n", 1, true},
    {0, REPLACE_NONE, "n\n", 0, true},
    {0, REPLACE_ASK, "\n", 0, true},
    {0, REPLACE_ASK, "", 0, true},  // end of input
    {1, REPLACE_ASK, "", 1, false},
    {0, REPLACE_ALL, "", 1, false},
};

TEST_F(Admission, VmsFormatQuestion) {
    for (const VmsCase& c : kVms) {
        SCOPED_TRACE(testing::Message() << "test_only " << c.test_only << " policy " << c.policy << " answer \""
                                        << c.answer << "\"");
        TestState fresh;  // a console of its own for each case
        GlobalState& h = fresh.g;
        // A plain TestState lacks the wiring that CapturingState does, so the services and the
        // sink are set by hand.
        if (!h.dos) h.dos = &fresh.fake;
        h.message_sink = capture_sink;
        captured().clear();
        h.current_entry = &h.entry_block[0];
        strcpy(h.name_buffer, "VMSFILE.DAT");
        // 42 is the highest version accepted for this host, so the version check passes and the
        // question is reached.
        h.central.version_needed = 0x0200 | 42;
        h.central.method = 8;
        h.test_only = c.test_only;
        h.replace_policy = c.policy;
        fresh.fake.input = c.answer;
        EXPECT_EQ(admit_entry(*h.current_entry, h, h, h, h, h.dos), c.admitted);
        if (c.asked) {
            // This must end the test on a mismatch, because the next lines read element 0.
            ASSERT_EQ(captured().size(), 1u);
            EXPECT_EQ(captured()[0].text, "\nVMSFILE.DAT:  stored in VMS format.  Extract anyway? (y/n) ");
            EXPECT_EQ(captured()[0].flags, MSG_ERROR);
        } else {
            EXPECT_TRUE(captured().empty());
        }
    }
}

TEST_F(Admission, AnswerIsOneLine) {
    g.central.version_needed = 0x0200 | 20;
    s.fake.input = "nnnnnnnnnnnnY\nY\n";  // longer than the answer buffer: its first characters decide
    EXPECT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), 0);
    // The buffer holds nine characters and the terminator. The rest of the line is dropped, or its
    // "Y" would reach the next question.
    EXPECT_STREQ(g.reply_line, "nnnnnnnnn");
    EXPECT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), 1);  // the next question reads the next line
    EXPECT_STREQ(g.reply_line, "Y\n");
}

TEST_F(Admission, FileAttributesAndOffset) {
    // The upper half goes along only for a file or directory made on Unix.
    struct { uint8_t host; uint32_t external; uint32_t attributes; } cases[] = {
        {HOST_FAT, 0x00, 0x20}, {HOST_FAT, 0x10, 0x10}, {HOST_FAT, 0x01, 0x21}, {HOST_FAT, 0x30, 0x30},
        {HOST_FAT, 0x27, 0x27}, {HOST_FAT, 0x81ED0000u, 0x20}, {HOST_FAT, 0x41ED0010u, 0x10},
        {HOST_FAT, 0xFFFF0001u, 0x21}, {HOST_NTFS, 0x81ED0000u, 0x20},
        {HOST_UNIX, 0x81ED0000u, 0x81ED0020u},  // 0100755: a file
        {HOST_UNIX, 0x41ED0010u, 0x41ED0010u},  // 040755: a directory
        {HOST_UNIX, 0x89ED0001u, 0x89ED0021u},  // 0104755, set-user-ID: the platform drops it
        {HOST_UNIX, 0xA1FF0000u, 0x20},         // 0120777: a link
        {HOST_UNIX, 0x01ED0000u, 0x20},         // 0755 without a type
        {HOST_UNIX, 0x00000001u, 0x21},         // no mode at all
    };
    // The low byte gains 0x20, the DOS archive bit, unless the directory bit 0x10 is set: 0x01
    // becomes 0x21, while 0x10 stays as it is.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "host " << (int)c.host << " external 0x" << c.external);
        slot().host_system = c.host;
        g.central.external_attributes = c.external;
        // A value that no row expects, so a result left over from the row before cannot pass.
        slot().file_attributes = 0xDEAD;
        ASSERT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), 1);
        EXPECT_EQ(slot().file_attributes, c.attributes);
        EXPECT_EQ(slot().offset, 4242u);
    }
}

TEST_F(Admission, LineEndConversionByLevel) {
    // text_conversion, marked as text -> convert
    const int cases[][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {2, 0, 1}, {2, 1, 1}};
    // Level 0 converts nothing, level 1 only members marked as text, and level 2 every member.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "-a level " << c[0] << " text " << c[1]);
        g.text_conversion = c[0];
        g.central.internal_attributes = (uint16_t)(c[1] | 0x0100);  // other bits do not count
        ASSERT_EQ(admit_entry(*g.current_entry, g, g, g, g, g.dos), 1);
        EXPECT_EQ(slot().marked_as_text, c[1]);
        EXPECT_EQ(slot().convert_line_ends, c[2]);
    }
}

// DOS date and time word from its parts.
uint32_t dos(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The year counts from 1980 and seconds are stored halved, so 56 and 57 give the same word.
    return ((uint32_t)(y - 1980) << 25) | ((uint32_t)mo << 21) | ((uint32_t)d << 16) | ((uint32_t)h << 11) |
           ((uint32_t)mi << 5) | (uint32_t)(s / 2);
}

TEST_F(Admission, DosTimeToCalendar) {
    s.fake.tz = "UTC0";
    g.dos->init_local_time();
    // Checks the helper itself: year 58 gives 0x74000000, month 1 gives 0x200000 and day 18 gives
    // 0x120000.
    EXPECT_EQ(dos(2038, 1, 18), 0x74320000u);
    struct { uint32_t dos; uint32_t seconds; } cases[] = {
        {dos(1980, 1, 1), 315532800u},
        {dos(2024, 1, 1), 1704067200u},
        {dos(2024, 1, 1, 12, 34, 57), 1704067200u + 12 * 3600 + 34 * 60 + 56},  // odd seconds are halved
        {dos(2038, 1, 17, 23, 59, 58), 2147385598u},
        {dos(2038, 1, 18), 2147385600u},          // past 2038 and still exact: kept
        {dos(2040, 6, 15, 12, 34, 56), 2223376496u},
        // 2107 is past 2^32 seconds: the conversion wraps to a small value,
        // which the 2038 rule turns into the largest time.
        {dos(2107, 12, 31, 23, 59, 58), 0xFFFFFFFFu},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "dos 0x" << c.dos);
        // In the last row the true count is 4354819198. Less 2^32 that leaves 59851902, a time in
        // 1971, which cannot belong to so late a DOS date.
        EXPECT_EQ(dos_time_to_calendar(g.dos, c.dos), c.seconds);
    }
}

TEST_F(Admission, DosTimeIsLocalWithDaylightSaving) {
    // One hour ahead of UTC in winter and two from the last Sunday in March to the last in
    // October, so noon is a different UTC hour in each of the two dates.
    s.fake.tz = "CET-1CEST,M3.5.0,M10.5.0/3";
    g.dos->init_local_time();
    EXPECT_EQ(dos_time_to_calendar(g.dos, dos(2024, 1, 1, 12)), 1704106800u);  // 11:00 UTC
    EXPECT_EQ(dos_time_to_calendar(g.dos, dos(2024, 7, 1, 12)), 1719828000u);  // 10:00 UTC
    // Goes back to an empty zone so that no later test runs with this one.
    s.fake.tz = "";
    g.dos->init_local_time();
}

}  // namespace
