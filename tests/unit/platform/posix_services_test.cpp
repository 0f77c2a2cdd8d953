// The POSIX layer's own arithmetic: local calendar fields to seconds with the
// zone read once, and the permission bits that DOS attributes and Unix modes
// give a file or directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "support/run_stub.h"

namespace {

class LocalTime : public ::testing::Test {
protected:
    DosServices* dos = posix_services();
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    void zone(const char* tz) {
        setenv("TZ", tz, 1);
        dos->init_local_time();
    }
    static long long library(const CalendarTime& c) {
        struct tm tm = {};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        tm.tm_isdst = -1;
        return (long long)mktime(&tm);
    }
    // The zone changes its offset within a day of this local time: the
    // repeated and skipped hours are this layer's own choice, tested apart.
    static bool near_a_change(long long t) {
        time_t a = (time_t)(t - 86400), b = (time_t)(t + 86400);
        struct tm ta, tb;
        localtime_r(&a, &ta);
        localtime_r(&b, &tb);
        return ta.tm_gmtoff != tb.tm_gmtoff;
    }
};

TEST_F(LocalTime, AgreesWithTheLibraryAwayFromChanges) {
    // Every zone form, DOS field values beyond their range included (month
    // 0 and 13 to 15, day 0 and 31 of short months, hour 24 to 31, minute
    // 60 to 63, second 62), over the whole range of DOS years.
    const char* zones[] = {"UTC0", "EST5EDT", "America/New_York", "JST-9", "Europe/Berlin",
                           "Australia/Lord_Howe", "CET-1CEST,M3.5.0,M10.5.0/3"};
    const int months[] = {0, 1, 2, 3, 6, 10, 11, 12, 13, 15};
    const int days[] = {0, 1, 15, 28, 29, 30, 31};
    const int clocks[][3] = {{0, 0, 0}, {1, 30, 0}, {2, 30, 0}, {12, 0, 0}, {23, 59, 58}, {31, 63, 62}};
    for (const char* tz : zones) {
        SCOPED_TRACE(tz);
        zone(tz);
        int checked = 0;
        for (int year = 1980; year <= 2107; year += 3) {
            for (int month : months)
                for (int day : days)
                    for (const auto& clock : clocks) {
                        const CalendarTime c = {year, month, day, clock[0], clock[1], clock[2]};
                        long long want = library(c);
                        if (near_a_change(want)) continue;
                        ++checked;
                        ASSERT_EQ(dos->make_time(&c), want) << year << "-" << month << "-" << day << " " << clock[0]
                                                            << ":" << clock[1] << ":" << clock[2];
                    }
        }
        EXPECT_GT(checked, 10000);
    }
}

TEST_F(LocalTime, SkippedAndRepeatedHoursAreStandardTime) {
    struct {
        const char* tz;
        CalendarTime local;
        long long want;
    } cases[] = {
        // New York: 02:30 skipped, 01:30 repeated; five hours behind.
        {"America/New_York", {2024, 3, 10, 2, 30, 0}, 1710037800 + 5 * 3600},
        {"America/New_York", {2024, 11, 3, 1, 30, 0}, 1730597400 + 5 * 3600},
        // Berlin: 02:30 skipped in March, repeated in October; one hour ahead.
        {"Europe/Berlin", {2024, 3, 31, 2, 30, 0}, 1711852200 - 3600},
        {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}, 1729996200 - 3600},
        // Lord Howe moves by half an hour.
        {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0}, 1712454300 - 10 * 3600 - 1800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        zone(c.tz);
        EXPECT_EQ(dos->make_time(&c.local), c.want);
    }
}

