// DOS date and time words packed from and unpacked into calendar fields,
// checked against the test archive builder's own packing.
#include <gtest/gtest.h>

#include "format/dos_time.h"
#include "support/zip_builder.h"

namespace {

struct Calendar {
    int year, month, day, hour, minute, second;
};

CalendarTime calendar(const Calendar& c) { return {c.year, c.month, c.day, c.hour, c.minute, c.second}; }

TEST(DosTime, PacksAndUnpacksEveryField) {
    const Calendar times[] = {
        {1980, 1, 1, 0, 0, 0},     {2001, 2, 3, 4, 5, 6},   {2024, 12, 31, 23, 59, 58},
        {2038, 1, 18, 0, 0, 0},    {2107, 12, 31, 23, 59, 58}, {2099, 7, 16, 13, 37, 42},
    };
    for (const Calendar& c : times) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        const uint32_t dos = zipb::dos_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(pack_dos_time(calendar(c)), dos);
        const CalendarTime t = unpack_dos_time(dos);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
    }
    EXPECT_EQ(pack_dos_time(calendar({1980, 1, 1, 0, 0, 0})), DOS_TIME_EARLIEST);
    EXPECT_EQ(pack_dos_time(calendar({2107, 12, 31, 23, 59, 58})), DOS_TIME_LATEST);
    EXPECT_EQ(pack_dos_time(calendar({2038, 1, 18, 0, 0, 0})), DOS_TIME_2038);
}

TEST(DosTime, OddSecondsAndFieldsOutOfRange) {
    // DOS counts seconds in pairs: an odd second goes down to the even one.
    EXPECT_EQ(pack_dos_time(calendar({2001, 2, 3, 4, 5, 7})), zipb::dos_time(2001, 2, 3, 4, 5, 6));
    // Each field keeps only its width: year 2108 is year 0 again.
    EXPECT_EQ(pack_dos_time(calendar({2108, 1, 1, 0, 0, 0})), DOS_TIME_EARLIEST);
    // Unpacking leaves impossible fields as they stand, for the calendar
    // conversion to deal with.
    const CalendarTime t = unpack_dos_time(0xFFFFFFFFu);
    EXPECT_EQ(t.year, 2107);
    EXPECT_EQ(t.month, 15);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 31);
    EXPECT_EQ(t.minute, 63);
    EXPECT_EQ(t.second, 62);
    const CalendarTime zero = unpack_dos_time(0);
    EXPECT_EQ(zero.month, 0);
    EXPECT_EQ(zero.day, 0);
}

}  // namespace
