#include <gtest/gtest.h>

#include "format/le_bytes.h"
#include "console/number_format.h"
#include "core/global_state.h"

TEST(Fields, LittleEndianReaders) {
    const uint8_t b[8] = {0x50, 0x4B, 0x01, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(get_u16(b), 0x4B50u);
    EXPECT_EQ(get_u32(b), 0x02014B50u);
    EXPECT_EQ(get_u64_narrow(b), 0x02014B50u);
    const uint8_t big[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(get_u64_narrow(big), 0xFFFFFFFFu);
}

TEST(Fields, FormatNumberRotatesFourBuffers) {
    static GlobalState g;
    const char* a = format_number(g, -5, "", nullptr);
    const char* b = format_number(g, -1, "", "u");
    const char* c = format_number(g, 42, "8", nullptr);
    const char* d = format_number(g, 7, "-3", nullptr);
    EXPECT_STREQ(a, "-5");
    EXPECT_STREQ(b, "4294967295");
    EXPECT_STREQ(c, "      42");
    EXPECT_STREQ(d, "7  ");
    EXPECT_EQ(format_number(g, 1, "", nullptr), a);  // fifth call reuses the first buffer
}
