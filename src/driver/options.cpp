// Start-up initialisation of the state, the option table with its negation
// count, the split of the trailing arguments into include and exclude
// patterns, and the banner and usage text.
#include "driver/options.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/text_scan.h"
#include "console/messages.h"
#include "console/say.h"
#include "platform/dos_services.h"
#include "driver/version.h"

namespace {

char g_star[] = "*";
char* g_default_include[] = {g_star, nullptr};
char* g_default_exclude[] = {nullptr};

const char* const k_need_exdir = "error:  must specify directory to which to extract with -d option\n";

// Counters grow by one per letter; a hostile command line of millions of
// letters must not overflow them.
void add(int32_t& field, int32_t by) { field = field > INT32_MAX - by ? INT32_MAX : field + by; }
void take(int32_t& field, int32_t k) { field = field > k ? field - k : 0; }

// The letters that do nothing but count or switch, with the field each
// changes: a count grows by one per letter and shrinks by the negations
// pending; a switch is on, or off after a negation. One table instead of a
// case each.
struct SimpleOption {
    char letter;
    bool counts;
    uint8_t field;  // where in the options
};
#define SIMPLE_OPTION(letter, counts, field) {letter, counts, (uint8_t)offsetof(Options, field)}
// (Aligned as its bytes are: the compiler would start a table this long on
// a 32-byte boundary, with padding in front of it.)
alignas(1) const SimpleOption k_simple_options[] = {
    SIMPLE_OPTION('a', true, text_conversion),    SIMPLE_OPTION('D', true, skip_timestamps),
    SIMPLE_OPTION('L', true, lowercase_names),    SIMPLE_OPTION('o', true, always_replace),
    SIMPLE_OPTION('q', true, quiet),              SIMPLE_OPTION('z', true, show_comment),
    SIMPLE_OPTION('$', true, label_level),        SIMPLE_OPTION(':', true, allow_parent_dirs),
    SIMPLE_OPTION('c', false, to_stdout),         SIMPLE_OPTION('C', false, match_ignore_case),
    SIMPLE_OPTION('j', false, flatten_paths),     SIMPLE_OPTION('M', false, page_output),
    SIMPLE_OPTION('n', false, never_replace),     SIMPLE_OPTION('s', false, spaces_to_underscores),
    SIMPLE_OPTION('t', false, test_only),         SIMPLE_OPTION('u', false, update),
    SIMPLE_OPTION('V', false, keep_versions),
};
#undef SIMPLE_OPTION

// Applies the letter when it is one of the table's; false otherwise.
bool apply_simple_option(Options& opt, char letter, bool neg, int32_t k) {
    for (const SimpleOption& o : k_simple_options) {
        if (o.letter != letter) continue;
        int32_t& field = *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&opt) + o.field);
        if (!o.counts)
            field = !neg;
        else if (neg)
            take(field, k);
        else
            add(field, 1);
        return true;
    }
    return false;
}

}  // namespace

GlobalState* init_state(GlobalState& g, DosServices* dos) {
    memset(&g, 0, sizeof g);
    g.dos = dos;
    g.include_specs = g_default_include;
    g.exclude_specs = g_default_exclude;
    g.current_entry = &g.entry_block[0];
    g.at_line_start = 1;
    g.message_sink = console_message;
    g.pager_sink = pager_prompt;
    attach_console(g, dos, g, (char*)g.window);
    // Handle 0 is standard input: "no file" must be told apart from it.
    g.archive_fd = NO_HANDLE;
    g.output_file = NO_HANDLE;
    return &g;
}

static void send_banner(GlobalState& g, int flags) {
    say(g, flags, "WexorSFX " WEXOR_VERSION_TEXT WEXOR_VERSION_SUFFIX " of " WEXOR_RELEASE_DATE ", by Corvana (" WEXOR_WEB_ADDRESS ").\n");
}

// Out of line: inlined at both of its calls, it came out longer.
__attribute__((noinline)) int show_usage(GlobalState& g, int error) {
    int flags = error ? MSG_ERROR : 0;
    send_banner(g, flags);
    say(g, flags, "Valid options are -tfupcz and -d <exdir>; modifiers are -abjnoqCL%sV%s.\n", "DM", "s$");
    return error ? RC_USAGE : RC_OK;
}

