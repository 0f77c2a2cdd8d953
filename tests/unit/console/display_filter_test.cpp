// The display filter: control bytes as ^X, everything else unchanged, and
// the cut with "..." that keeps the output inside its buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/messages.h"

namespace {

std::string filter(const std::string& name, int size) {
    // A buffer of exactly `size` bytes, so that a write past it is caught
    // by the address sanitizer.
    std::vector<char> buffer(size > 0 ? size : name.size() * 2 + 1);
    char* r = filter_name_for_display(name.c_str(), buffer.data(), size);
    EXPECT_EQ(r, buffer.data());
    return std::string(buffer.data());
}

}  // namespace

TEST(DisplayFilter, ControlBytesAndTheRest) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"\x01", "^A"},
        {"a\x1b[2Jb", "a^[[2Jb"},
        {"\x1f\x0a\x0d\x09", "^_^J^M^I"},
        {"\x7f\x80\xff\xc3\xa9 ~", "\x7f\x80\xff\xc3\xa9 ~"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter(c.name, 0), c.shown);
        EXPECT_EQ(filter(c.name, 8192), c.shown);
    }
}

TEST(DisplayFilter, CutAtACharacterBoundary) {
    const struct {
        std::string name;
        int size;
        std::string shown;
    } cases[] = {
        {"abcdefg", 8, "abcdefg"},           // fills the buffer exactly
        {"abcdefgh", 8, "abcd..."},          // one too many: cut at size - 4
        {"abcdef\x01", 8, "abcd..."},        // the two-byte form does not fit at the end
        {"abcde\x01", 8, "abcde^A"},         // it does fit
        {"abc\x01" "defg", 8, "abc..."},     // "^A" straddles size - 4: cut before it
        {"abcd\x01xy", 8, "abcd..."},
        {"\x01\x02\x03\x04", 8, "^A^B..."},
        {"abcd", 4, "..."},
        {"abc", 4, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(filter(c.name, c.size), c.shown) << c.size << " " << c.name;
}

TEST(DisplayFilter, NeverLeavesItsBufferForAnySize) {
    const std::string names[] = {std::string(40, 'x'), std::string(20, '\x01'), "a\x01" "b\x02" "cc\x03" "ddd\x04"};
    for (const auto& name : names)
        for (int size = 1; size <= 48; ++size) {
            std::string shown = filter(name, size);
            EXPECT_LE((int)shown.size(), size - 1) << size;
            std::string full = filter(name, 0);
            if (shown != full) {
                // A cut: a prefix of the full form at a character boundary,
                // then the mark when there is room for it.
                size_t keep = shown.size();
                if (size >= 4) {
                    ASSERT_GE(keep, 3u);
                    EXPECT_EQ(shown.substr(keep - 3), "...") << size;
                    keep -= 3;
                }
                EXPECT_EQ(full.compare(0, keep, shown, 0, keep), 0) << size;
                EXPECT_FALSE(keep > 0 && full[keep - 1] == '^') << size;  // not inside a "^X"
            }
        }
}
