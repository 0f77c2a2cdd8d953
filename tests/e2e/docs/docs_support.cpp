// Helpers for the documentation tests.
#include "docs_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

namespace docstest {

std::string find_on_path(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

std::string page_path(const std::string& name) { return std::string(WEXOR_PAGES_DIR) + "/" + name; }

std::vector<std::string> section(const std::string& page_source, const std::string& title) {
    std::vector<std::string> lines;
    std::stringstream in(page_source);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            std::string t = line.substr(3);
            while (!t.empty() && (t.front() == ' ' || t.front() == '"')) t.erase(t.begin());
            while (!t.empty() && (t.back() == ' ' || t.back() == '"')) t.pop_back();
            inside = t == title;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

namespace {

// The arguments of a macro line: words, or quoted strings in which "" is
// a quote.
std::vector<std::string> arguments(const std::string& s) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) break;
        std::string a;
        if (s[i] == '"') {
            for (++i; i < s.size(); ++i) {
                if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                    a += '"';
                    ++i;
                } else if (s[i] == '"') {
                    ++i;
                    break;
                } else {
                    a += s[i];
                }
            }
        } else {
            while (i < s.size() && s[i] != ' ') a += s[i++];
        }
        args.push_back(a);
    }
    return args;
}

// Escapes as printed: "\-" is "-"; "\&", "\|" and font changes "\fX"
// print nothing.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        if (e == '-' || e == '\\') out += e;
        else if (e == 'f') ++i;
        else if (e != '&' && e != '|') out += '\\', out += e;
    }
    return out;
}

// The text of one line as troff prints it, fonts aside: ".B" and ".I" join
// their arguments with spaces, the alternating font macros (".BR", ".IR",
// ...) run them together; text lines stay as they are.
std::string plain_text(const std::string& line) {
    if (line.empty() || line[0] != '.') return unescape(line);
    size_t space = line.find(' ');
    std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    std::vector<std::string> args = arguments(space == std::string::npos ? std::string() : line.substr(space + 1));
    std::string sep = macro.size() == 2 ? "" : " ";
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) text += (i ? sep : "") + args[i];
    return unescape(text);
}

}  // namespace

std::vector<std::string> tags(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(".TP", 0) == 0) result.push_back(plain_text(lines[i + 1]));
    return result;
}

}  // namespace docstest
