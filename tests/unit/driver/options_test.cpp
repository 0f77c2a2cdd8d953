// The option table, its negation count, and the split of the trailing
// arguments: command lines and the fields, lists and messages they give.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/version.h"
#include "support/test_state.h"

namespace {

// The version macros join with the literals at compile time, so the expected banner follows the
// version header and a new release needs no edit here.
const std::string kBanner =
    "WexorSFX " WEXOR_VERSION_TEXT WEXOR_VERSION_SUFFIX " of " WEXOR_RELEASE_DATE ", by Corvana (" WEXOR_WEB_ADDRESS ").\n";
const std::string kUsage = "Valid options are -tfupcz and -d <exdir>; modifiers are -abjnoqCLDMVs$.\n";
// Compared as the first part of a longer message: the rows that expect it expect the banner and
// the usage line straight after it.
const std::string kBadCombination =
    "error:  -fn or any combination of -c, -l, -p, -t, -u and -v options invalid\n";
// Stands alone, with no usage line after it. When the split reports it instead of the option
// parser, the banner is already on standard output, as in the row for "a -d".
const std::string kNeedDir = "error:  must specify directory to which to extract with -d option\n";

// A writable argument vector, as the runtime hands one over.
struct Argv {
    // Owns the characters that ptrs points into. A copied or moved Argv could keep pointers into
    // the old strings, so tests build one in place and keep it alive as long as the state that
    // refers to it.
    std::vector<std::string> strings;
    std::vector<char*> ptrs;
    explicit Argv(const std::vector<std::string>& args) : strings(args) {
        // The program name goes in before any pointer is taken, because the insertion moves the
        // strings and can reallocate the vector.
        strings.insert(strings.begin(), "wexorsfx");
        // An empty string still gives a valid pointer, to its terminating zero, so "" reaches the
        // parser as a real argument and not as a NULL.
        for (auto& s : strings) ptrs.push_back(&s[0]);
        // The closing NULL makes ptrs one longer than the argument count, which is why run()
        // subtracts one from its size.
        ptrs.push_back(nullptr);
    }
};

// What a command line leaves behind, in a form a table can state.
struct Outcome {
    int rc = -1;        // of parse_options, or of split_arguments when that ran
    bool split = false;  // split_arguments ran and succeeded
    std::string fields, includes, excludes, out, err;
};

// Joins count entries with commas in brackets, so "a" and "b" give "[a,b]". It trusts the count
// and does not stop at a NULL: one inside the count shows up as "<NULL>" and fails the comparison,
// where building a string from it would be undefined.
std::string list(char** specs, int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::string(specs[i] ? specs[i] : "<NULL>");
    return s + "]";
}

// Prints the fields that are not zero, in the order of this table and not of the command line:
// "-pu" gives "to_stdout=1 quiet=999 update=1". A field missing from the table goes unnoticed by
// the command line rows, so a new option needs an entry here. The extracting flag is left out and
// has its own test.
std::string nondefault_fields(const GlobalState& g) {
    const struct {
        const char* name;
        int32_t value;
    } f[] = {{"text_conversion", g.text_conversion}, {"to_stdout", g.to_stdout},
             {"match_ignore_case", g.match_ignore_case}, {"skip_timestamps", g.skip_timestamps},
             {"freshen", g.freshen}, {"flatten_paths", g.flatten_paths}, {"lowercase_names", g.lowercase_names},
             {"never_replace", g.never_replace}, {"always_replace", g.always_replace}, {"quiet", g.quiet},
             {"spaces_to_underscores", g.spaces_to_underscores}, {"label_level", g.label_level},
             {"test_only", g.test_only}, {"update", g.update}, {"keep_versions", g.keep_versions},
             {"show_comment", g.show_comment}, {"allow_parent_dirs", g.allow_parent_dirs},
             {"page_output", g.page_output}};
    std::string s;
    for (const auto& x : f)
        if (x.value) s += std::string(s.empty() ? "" : " ") + x.name + "=" + std::to_string(x.value);
    // Comes last whatever the position of -d, and tests the pointer, so a directory given as an
    // empty string would still print as "extract_dir=".
    if (g.extract_dir) s += std::string(s.empty() ? "" : " ") + "extract_dir=" + g.extract_dir;
    return s;
}

// parse_options and split_arguments as the run driver calls them.
Outcome run(TestState& t, Argv& a) {
    GlobalState& g = t.g;
    Outcome o;
    int argc = (int)a.ptrs.size() - 1;
    char** argv = a.ptrs.data();
    // Takes argc and argv by reference and moves them past the options, so the split below sees
    // the trailing arguments without the program name.
    o.rc = parse_options(g, argc, argv);
    // Help also returns RC_OK but sets argc to -1, so the return code alone cannot tell whether
    // there is anything left to split.
    if (o.rc == RC_OK && argc >= 0) {
        o.rc = split_arguments(g, argc, argv);
        o.split = o.rc == RC_OK;
        // Filled in even when the split fails. The table then has no lists to compare, and the
        // split flag tells the two cases apart.
        o.includes = list(g.include_specs, g.include_count) + (g.select_everything ? " all" : "");
        o.excludes = list(g.exclude_specs, g.exclude_count);
    }
    // Read after both steps, since a -d among the trailing arguments sets the directory during the
    // split and not during option parsing.
    o.fields = nondefault_fields(g);
    o.out = t.fake.out;
    o.err = t.fake.err;
    return o;
}

// For callers that need just the outcome. The state and the arguments end with this call, and
// Outcome holds its own strings, so nothing in it points back into them. Tests that look at the
// state itself use the other overload.
Outcome run(const std::vector<std::string>& args) {
    TestState t;
    Argv a(args);
    return run(t, a);
}

struct Case {
    std::vector<std::string> args;
    int rc;
    // Checked for failing rows too, which pins what was set before the error: "-da -db" keeps the
    // first directory, "a".
    const char* fields;
    const char* includes;  // nullptr: the split does not run or fails
    const char* excludes;
    std::string out, err;
};

// How the counts work out: a letter adds one, or subtracts the number of dashes before it, not
// counting the dash that opens the argument. "-qqq ---q" is 3 - 2 = 1, which still shows the
// banner; 2 hides it. The letter p counts 999 on the quiet level, so "-ppq --p" is 999 + 999 + 1 -
// 999 = 1000. Results below zero become 0, and "-aaa" stops at 2.
const Case kCases[] = {
    // Banner and quiet levels.
    {{}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-q"}, RC_OK, "quiet=1", "[] all", "[]", kBanner, ""},
    {{"-qq"}, RC_OK, "quiet=2", "[] all", "[]", "", ""},
    {{"-qqq", "--q"}, RC_OK, "quiet=2", "[] all", "[]", "", ""},
    {{"-qqq", "---q"}, RC_OK, "quiet=1", "[] all", "[]", kBanner, ""},
    {{"-p"}, RC_OK, "to_stdout=1 quiet=999", "[] all", "[]", "", ""},
    {{"-p", "--p"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-ppq", "--p"}, RC_OK, "quiet=1000", "[] all", "[]", "", ""},
    // Counting letters and their negation.
    {{"-aaa"}, RC_OK, "text_conversion=2", "[] all", "[]", kBanner, ""},
    {{"-ab"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-aa--b"}, RC_OK, "text_conversion=2", "[] all", "[]", kBanner, ""},
    {{"-aa-", "-a"}, RC_OK, "text_conversion=1", "[] all", "[]", kBanner, ""},  // k crosses arguments
    {{"-aaa--a"}, RC_OK, "text_conversion=1", "[] all", "[]", kBanner, ""},     // 3 - 2, clamped after
    {{"-DD$$::LLzz"}, RC_OK, "skip_timestamps=2 lowercase_names=2 label_level=2 show_comment=2 allow_parent_dirs=2",
     "[] all", "[]", kBanner, ""},
    {{"-DD$$::LL", "---D-$-:-L"}, RC_OK, "lowercase_names=1 label_level=1 allow_parent_dirs=1",
     "[] all", "[]", kBanner, ""},
    {{"-U"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-LL", "--U"}, RC_OK, "lowercase_names=1", "[] all", "[]", kBanner, ""},
    {{"-Cjs", "-MnV", "-e"}, RC_OK, "match_ignore_case=1 flatten_paths=1 never_replace=1 spaces_to_underscores=1 keep_versions=1",
     "[] all", "[]", kBanner, ""},  // -M off: standard output is not a terminal
    {{"-Cjsnoz", "--C-j-s-n-o-z"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-e-e-e", "--t"}, RC_OK, "", "[] all", "[]", kBanner, ""},  // e keeps k: the dashes add up
    {{"-t", "--e-t"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-", "-t", "-"}, RC_OK, "test_only=1", "[] all", "[]", kBanner, ""},
    // Combinations.
    // While testing, error messages go to standard output.
    {{"-f", "-t"}, RC_USAGE, "freshen=1 test_only=1 update=1", nullptr, nullptr, kBadCombination + kBanner + kUsage, ""},
    {{"-pu"}, RC_USAGE, "to_stdout=1 quiet=999 update=1", nullptr, nullptr, "", kBadCombination + kBanner + kUsage},
    {{"-ct"}, RC_USAGE, "to_stdout=1 test_only=1", nullptr, nullptr, kBadCombination + kBanner + kUsage, ""},
    {{"-fn"}, RC_USAGE, "freshen=1 never_replace=1 update=1", nullptr, nullptr, "", kBadCombination + kBanner + kUsage},
    {{"-u", "-f"}, RC_OK, "freshen=1 update=1", "[] all", "[]", kBanner, ""},
    {{"-f--f", "-ct"}, RC_USAGE, "to_stdout=1 test_only=1", nullptr, nullptr, kBadCombination + kBanner + kUsage, ""},
    {{"-no"}, RC_OK, "never_replace=1", "[] all", "[]", kBanner, "caution:  both -n and -o specified; ignoring -o\n"},
    // Unknown letters.
    {{"-l"}, RC_USAGE, "", nullptr, nullptr, "", kBanner + kUsage},
    {{"-v"}, RC_USAGE, "", nullptr, nullptr, "", kBanner + kUsage},
    {{"-Z"}, RC_USAGE, "", nullptr, nullptr, "", kBanner + kUsage},
    {{"-tq1"}, RC_USAGE, "quiet=1 test_only=1", nullptr, nullptr, kBanner + kUsage, ""},  // scanning goes on
    {{"-\xff\x80"}, RC_USAGE, "", nullptr, nullptr, "", kBanner + kUsage},
    // Help wins over everything, on standard output.
    {{"-h"}, RC_OK, "", nullptr, nullptr, kBanner + kUsage, ""},
    {{"-yh", "-ft"}, RC_OK, "freshen=1 test_only=1 update=1", nullptr, nullptr, kBanner + kUsage, ""},
    // The -d forms and their errors.
    {{"-dtarget"}, RC_OK, "extract_dir=target", "[] all", "[]", kBanner, ""},
    {{"-d", "target"}, RC_OK, "extract_dir=target", "[] all", "[]", kBanner, ""},
    {{"-qd", "tgt", "-q"}, RC_OK, "quiet=2 extract_dir=tgt", "[] all", "[]", "", ""},
    {{"-d", "-q"}, RC_USAGE, "", nullptr, nullptr, "", kNeedDir},
    {{"-d"}, RC_USAGE, "", nullptr, nullptr, "", kNeedDir},
    {{"-t", "--d"}, RC_USAGE, "test_only=1", nullptr, nullptr, kNeedDir, ""},
    {{"-da", "-db"}, RC_USAGE, "extract_dir=a", nullptr, nullptr, "",
     "error:  -d option used more than once (only one exdir allowed)\n"},
    {{"-dC:\\x\\y", "a\\b"}, RC_OK, "extract_dir=C:\\x\\y", "[a/b]", "[]", kBanner, ""},
    {{"-t", "-dx"}, RC_OK, "test_only=1 extract_dir=x", "[] all", "[]",
     kBanner + "caution:  not extracting; -d ignored\n", ""},
    {{"-c", "-dx"}, RC_OK, "to_stdout=1 extract_dir=x", "[] all", "[]", kBanner,
     "caution:  not extracting; -d ignored\n"},
    // -x among the options.
    {{"-x", "*.txt"}, RC_OK, "", "[]", "[*.txt]", kBanner, ""},
    {{"-x", "-q"}, RC_OK, "quiet=1", "[] all", "[]", kBanner, ""},
    {{"-x"}, RC_OK, "", "[] all", "[]", kBanner, ""},
    {{"-xq"}, RC_OK, "quiet=1", "[] all", "[]", kBanner, ""},
    {{"-qx", "a"}, RC_OK, "quiet=1", "[a]", "[]", kBanner, ""},
    // The trailing arguments.
    {{"a", "b", "-x", "c", "d"}, RC_OK, "", "[a,b]", "[c,d]", kBanner, ""},
    {{"a", "-d", "target", "b"}, RC_OK, "extract_dir=target", "[a]", "[]", kBanner, ""},
    {{"a", "-dtarget", "b"}, RC_OK, "extract_dir=target", "[a]", "[]", kBanner, ""},
    {{"a", "-o"}, RC_OK, "", "[a,-o]", "[]", kBanner, ""},
    {{"a", "-x", "-o", "-x"}, RC_OK, "", "[a]", "[-o,-x]", kBanner, ""},
    {{"-x", "c", "-d", "t", "e"}, RC_OK, "extract_dir=t", "[]", "[c]", kBanner, ""},
    {{"dir\\file", "-x", "x\\y"}, RC_OK, "", "[dir/file]", "[x/y]", kBanner, ""},
    {{"-dout", "a", "-dz"}, RC_OK, "extract_dir=out", "[a,-dz]", "[]", kBanner, ""},
    {{"a", "-d"}, RC_USAGE, "", nullptr, nullptr, kBanner, kNeedDir},
    {{"a", "-d", "-t"}, RC_OK, "extract_dir=-t", "[a]", "[]", kBanner, ""},  // not checked for "-" here
    // A list once ended keeps its count: the NULL that ended it stays outside.
    {{"a", "-d", "t", "b", "-x", "c"}, RC_OK, "extract_dir=t", "[a]", "[c]", kBanner, ""},
    {{"", "-x", ""}, RC_OK, "", "[]", "[]", kBanner, ""},
};

}  // namespace

TEST(Options, CommandLineTable) {
    for (const Case& c : kCases) {
        std::string line;
        // Each argument gets its own quotes, so that "-d target" as two arguments, "-dtarget" as
        // one and an empty argument can be told apart in a failure message.
        for (const auto& a : c.args) line += " '" + a + "'";
        SCOPED_TRACE("command line:" + line);
        // Each row starts from a fresh state, so rows can be added, removed or reordered without
        // affecting one another.
        Outcome o = run(c.args);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.fields, c.fields);
        EXPECT_EQ(o.split, c.includes != nullptr);
        // A row without lists holds null pointers here, and comparing a std::string with a null
        // pointer is undefined, so the comparison has to be skipped.
        if (c.includes) {
            EXPECT_EQ(o.includes, c.includes);
            EXPECT_EQ(o.excludes, c.excludes);
        }
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST(Options, EmptyStringsAreFileSpecifications) {
    // The table prints an empty pattern as nothing; check the count.
    TestState t;
    Argv a({"", "-x", ""});
    run(t, a);
    EXPECT_EQ(t.g.include_count, 1);
    EXPECT_STREQ(t.g.include_specs[0], "");
    EXPECT_EQ(t.g.exclude_count, 1);
    EXPECT_STREQ(t.g.exclude_specs[0], "");
}

TEST(Options, ArgcAndArgvAfterParsing) {
    {
        TestState t;
        Argv a({"-q", "-d", "t", "x", "-y"});
        // Five arguments and the program name. Parsing uses up the name, "-q", "-d" and "t", which
        // leaves 6 - 4 = 2 and moves argv on by four. The "-y" after the first plain argument is
        // no longer read as an option.
        int argc = 6;
        char** argv = a.ptrs.data();
        EXPECT_EQ(parse_options(t.g, argc, argv), RC_OK);
        EXPECT_EQ(argc, 2);
        EXPECT_EQ(argv, a.ptrs.data() + 4);
        EXPECT_EQ(t.g.extract_dir, a.ptrs[3]);  // points into the arguments, not a copy
    }
    {
        TestState t;
        Argv a({"-q", "-x", "y"});
        int argc = 4;
        char** argv = a.ptrs.data();
        EXPECT_EQ(parse_options(t.g, argc, argv), RC_OK);
        // "-x" before a pattern ends the options but is not used up, so the two that remain are
        // "-x" and "y". The split needs to see it to file "y" as an exclusion.
        EXPECT_EQ(argc, 2);
        EXPECT_STREQ(argv[0], "-x");  // left for the split
    }
    // The two ways parsing ends early. Help marks itself with an argc of -1, while a missing
    // directory leaves argc at 3; argv stays at the start in both.
    for (const char* opt : {"-h", "-d"}) {
        TestState t;
        Argv a({"-q", opt});
        int argc = 3;
        char** argv = a.ptrs.data();
        parse_options(t.g, argc, argv);
        EXPECT_EQ(argc, opt[1] == 'h' ? -1 : 3) << opt;
        EXPECT_EQ(argv, a.ptrs.data()) << opt;
    }
}

TEST(Options, PagingNeedsATerminalOnStandardOutput) {
    for (bool tty : {false, true}) {
        TestState t;
        t.fake.terminal[1] = tty;
        Argv a({"-M"});
        run(t, a);
        EXPECT_EQ(t.g.page_output, tty ? 1 : 0);
    }
}

TEST(Options, ExtractingOnlyWhenNothingElseIsAsked) {
    const struct {
        const char* opt;
        // Not covered by the table, because this flag is 1 on a plain run. In "-z--z" the count is
        // 1 - 2, held at 0, so the run extracts again.
        int extracting;
    } cases[] = {{"-q", 1}, {"-c", 0}, {"-p", 0}, {"-t", 0}, {"-z", 0}, {"-z--z", 1}};
    for (const auto& c : cases) {
        TestState t;
        Argv a({c.opt});
        run(t, a);
        EXPECT_EQ(t.g.extracting, c.extracting) << c.opt;
    }
}

TEST(Options, ShowUsageStreams) {
    TestState t;
    EXPECT_EQ(show_usage(t.g, 0), RC_OK);
    EXPECT_EQ(t.fake.out, kBanner + kUsage);
    EXPECT_EQ(show_usage(t.g, 1), RC_USAGE);
    // The exact match also shows that the first call, with 0, wrote nothing to the error stream.
    EXPECT_EQ(t.fake.err, kBanner + kUsage);
}

TEST(Options, InitStateClearsAndInstallsDefaults) {
    TestState t;
    GlobalState& g = t.g;
    // Values are spoiled first so the test can see them reset: quiet and a byte deep in a buffer
    // must go to zero, while at_line_start must come back as 1, which clearing alone would not
    // give.
    g.quiet = 5;
    g.name_buffer[100] = 'x';
    g.at_line_start = 0;
    init_state(g, &t.fake);
    EXPECT_EQ(g.quiet, 0);
    EXPECT_EQ(g.name_buffer[100], 0);
    EXPECT_EQ(g.at_line_start, 1);
    EXPECT_EQ(g.dos, &t.fake);
    ASSERT_NE(g.include_specs, nullptr);
    // With no patterns given, the include list matches everything and the exclude list is empty.
    // Both are NULL-terminated arrays and not null pointers, so code may walk them without a
    // check.
    EXPECT_STREQ(g.include_specs[0], "*");
    EXPECT_EQ(g.include_specs[1], nullptr);
    ASSERT_NE(g.exclude_specs, nullptr);
    EXPECT_EQ(g.exclude_specs[0], nullptr);
    // Points into the state itself, so a plain copy of the state would still refer to the old
    // one's entry block.
    EXPECT_EQ(g.current_entry, &g.entry_block[0]);
    EXPECT_NE(g.message_sink, nullptr);
    EXPECT_NE(g.pager_sink, nullptr);
    EXPECT_EQ(g.output_file, NO_HANDLE);
    EXPECT_EQ(g.archive_fd, NO_HANDLE);
}

// --- hostile argument vectors ------------------------------------------------

TEST(OptionsHostile, ManyPatternsAndExclusions) {
    std::vector<std::string> args;
    for (int i = 0; i < 600; ++i) args.push_back("p" + std::to_string(i) + "\\*");
    args.push_back("-x");
    for (int i = 0; i < 400; ++i) args.push_back("x" + std::to_string(i));
    TestState t;
    Argv a(args);
    Outcome o = run(t, a);
    EXPECT_EQ(o.rc, RC_OK);
    EXPECT_EQ(t.g.include_count, 600);
    EXPECT_EQ(t.g.exclude_count, 400);
    // The backslash became a slash in the last pattern too, and the list ends with a NULL right
    // after it.
    EXPECT_STREQ(t.g.include_specs[599], "p599/*");
    EXPECT_EQ(t.g.include_specs[600], nullptr);
    EXPECT_STREQ(t.g.exclude_specs[399], "x399");
    EXPECT_EQ(t.g.exclude_specs[400], nullptr);
}

TEST(OptionsHostile, CountersSaturateInsteadOfOverflowing) {
    // Each "p" adds 999 to the quiet level; this many would pass 2^31.
    std::string many(2200000, 'p');
    TestState t;
    // 2,200,000 times 999 is 2,197,800,000, above the 2,147,483,647 an int32_t can hold. The
    // 100,000 q's then add to a level already at its ceiling, which must stay there.
    Argv a({"-" + many, "-" + std::string(100000, 'q')});
    Outcome o = run(t, a);
    EXPECT_EQ(o.rc, RC_OK);
    EXPECT_EQ(t.g.quiet, INT32_MAX);
    EXPECT_EQ(t.fake.out, "");  // no banner
}

TEST(OptionsHostile, LongArgumentsAndOddBytes) {
    std::string long_dir(200000, 'd');
    std::string odd = "\x01\x1b[2J\xc3\xa9\x7f";
    TestState t;
    // The odd bytes do not begin with a dash, so they end the options and become a pattern, which
    // must come through unchanged. In the exclusion every backslash turns into a slash, with no
    // limit on length at this size.
    Argv a({"-d" + long_dir, odd, "-x", std::string(100000, '\\')});
    Outcome o = run(t, a);
    EXPECT_EQ(o.rc, RC_OK);
    EXPECT_EQ(strlen(t.g.extract_dir), long_dir.size());
    EXPECT_EQ(t.g.include_count, 1);
    EXPECT_EQ(std::string(t.g.include_specs[0]), odd);
    EXPECT_EQ(std::string(t.g.exclude_specs[0]), std::string(100000, '/'));
}

TEST(OptionsHostile, ArgumentCountBeyondANull) {
    // A count that claims more than the vector holds: parsing stops at the NULL.
    TestState t;
    std::string q = "-q", junk = "junk";
    char* v[] = {(char*)"wexorsfx", &q[0], nullptr, &junk[0], nullptr};
    // Counts the name, "-q", the NULL and "junk". Reading past the NULL would make "junk" a
    // pattern and the include count 1. The array has a further NULL at index 4, where a vector of
    // this count would end.
    int argc = 4;
    char** argv = v;
    EXPECT_EQ(parse_options(t.g, argc, argv), RC_OK);
    EXPECT_EQ(t.g.quiet, 1);
    EXPECT_EQ(split_arguments(t.g, argc, argv), RC_OK);
    EXPECT_EQ(t.g.include_count, 0);
    EXPECT_EQ(t.g.select_everything, 1);
}

TEST(OptionsHostile, NoArgumentsAtAll) {
    for (int argc0 : {0, -3}) {
        TestState t;
        char* v[] = {nullptr};
        int argc = argc0;
        char** argv = v;
        EXPECT_EQ(parse_options(t.g, argc, argv), RC_OK);
        // A negative count is brought to 0 and not passed on, so it cannot be mistaken for the -1
        // that help leaves.
        EXPECT_EQ(argc, 0);
        EXPECT_EQ(split_arguments(t.g, argc, argv), RC_OK);
        EXPECT_EQ(t.g.select_everything, 1);
    }
}

TEST(OptionsHostile, HundredsOfDirectoryOptionsAndNegations) {
    // The first dash opens the argument and the other 5,000 negate q: 0 - 5,000 is held at 0. The
    // plain "a" then ends the options, so the repeated -d goes to the split and not to the check
    // that rejects a second directory.
    std::vector<std::string> args = {"-" + std::string(5000, '-') + "q", "a"};
    for (int i = 0; i < 300; ++i) args.push_back("-d");
    TestState t;
    Argv a(args);
    Outcome o = run(t, a);
    // The first trailing "-d" takes the second as its directory; the rest
    // follow a list that has ended and belong to none.
    EXPECT_EQ(o.rc, RC_OK);
    EXPECT_STREQ(t.g.extract_dir, "-d");
    EXPECT_EQ(t.g.include_count, 1);
    EXPECT_EQ(t.g.quiet, 0);
}