TEST_F(LocalTime, EarlierMembersChangeNoAnswer) {
    // Times met one after another, as an archive's members come, across
    // changes and back: each is what it is when it comes first.
    struct {
        const char* tz;
        CalendarTime change;
    } cases[] = {
        {"America/New_York", {2024, 3, 10, 2, 30, 0}},
        {"America/New_York", {2024, 11, 3, 1, 30, 0}},
        {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}},
        {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 3, 31, 2, 30, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        std::vector<CalendarTime> walk;
        for (int step = -3 * 48; step <= 3 * 48; ++step) {  // every half hour, three days each way
            CalendarTime t = c.change;
            int minutes = t.hour * 60 + t.minute + step * 30;
            int days = minutes >= 0 ? minutes / 1440 : -((1439 - minutes) / 1440);
            minutes -= days * 1440;
            t.day += days;
            t.hour = minutes / 60;
            t.minute = minutes % 60;
            walk.push_back(t);
        }
        for (size_t i = walk.size(); i-- > 0;) walk.push_back(walk[i]);
        // And from season to season: winter, summer, winter again.
        for (int month : {1, 12, 7, 2, 11, 6, 1}) walk.push_back({c.change.year, month, 15, 12, 0, 0});
        std::vector<long long> first;
        for (const CalendarTime& t : walk) {
            zone(c.tz);
            first.push_back(dos->make_time(&t));
        }
        zone(c.tz);
        for (size_t i = 0; i < walk.size(); ++i)
            ASSERT_EQ(dos->make_time(&walk[i]), first[i])
                << i << ": " << walk[i].day << " " << walk[i].hour << ":" << walk[i].minute;
    }
}

TEST(Attributes, DosBitsAndUnixModes) {
    TempDir dir;
    DosServices* dos = posix_services();
    struct {
        bool directory;
        uint32_t attributes;
        mode_t umask_bits;
        mode_t want;
    } cases[] = {
        // DOS attributes alone: read-only takes the write bits, its absence
        // gives the owner's back; a directory keeps its write bit.
        {false, 0x21, 022, 0444},
        {false, 0x20, 022, 0644},
        {true, 0x11, 022, 0755},
        // A Unix mode: its permission bits less the umask, never set-ID or
        // sticky; read-only still takes the write bits.
        {false, 0x20 | (0100755u << 16), 022, 0755},
        {false, 0x20 | (0100755u << 16), 077, 0700},
        {false, 0x20 | (0106777u << 16), 022, 0755},
        {false, 0x21 | (0100644u << 16), 022, 0444},
        {false, 0x20 | (0100600u << 16), 0, 0600},
        // A directory's owner keeps read, write and search.
        {true, 0x10 | (0040555u << 16), 022, 0755},
        {true, 0x10 | (0041750u << 16), 077, 0700},
        {true, 0x11 | (0040750u << 16), 022, 0750},
    };
    // The layer asks the umask once for the whole run: every case runs in
    // a process of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.attributes << " umask " << c.umask_bits);
        std::string path = dir / "x";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            umask(c.umask_bits);
            int r = -1;
            if (c.directory) {
                r = mkdir(path.c_str(), 0777) == 0 ? dos->set_attributes(path.c_str(), c.attributes) : -1;
            } else {
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                if (fd >= 0) r = dos->set_handle_attributes(fd, c.attributes), close(fd);
            }
            _exit(r == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
        c.directory ? rmdir(path.c_str()) : unlink(path.c_str());
    }
}

// The locale's character set names a DOS code page only by one of the six
// exact names; anything near one is another set.
TEST(CodePage, OnlyTheExactNamesOfTheThreeDosCodePages) {
    const struct {
        const char* codeset;
        int want;
    } cases[] = {
        {"CP437", 437},  {"IBM437", 437}, {"CP850", 850},   {"IBM850", 850}, {"CP858", 858},
        {"IBM858", 858}, {"UTF-8", 0},    {"", 0},          {"CP", 0},       {"IBM", 0},
        {"CP43", 0},     {"CP4370", 0},   {"IBM8580", 0},   {"CP852", 0},    {"IBM866", 0},
        {"cp437", 0},    {"437", 0},      {"ICP437", 0},    {"CPX437", 0},   {"ANSI_X3.4-1968", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(code_page_of_codeset(c.codeset), c.want) << c.codeset;
}

}  // namespace