int parse_options(GlobalState& g, int& argc, char**& argv) {
    int32_t k = 0;  // pending negations
    bool help = false, error = false;
    char** arg = (argv && argc > 0) ? argv + 1 : argv;
    int left = argc - 1;

    while (left > 0 && *arg && (*arg)[0] == '-') {
        char* s = *arg;
        bool stop = false;  // "-x" before a pattern: the patterns start here
        for (char* p = s + 1; *p; ++p) {
            const bool neg = k > 0;
            bool uses_k = true;
            switch (*p) {
                case 'b':
                    if (!neg) g.text_conversion = 0;
                    break;
                case 'd':
                    if (neg) {
                        say(g, MSG_ERROR, k_need_exdir);
                        return RC_USAGE;
                    }
                    if (g.extract_dir) {
                        say(g, MSG_ERROR, "error:  -d option used more than once (only one exdir allowed)\n");
                        return RC_USAGE;
                    }
                    if (p[1]) {
                        g.extract_dir = p + 1;
                        p += text_length(p) - 1;  // the rest of the argument is the directory
                    } else {
                        if (left < 2 || !arg[1] || arg[1][0] == '-') {
                            say(g, MSG_ERROR, k_need_exdir);
                            return RC_USAGE;
                        }
                        g.extract_dir = arg[1];
                        ++arg;
                        --left;
                    }
                    break;
                case 'e': uses_k = false; break;
                case 'f': g.freshen = g.update = !neg; break;
                case 'h':
                    help = true;
                    uses_k = false;
                    break;
                case 'p':
                    if (neg) {
                        g.to_stdout = 0;
                        g.quiet = g.quiet > 999 ? g.quiet - 999 : 0;
                    } else {
                        g.to_stdout = 1;
                        add(g.quiet, 999);
                    }
                    break;
                case 'U': g.lowercase_names = neg ? 1 : 0; break;
                case 'x':
                    uses_k = false;
                    // Only "-x" standing alone before a pattern means anything
                    // here: it ends the options, and the split takes it up.
                    if (p == s + 1 && !p[1] && left > 1 && arg[1] && arg[1][0] != '-') stop = true;
                    break;
                case '-':
                    add(k, 1);
                    uses_k = false;
                    break;
                default:
                    if (!apply_simple_option(g, *p, neg, k)) {
                        error = true;
                        uses_k = false;
                    }
                    break;
            }
            if (uses_k) k = 0;
        }
        if (stop) break;
        ++arg;
        --left;
    }
    if (left < 0) left = 0;

    if (help) {
        argc = -1;
        return show_usage(g, 0);
    }
    if ((g.to_stdout && g.test_only) || ((g.to_stdout || g.test_only) && g.update) ||
        (g.freshen && g.never_replace)) {
        say(g, MSG_ERROR, "error:  -fn or any combination of -c, -l, -p, -t, -u and -v options invalid\n");
        error = true;
    }
    if (g.text_conversion > 2) g.text_conversion = 2;
    if (g.always_replace && g.never_replace) {
        say(g, MSG_ERROR, "caution:  both -n and -o specified; ignoring -o\n");
        g.always_replace = 0;
    }
    if (g.page_output && !g.dos->is_terminal(HANDLE_STDOUT)) g.page_output = 0;

    argc = left;
    if (arg) argv = arg;
    if (error) return show_usage(g, 1);
    // A second -q, or -p, keeps the banner off the console.
    if (g.quiet == 0 || g.quiet == 1) send_banner(g, 0);
    g.extracting = !g.to_stdout && !g.test_only && !g.show_comment;
    return RC_OK;
}

int split_arguments(GlobalState& g, int argc, char** argv) {
    int n = 0;
    if (argv)
        while (n < argc && argv[n]) ++n;  // never past a NULL, whatever the count says

    for (int i = 0; i < n; ++i)
        for (char* c = argv[i]; *c; ++c)
            if (*c == '\\') *c = '/';

    g.include_specs = argv ? argv : g_default_include;
    g.include_count = n;
    g.exclude_count = 0;
    if (n == 0) {
        g.select_everything = 1;
    } else {
        g.select_everything = 0;
        bool in_files = false, in_exclusions = false;
        // Once a list is ended its count stays: a later end must not take in
        // the NULL that marks the first one (a b "-d" dir c "-x" e).
        bool include_ended = false;
        for (int i = 0; i < n; ++i) {
            char* a = argv[i];
            if (!g.extract_dir && a[0] == '-' && a[1] == 'd') {
                if (in_files) {
                    argv[i] = nullptr;
                    if (!include_ended) g.include_count = (int32_t)(argv + i - g.include_specs);
                    include_ended = true;
                } else if (in_exclusions) {
                    argv[i] = nullptr;
                    g.exclude_count = (int32_t)(argv + i - g.exclude_specs);
                }
                if (a[2]) {
                    g.extract_dir = a + 2;
                } else {
                    if (i + 1 >= n) {
                        say(g, MSG_ERROR, k_need_exdir);
                        return RC_USAGE;
                    }
                    g.extract_dir = argv[++i];
                }
                in_files = false;
            } else if (in_exclusions) {
                continue;
            } else if (a[0] == '-' && a[1] == 'x' && !a[2]) {  // "-x"
                if (i == 0) {
                    g.include_specs = g_default_include;
                    g.include_count = 0;
                    include_ended = true;
                } else if (in_files) {
                    argv[i] = nullptr;
                    if (!include_ended) g.include_count = (int32_t)(argv + i - g.include_specs);
                    include_ended = true;
                }
                g.exclude_specs = argv + i + 1;
                g.exclude_count = n - i - 1;
                in_exclusions = true;
                in_files = false;
            } else {
                in_files = true;
            }
        }
    }
    if (g.extract_dir && !g.extracting) say(g, MSG_ERROR, "caution:  not extracting; -d ignored\n");
    return RC_OK;
}

void set_installer_options(Options& opt, char* folder) {
    opt.quiet = 2;
    opt.always_replace = 1;
    opt.unattended = 1;
    opt.extract_dir = folder;
    opt.extracting = 1;
    opt.select_everything = 1;
}
