/*
 * Checks the byte-level helpers for archive fields and the number formatter. Integers are read and
 * stored low byte first, signatures are matched by kind, and numbers are formatted into buffers
 * held in the global state. The tests are independent of one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/le_bytes.h"
#include "format/signatures.h"
#include "console/number_format.h"
#include "core/global_state.h"

TEST(Fields, LittleEndianReaders) {
    const uint8_t b[8] = {0x50, 0x4B, 0x01, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(get_u16(b), 0x4B50u);
    EXPECT_EQ(get_u32(b), 0x02014B50u);
    EXPECT_EQ(get_u64_narrow(b), 0x02014B50u);
    // The value is 0x100000001; narrowing has to saturate to all ones, since cutting it down would
    // give a plausible 1.
    const uint8_t big[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(get_u64_narrow(big), 0xFFFFFFFFu);
}

TEST(Fields, LittleEndianStoresReadBack) {
    uint8_t b[10];
    memset(b, 0xEE, sizeof b);
    put_u16(b, 0x12345678u);  // the low 16 bits only
    put_u32(b + 2, 0x89ABCDEFu);
    EXPECT_EQ(std::string((const char*)b, 7), std::string("\x78\x56\xEF\xCD\xAB\x89\xEE", 7));
    // Overwrites bytes 1 to 8, so the 0x78 before them and the 0xEE after them show that the store
    // keeps to its eight bytes.
    put_u64(b + 1, 0x0102030405060708ull);
    EXPECT_EQ(std::string((const char*)b, 10), std::string("\x78\x08\x07\x06\x05\x04\x03\x02\x01\xEE", 10));
    EXPECT_EQ(get_u64(b + 1), 0x0102030405060708ull);
    EXPECT_EQ(get_u32(b + 5), 0x01020304u);
}

TEST(Fields, SignaturesByKind) {
    const struct {
        int kind;
        const char* bytes;
    } kinds[] = {
        {SIGNATURE_CENTRAL, "PK\x01\x02"},       {SIGNATURE_LOCAL, "PK\x03\x04"},
        {SIGNATURE_END, "PK\x05\x06"},           {SIGNATURE_ZIP64_END, "PK\x06\x06"},
        {SIGNATURE_ZIP64_LOCATOR, "PK\x06\x07"}, {SIGNATURE_DATA_DESCRIPTOR, "PK\x07\x08"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        uint8_t written[SIGNATURE_LENGTH];
        put_signature(written, k.kind);
        EXPECT_EQ(memcmp(written, k.bytes, SIGNATURE_LENGTH), 0);
        // Every kind is tried against every signature, so a match on the shared "PK" alone would
        // fail.
        for (const auto& other : kinds)
            EXPECT_EQ(has_signature((const uint8_t*)other.bytes, k.kind), other.kind == k.kind) << other.bytes + 2;
    }
    EXPECT_FALSE(has_signature((const uint8_t*)"pK\x01\x02", SIGNATURE_CENTRAL));
    EXPECT_FALSE(has_signature((const uint8_t*)"Pk\x01\x02", SIGNATURE_CENTRAL));
}

// The strings are compared only after all four calls, so each result must outlive the next three;
// a fifth call overwrites the first.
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
