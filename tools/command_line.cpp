// The option table, the argument walk and the usage text made from the table.
#include "command_line.h"

#include <string.h>

#include <stdexcept>

#include "pack_limits.h"

namespace pack {

namespace {

// An option's value that is not acceptable: the message for the user.
struct BadValue : std::runtime_error {
    explicit BadValue(const std::string& m) : std::runtime_error(m) {}
};

// Accepts plain decimal digits only, so a sign, a space or an empty string is refused. The cap of
// nine digits keeps n at 999,999,999 or less: the sum cannot overflow, and the callers' casts to
// int and unsigned lose nothing. Leading zeros count towards the nine. `out` is written only on
// success.
bool parse_number(const std::string& v, long long low, long long high, long long& out) {
    if (v.empty() || v.size() > 9) return false;
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return false;
    out = n;
    return true;
}

// "a/b" or "./a//b/" as "a/b/": a relative folder name of whole components.
std::string prefix_from(const std::string& v) {
    std::string out, part;
    // The loop runs one step past the end so that the last component is closed even without a
    // trailing slash. "./a//b/" yields the parts ".", "a", "", "b" and "", of which "a" and "b"
    // are kept, giving "a/b/".
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] != '/') {
            part += v[i];
            continue;
        }
        // Only a component that is exactly ".." is refused; a name such as "..a" passes.
        if (part == "..") throw BadValue("the prefix " + v + " holds a \"..\" component");
        if (!part.empty() && part != ".") out += part + "/";
        part.clear();
    }
    // An empty value, "." and "/" all end here, since none leaves a component. "/a" does leave one
    // and is refused by the next check instead.
    if (out.empty()) throw BadValue("the prefix " + v + " names no folder");
    if (!v.empty() && v[0] == '/') throw BadValue("the prefix " + v + " must be relative");
    return out;
}

// One row serves both the parser and usage_text(), so the two cannot disagree about whether an
// option takes a value.
struct OptionSpec {
    char letter;             // 0: long name only
    const char* name;
    const char* value;       // nullptr: takes no value
    const char* help;        // usage text; "\n" starts a continuation line
    // A plain function pointer, so the lambdas in the table capture nothing and reach the settings
    // through `s`. It may throw BadValue, which parse_command_line() turns into a usage error.
    // nullptr marks the row that asks for the help text.
    void (*apply)(Settings& s, const std::string& value);
};

