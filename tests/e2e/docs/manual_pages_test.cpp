// The manual pages: they format without a warning, and they describe the
// programs as built: every option letter the stub accepts and no other,
// every option of the packer's usage text, every exit status, the banner.
#include <gtest/gtest.h>

#include <ctype.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "docs_support.h"
#include "driver/version.h"
#include "support/run_stub.h"

using docstest::find_on_path;
using docstest::page_path;
using docstest::section;
using docstest::tags;

namespace {

const char* const PAGES[] = {"wexorsfx.1", "wexorpack.1"};

std::string packer_path() {
#ifdef WEXOR_PACKER_PATH
    return WEXOR_PACKER_PATH;
#else
    std::string stub = WEXOR_STUB_PATH;
    return stub.substr(0, stub.rfind('/')) + "/wexorpack";
#endif
}

RunResult run_tool(const std::string& program, const std::vector<std::string>& args) {
    RunOptions o;
    o.program = program;
    o.args = args;
    // A fixed width and no pager, whatever the caller's terminal.
    o.env_set = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}};
    return run_stub(o);
}

// The option letters that a tag of the OPTIONS section names: "-t", "-$$",
// "-d exdir", "-l, --level N" give t, $, d, l.
std::set<char> letters_of(const std::vector<std::string>& option_tags) {
    std::set<char> letters;
    for (const std::string& t : option_tags) {
        std::stringstream words(t);
        for (std::string w; words >> w;) {
            if (!w.empty() && w.back() == ',') w.pop_back();
            if (w.size() >= 2 && w[0] == '-' && w[1] != '-') letters.insert(w[1]);
        }
    }
    return letters;
}

std::set<int> statuses_of(const std::vector<std::string>& status_tags) {
    std::set<int> numbers;
    for (const std::string& t : status_tags)
        if (!t.empty() && isdigit(static_cast<unsigned char>(t[0]))) numbers.insert(std::stoi(t));
    return numbers;
}

}  // namespace

TEST(ManualPages, FormatWithoutWarnings) {
    std::string groff = find_on_path("groff");
    std::string man = find_on_path("man");
    if (groff.empty() && man.empty())
        GTEST_SKIP() << "neither groff nor man is installed (Debian: groff-base, man-db)";
    for (const char* page : PAGES) {
        SCOPED_TRACE(page);
        std::string path = page_path(page);
        ASSERT_FALSE(read_file(path).empty()) << path;
        if (!groff.empty()) {
            // -ww: every warning; -z: format, print nothing.
            RunResult r = run_tool(groff, {"-ww", "-z", "-man", path});
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(r.err, "") << "groff -ww -z -man " << path;
        }
        if (!man.empty()) {
            RunResult r = run_tool(man, {"-l", "--warnings", path});
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.err, "") << "man -l --warnings " << path;
            EXPECT_NE(r.out.find("NAME"), std::string::npos) << r.out;
        }
    }
}

// Every letter the stub takes as an option has its own paragraph in the
// page, and the page describes no letter that the stub refuses. The stub is
// asked: alone, with no archive behind it, a letter it does not know gives
// the usage text as an error and status 10 before the archive is opened.
TEST(ManualPages, StubPageHasEveryOptionTheStubTakes) {
    std::set<char> accepted;
    for (int c = 0x21; c < 0x7F; ++c) {
        if (c == '-') continue;  // the negation, described in the text
        RunResult r = run_stub({std::string("-") + static_cast<char>(c)});
        ASSERT_TRUE(r.started);
        bool refused = r.exit_status == RC_USAGE && r.err.find("Valid options are") != std::string::npos;
        if (!refused) accepted.insert(static_cast<char>(c));
    }
    ASSERT_GT(accepted.size(), 20u) << "the stub refused nearly every letter";

    std::string source = read_file(page_path("wexorsfx.1"));
    std::set<char> documented = letters_of(tags(section(source, "OPTIONS")));
    EXPECT_EQ(std::string(documented.begin(), documented.end()), std::string(accepted.begin(), accepted.end()));
}

TEST(ManualPages, PackerPageHasEveryOptionOfItsUsageText) {
    RunResult help = run_tool(packer_path(), {"--help"});
    ASSERT_EQ(help.exit_status, 0) << help.err;
    // Usage lines of options: "  -l, --level N     ...", and those of long
    // options alone a letter's width further in: "      --best      ...".
    std::set<std::string> usage;
    std::stringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find_first_not_of(' ');
        if ((at == 2 || (at == 6 && line.compare(6, 2, "--") == 0)) && line.compare(at, 1, "-") == 0) {
            size_t end = line.find("  ", at);
            std::string spec = line.substr(at, end - at);
            usage.insert(spec.substr(0, spec.find(' ', spec.find("--"))));  // "-l, --level"
        }
    }
    ASSERT_GE(usage.size(), 5u) << help.out;

    std::string source = read_file(page_path("wexorpack.1"));
    std::set<std::string> documented;
    for (const std::string& t : tags(section(source, "OPTIONS"))) documented.insert(t.substr(0, t.find(' ', t.find("--"))));
    EXPECT_EQ(documented, usage);
}

TEST(ManualPages, ExitStatusesAreThoseOfThePrograms) {
    // The stub's statuses; the one for a directory never leaves the program.
    const std::set<int> stub = {RC_OK,     RC_WARNING,  RC_ERROR,   RC_SEVERE,   RC_NO_MEMORY,
                                RC_INFLATE_MEMORY, RC_NO_ARCHIVE, RC_USAGE, RC_NO_MATCH, RC_DISK_FULL,
                                RC_EARLY_EOF, RC_INTERRUPTED, RC_UNSUPPORTED};
    std::string stub_page = read_file(page_path("wexorsfx.1"));
    EXPECT_EQ(statuses_of(tags(section(stub_page, "EXIT STATUS"))), stub);

    // The packer names its own in its usage text: "Exit status: 0 ..., 1 ..., 2 ...".
    RunResult help = run_tool(packer_path(), {"--help"});
    size_t at = help.out.find("Exit status:");
    ASSERT_NE(at, std::string::npos) << help.out;
    std::set<int> packer;
    std::stringstream words(help.out.substr(at));
    for (std::string w; words >> w;)
        if (isdigit(static_cast<unsigned char>(w[0]))) packer.insert(std::stoi(w));
    std::string packer_page = read_file(page_path("wexorpack.1"));
    EXPECT_EQ(statuses_of(tags(section(packer_page, "EXIT STATUS"))), packer);
}

TEST(ManualPages, VersionAndBannerAreThoseOfTheBuild) {
    std::string version = "\"WexorSFX " WEXOR_VERSION_TEXT WEXOR_VERSION_SUFFIX "\"";
    for (const char* page : PAGES) {
        std::string source = read_file(page_path(page));
        std::string th = source.substr(source.find(".TH "), source.find('\n', source.find(".TH ")) - source.find(".TH "));
        EXPECT_NE(th.find(version), std::string::npos) << page << ": " << th;
    }
    // The page quotes the banner the stub shows first.
    RunResult r = run_stub({"-h"});
    ASSERT_EQ(r.exit_status, 0);
    std::string banner = r.out.substr(0, r.out.find('\n'));
    ASSERT_NE(banner.find("WexorSFX"), std::string::npos) << r.out;
    EXPECT_NE(read_file(page_path("wexorsfx.1")).find("\n" + banner + "\n"), std::string::npos) << banner;
}
