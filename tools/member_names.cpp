// Name checks, the UTF-8 flag and the member order.
#include "member_names.h"

#include <algorithm>

#include "pack_error.h"
#include "pack_limits.h"

namespace pack {

namespace {

// "/" ranks below every other byte, so that "a/x" sorts before "a-b" and a
// folder's contents stay together right behind its own entry.
unsigned rank(char c) {
    // Through unsigned char, so that bytes from 0x80 up rank above ASCII even where char is
    // signed.
    unsigned u = static_cast<unsigned char>(c);
    // The shift by one keeps a NUL byte, now 1, apart from "/", which is 0.
    return u == '/' ? 0 : u + 1;
}

// A name that is a prefix of another comes first, so "a" is directly followed by "a/", then by
// "a/x", and "a-b" comes after them.
bool tree_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return rank(x) < rank(y); });
}

// Makes a file "a" and a folder "a/" compare equal, since both would claim the same path on
// extraction.
std::string without_trailing_slash(const std::string& name) {
    return !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

}  // namespace

void check_member_name(const std::string& name, const std::string& origin) {
    if (name.empty() || name == "/") throw PackError(origin + ": empty member name");
    if (name.find('\0') != std::string::npos) throw PackError(origin + ": member name holds a NUL byte");
    if (name.size() > MAX_NAME_LENGTH)
        throw PackError(origin + ": member name is " + std::to_string(name.size()) +
                        " bytes long; the self-extractor takes at most " + std::to_string(MAX_NAME_LENGTH));
}

// Decodes the name one code point at a time and gives up with 0 at the first invalid sequence. E2
// 82 AC, for example, starts as 2, becomes 0x82 and ends as 0x20AC.
uint16_t utf8_flag_for(const std::string& name) {
    bool high = false;
    size_t i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        high = true;
        size_t follow;
        uint32_t cp;
        // C0 and C1 could only start overlong forms, and bytes 80 to BF are continuations, so none
        // of them may lead.
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            cp = c & 0x07;
        } else {
            return 0;
        }
        // The last continuation byte sits at i + follow and must lie inside the name; a sequence
        // cut off at the end is refused before it is read.
        if (i + follow >= name.size()) return 0;
        for (size_t k = 1; k <= follow; ++k) {
            unsigned char n = static_cast<unsigned char>(name[i + k]);
            if ((n & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((follow == 2 && cp < 0x800) || (follow == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        i += follow + 1;
    }
    // A pure ASCII name reads the same either way and gets no flag.
    return high ? FLAG_UTF8_NAME : 0;
}

// The duplicate check needs the sorted order: names that differ at most by a final "/" are then
// neighbours, so one pass over adjacent pairs finds them.
void sort_members(MemberList& members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return tree_less(a.name, b.name); });
    for (size_t i = 1; i < members.size(); ++i) {
        const Member& a = members[i - 1];
        const Member& b = members[i];
        if (without_trailing_slash(a.name) == without_trailing_slash(b.name)) {
            // Two folders merge without loss; a file against a file, or a file against a folder,
            // has no such answer and is refused.
            if (a.source == Source::Directory && b.source == Source::Directory) continue;
            throw PackError("two inputs give the member name " + a.name + ": " + a.origin + " and " + b.origin);
        }
    }
    // Folders given twice (or a folder and an archive holding it) add the
    // same directory entry twice: keep one.
    members.erase(std::unique(members.begin(), members.end(),
                              [](const Member& a, const Member& b) {
                                  // The first of equal entries stays, and as the sort is stable,
                                  // that is the one added earliest, with its attributes and time.
                                  return a.source == Source::Directory && b.source == Source::Directory &&
                                         a.name == b.name;
                              }),
                  members.end());
}

}  // namespace pack