// The rows are printed in this order. Effects are applied in the order of the arguments: for a
// single setting the last one wins ("--best -l 3" gives level 3), while --exclude, -T and
// --run-arg add to their lists.
const OptionSpec OPTIONS[] = {
    {'l', "level", "N", "compression level 0-12 (default 10; 0 stores every file)",
     [](Settings& s, const std::string& v) {
         long long n;
         if (!parse_number(v, LEVEL_STORE, LEVEL_BEST, n)) throw BadValue("level must be 0 to 12, not " + v);
         s.level = static_cast<int>(n);
     }},
    {0, "best", nullptr, "the smallest output: level 12",
     [](Settings& s, const std::string&) { s.level = LEVEL_BEST; }},
    {'j', "jobs", "N", "compress with N threads (default: one per core)",
     [](Settings& s, const std::string& v) {
         long long n;
         if (!parse_number(v, 1, 1024, n)) throw BadValue("jobs must be 1 to 1024, not " + v);
         s.jobs = static_cast<unsigned>(n);
     }},
    {0, "exclude", "PATTERN", "leave out members whose name or last component\nmatches PATTERN (*, ?, [...]; * matches \"/\" too);\na folder that matches goes with all it holds",
     [](Settings& s, const std::string& v) { s.excludes.push_back(v); }},
    {'T', "files-from", "FILE", "pack the paths listed in FILE, one a line (- reads\nstandard input); a listed folder brings its tree",
     [](Settings& s, const std::string& v) { s.lists.push_back(v); }},
    {0, "null", nullptr, "the lists of -T are separated by NUL bytes\n(find -print0)",
     [](Settings& s, const std::string&) { s.null_separated = true; }},
    {0, "prefix", "NAME/", "put every member under the folder NAME/",
     [](Settings& s, const std::string& v) { s.prefix = prefix_from(v); }},
    {'z', "comment", "T", "archive comment, shown when OUTPUT runs",
     [](Settings& s, const std::string& v) {
         // The ZIP end record keeps the comment's length in 16 bits.
         if (v.size() > MAX_COMMENT_LENGTH) throw BadValue("the archive comment is longer than 65,535 bytes");
         s.comment = v;
     }},
    {'s', "stub", "FILE", "the self-extractor to put in front (default: wexorsfx-static,\nelse wexorsfx, in ../lib/wexorsfx or beside wexorpack)",
     [](Settings& s, const std::string& v) { s.stub = v; }},
    {'q', "quiet", nullptr, "no summary line", [](Settings& s, const std::string&) { s.quiet = true; }},
    {0, "run", "PROG", "make an installer: OUTPUT, run without arguments (or with\n-- ARGS), extracts into a temporary folder, runs PROG there\n(a member's path, or an absolute one) and removes the folder",
     [](Settings& s, const std::string& v) {
         // "--run=" gets this far with an empty value, because the parser checks only that a value
         // was supplied.
         if (v.empty()) throw BadValue("--run needs a program");
         s.run.program = v;
     }},
    {0, "run-arg", "A", "an argument for PROG, before the user's (repeatable)",
     [](Settings& s, const std::string& v) { s.run.args.push_back(v); }},
    {0, "target", "DIR", "extract into DIR instead (kept; relative to where OUTPUT runs)",
     [](Settings& s, const std::string& v) {
         if (v.empty()) throw BadValue("--target needs a folder");
         s.run.target = v;
     }},
    {0, "keep", nullptr, "keep the temporary folder (its path is shown at the end)",
     [](Settings& s, const std::string&) { s.run.keep = true; }},
    {'h', "help", nullptr, "this text", nullptr},
};

// Rows without a short form hold 0 as their letter; the test of c keeps a zero from matching the
// first of them.
const OptionSpec* by_letter(char c) {
    for (const OptionSpec& o : OPTIONS)
        if (o.letter == c && c != 0) return &o;
    return nullptr;
}

// The whole name must match: a shortened form such as "--lev" is unknown.
const OptionSpec* by_name(const std::string& n) {
    for (const OptionSpec& o : OPTIONS)
        if (n == o.name) return &o;
    return nullptr;
}

}  // namespace

std::string usage_text() {
    std::string t =
        "Usage: wexorpack [options] OUTPUT INPUT...\n"
        "       wexorpack [options] -T LIST OUTPUT [INPUT...]\n"
        "Makes OUTPUT, a self-extracting program that holds every INPUT:\n"
        "  a file         becomes one member under its own name;\n"
        "  a folder       gives its whole tree, named relative to the folder;\n"
        "  an archive     (a name ending in .zip) gives its members, copied as they are.\n"
        "OUTPUT is also a ZIP archive that other programs can read. Options may come\n"
        "anywhere before \"--\".\n"
        "\n"
        "Options:\n";
    for (const OptionSpec& o : OPTIONS) {
        // Four spaces stand in for "-x, ", so the long names line up whether or not a row has a
        // letter.
        std::string spec = o.letter ? std::string("-") + o.letter + ", --" + o.name : std::string("    --") + o.name;
        if (o.value) spec += std::string(" ") + o.value;
        std::string line = "  " + spec;
        const size_t column = 22;
        // At least two spaces must separate the option from its help. "  -l, --level N" is 15
        // characters and is padded to 22; "  -T, --files-from FILE" is 23, so it gets a line of
        // its own and the help starts on the next.
        if (line.size() + 2 > column) {
            t += line + "\n";
            line = std::string(column, ' ');
        } else {
            line += std::string(column - line.size(), ' ');
        }
        // Each turn prints one line of the help. The first follows whatever `line` holds, the
        // later ones are indented to the column; the turn that finds no further "\n" prints the
        // rest and ends the loop.
        for (const char* h = o.help;;) {
            const char* nl = strchr(h, '\n');
            std::string part = nl ? std::string(h, nl) : std::string(h);
            t += line + part + "\n";
            if (!nl) break;
            h = nl + 1;
            line = std::string(column, ' ');
        }
    }
    t +=
        "\n"
        "Environment: SOURCE_DATE_EPOCH (seconds since 1970): file times later than it\n"
        "are written as it, so that two builds of one tree give the same OUTPUT.\n"
        "\n"
        "Exit status: 0 written, 1 refused or failed (no OUTPUT left behind), 2 usage error.\n";
    return t;
}

