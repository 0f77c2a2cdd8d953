// The stub's own formatter: every conversion its messages use, checked
// against the texts they must give (and against the C library's snprintf,
// which they replace), the end of the buffer, and formats it cannot do.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "core/text_format.h"

namespace {

struct Formatted {
    std::string ours, library;
    int ours_length, library_length;
};

__attribute__((format(printf, 1, 2))) Formatted both(const char* format, ...) {
    char a[512], b[512];
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    int n = format_text_v(a, sizeof a, format, ap);
    int m = vsnprintf(b, sizeof b, format, copy);
    va_end(copy);
    va_end(ap);
    return {a, b, n, m};
}

}  // namespace

TEST(TextFormat, Conversions) {
    const char* const none = nullptr;
    // Flags that another flag overrules, which the compiler warns about when
    // it sees them in a literal format.
    const char* left_over_zero = "[%-05d]";
    const char* precision_over_zero = "[%08.3d]";
    const struct {
        Formatted got;
        const char* expected;
    } cases[] = {
        // Integers, their extremes and their lengths.
        {both("%d|%d|%d", 0, -1, 123), "0|-1|123"},
        {both("%d %d", INT_MIN, INT_MAX), "-2147483648 2147483647"},
        {both("%u %x", UINT_MAX, UINT_MAX), "4294967295 ffffffff"},
        {both("%ld %ld", (long)INT64_MIN, (long)INT64_MAX), "-9223372036854775808 9223372036854775807"},
        {both("%lu %lx", (unsigned long)UINT64_MAX, (unsigned long)UINT64_MAX),
         "18446744073709551615 ffffffffffffffff"},
        {both("%llu %lld", (unsigned long long)UINT64_MAX, (long long)INT64_MIN),
         "18446744073709551615 -9223372036854775808"},
        {both("%zu %u", (size_t)SIZE_MAX, 7u), "18446744073709551615 7"},
        {both("%x %x", 0xabcdefu, 0u), "abcdef 0"},
        // Widths, zero padding and left alignment.
        {both("[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42), "[   42][42   ][00042][-0042]"},
        {both("[%2d][%02d][%-3d]", 12345, -5, -5), "[12345][-5][-5 ]"},
        {both(left_over_zero, 42), "[42   ]"},
        {both("%08lx|%08lx|%08lx", 0x1ful, 0xdeadbeeful, (unsigned long)UINT64_MAX),
         "0000001f|deadbeef|ffffffffffffffff"},
        {both("[%20lu][%-21ld]", (unsigned long)UINT64_MAX, (long)INT64_MIN),
         "[18446744073709551615][-9223372036854775808 ]"},
        // Precision of integers: the fewest digits, and the 0 flag gives way.
        {both("[%.3d][%.3d][%.0d][%3.0d][%.0x]", 7, -7, 0, 0, 0u), "[007][-007][][   ][]"},
        {both(precision_over_zero, 7), "[     007]"},
        // Strings and characters.
        {both("[%s][%-22s][%8s][%.2s][%.6s][%-4.1s]", "", "name", "extract", "text", "ab", "xyz"),
         "[][name                  ][ extract][te][ab][x   ]"},
        {both("[%s]", none), "[(null)]"},
        {both("[%c][%3c][%-3c]", 'A', 'b', 'c'), "[A][  b][c  ]"},
        {both("100%% of %lu%%", 3ul), "100% of 3%"},
        // Message formats of the stub.
        {both("%8sing: %-22s  %s%s", "inflat", "dir/readme.txt", "", "\n"), "  inflating: dir/readme.txt          \n"},
        {both(" bad CRC %08lx  (should be %08lx)\n", 0x1234ul, 0xfedcba98ul),
         " bad CRC 00001234  (should be fedcba98)\n"},
        {both("%%%.6sl%.2s", "-3", "u"), "%-3lu"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.ours, c.expected);
        EXPECT_EQ(c.got.ours_length, (int)strlen(c.expected)) << c.expected;
        // The table itself says what the C library says.
        EXPECT_EQ(c.got.library, c.expected);
    }
}

TEST(TextFormat, NeverWritesPastTheBuffer) {
    const std::string whole = "file #12:  x=0000beef";
    for (size_t size = 0; size <= whole.size() + 2; ++size) {
        char buffer[64];
        memset(buffer, '#', sizeof buffer);
        int n = format_text(buffer, size, "file #%lu:  %s=%08lx", 12ul, "x", 0xbeeful);
        EXPECT_EQ(n, (int)whole.size()) << size;
        size_t kept = size ? std::min(size - 1, whole.size()) : 0;
        EXPECT_EQ(std::string(buffer, kept), whole.substr(0, kept)) << size;
        if (size) {
            EXPECT_EQ(buffer[kept], '\0') << size;
        }
        for (size_t i = size ? kept + 1 : 0; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << size << " " << i;
    }
    // No buffer at all: only the length is learned.
    EXPECT_EQ(format_text(nullptr, 0, "%-30s", "x"), 30);
}

TEST(TextFormat, StopsAtAConversionItCannotDo) {
    // The rest of the format is shown as written; nothing more is taken from
    // the arguments (a string read where a double was passed would fault).
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"a %d %f %s", "a 7 %f %s"},
        {"%d%+d %s", "7%+d %s"},
        {"%d%*d %s", "7%*d %s"},
        {"%d%hd %s", "7%hd %s"},
        {"%d %", "7 %"},
        {"%d %-08", "7 %-08"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        int n = format_text(buffer, sizeof buffer, c.format, 7, 1.5, "never read");
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(n, (int)strlen(c.expected)) << c.format;
    }
}
