// The stub's own lengths of texts and search for a character's last place.
#include <gtest/gtest.h>

#include <string>

#include "core/text_scan.h"

namespace {

TEST(TextScan, LengthsStopAtTheNulOrAtTheLimit) {
    const struct {
        const char* text;
        size_t most;
        size_t within;
    } cases[] = {
        {"", 5, 0}, {"a", 5, 1}, {"abcde", 5, 5}, {"abcdef", 5, 5}, {"abc", 0, 0}, {"abc", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " within " + std::to_string(c.most));
        EXPECT_EQ(text_length(c.text), std::string(c.text).size());
        EXPECT_EQ(text_length_within(c.text, c.most), c.within);
    }
    // Within the limit nothing behind it is read: no NUL needs to follow.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(text_length_within(unterminated, sizeof unterminated), 3u);
}

TEST(TextScan, LastPlaceOfACharacter) {
    const struct {
        const char* text;
        char c;
        int at;  // -1: not there
    } cases[] = {
        {"", '/', -1}, {"abc", '/', -1}, {"/", '/', 0}, {"a/b/c", '/', 3}, {"a/b/", '/', 3}, {"_x_", '_', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* found = last_place_of(c.text, c.c);
        EXPECT_EQ(found ? (int)(found - c.text) : -1, c.at);
    }
}

}  // namespace