// Options take effect as they are met, so after a usage error or a help request `s` may be partly
// filled. The first of the two to be met decides the result: "--help --bogus" gives Help, "--bogus
// --help" a usage error.
Parsed parse_command_line(int argc, char** argv, Settings& s, std::string& message) {
    std::vector<std::string> operands;
    bool options_done = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // A lone "-" and an empty argument are operands too, being shorter than two
            // characters.
            if (options_done || a.size() < 2 || a[0] != '-') {
                operands.push_back(a);
                continue;
            }
            if (a == "--") {
                // Only the first "--" is swallowed; a second one becomes an operand.
                options_done = true;
                continue;
            }
            if (a[1] == '-') {
                size_t eq = a.find('=');
                // The name ends at the first "=", so the value may hold more of them. In
                // "--level=9" the sign is at 7 and the name is the 5 characters from 2.
                std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
                const OptionSpec* o = by_name(name);
                if (!o) {
                    message = "unknown option: --" + name;
                    return Parsed::UsageError;
                }
                if (!o->apply) return Parsed::Help;
                std::string value;
                if (o->value) {
                    if (eq != std::string::npos) {
                        value = a.substr(eq + 1);
                    } else if (i + 1 < argc) {
                        // The next argument is taken whatever it looks like, even "--" or "-q",
                        // and the increment keeps the walk from reading it again.
                        value = argv[++i];
                    } else {
                        message = "option needs a value: --" + name;
                        return Parsed::UsageError;
                    }
                } else if (eq != std::string::npos) {
                    message = "option takes no value: --" + name;
                    return Parsed::UsageError;
                }
                o->apply(s, value);
                continue;
            }
            // Walks a bundle letter by letter: in "-qj4", q is applied and the loop goes on, then
            // j takes the rest, "4", as its value.
            for (size_t k = 1; k < a.size(); ++k) {
                const OptionSpec* o = by_letter(a[k]);
                if (!o) {
                    message = std::string("unknown option: -") + a[k];
                    return Parsed::UsageError;
                }
                if (!o->apply) return Parsed::Help;
                if (!o->value) {
                    o->apply(s, std::string());
                    continue;
                }
                std::string value;
                if (k + 1 < a.size()) {
                    // The rest is taken as it stands, with no "=" removed: "-l=9" passes "=9",
                    // which parse_number() refuses.
                    value = a.substr(k + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    message = std::string("option needs a value: -") + a[k];
                    return Parsed::UsageError;
                }
                o->apply(s, value);
                // The value used up the rest of this argument, so no letters are left to read.
                break;
            }
        }
    } catch (const BadValue& e) {
        message = e.what();
        return Parsed::UsageError;
    }
    // The installer's other options mean nothing without a program to run.
    if (!s.run.given() && (!s.run.args.empty() || !s.run.target.empty() || s.run.keep)) {
        // Tested after the whole walk, so these options may come before --run.
        message = "--run-arg, --target and --keep need --run";
        return Parsed::UsageError;
    }
    // With a list the inputs can come from it, so OUTPUT alone is enough.
    size_t needed = s.lists.empty() ? 2 : 1;
    if (operands.size() < needed) {
        message = s.lists.empty() ? "an OUTPUT and at least one INPUT are needed" : "an OUTPUT is needed";
        return Parsed::UsageError;
    }
    // The count above guarantees a first operand; `inputs` ends up empty when a list is given and
    // OUTPUT stands alone.
    s.output = operands[0];
    s.inputs.assign(operands.begin() + 1, operands.end());
    return Parsed::Run;
}

}  // namespace pack
