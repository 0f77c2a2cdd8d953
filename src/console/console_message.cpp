// The message routine: chooses the stream, keeps track of whether the
// console stands at the start of a line, adds the line breaks the flags ask
// for, and, when paging, counts screen lines and pauses at a full page. Once
// the user quit at a pause, nothing more is written.
#include "console/messages.h"
#include "platform/dos_services.h"

namespace {

const char k_more_prompt[] = "--More--(%lu)";

// A text as the sink sees it: the caller's bytes, possibly followed by one
// newline that the sink adds. The newline is written separately, so that
// the caller's text (perhaps a constant) is never touched.
struct Text {
    const char* bytes;
    int length;        // of the caller's bytes
    bool newline;      // one more byte, '\n', behind them
    int total() const { return length + (newline ? 1 : 0); }
    unsigned char at(int i) const { return i < length ? (unsigned char)bytes[i] : '\n'; }
};

bool put(DosServices* dos, int handle, const char* p, int n) {
    return n <= 0 || dos->write(handle, p, (size_t)n) == (long)n;
}

// Writes bytes [from, to) of the text; false when a write came up short.
bool put_range(DosServices* dos, int handle, const Text& t, int from, int to) {
    int end = to < t.length ? to : t.length;
    if (from < end && !put(dos, handle, t.bytes + from, end - from)) return false;
    if (to > t.length && from <= t.length) return put(dos, handle, "\n", 1);
    return true;
}

// One line end while paging; true when it filled the page.
bool count_line_end(ConsoleState& console) {
    ++console.total_lines;
    console.cursor_column = 0;
    if (console.page_line_count < INT32_MAX) ++console.page_line_count;
    return console.page_line_count >= console.page_height;
}

}  // namespace

int console_message(ConsoleState& console, const char* text, int length, int flags) {
    if (console_quit(console)) return MESSAGE_QUIT;
    DosServices* dos = console.console_dos;
    const Options& opt = *console.console_options;
    const bool paging = opt.page_output && !console.paging_stopped;
    const bool error = (flags & MSG_ERROR) != 0;
    const int handle = (error && !opt.test_only) ? HANDLE_STDERR : HANDLE_STDOUT;
    // While testing, errors go to standard output; when that is redirected
    // and the console is on standard error, they show there as well.
    const bool mirror = error && opt.test_only && !dos->is_terminal(HANDLE_STDOUT) &&
                        dos->is_terminal(HANDLE_STDERR);
    if (length < 0 || !text) length = 0;

    Text t = {text, length, false};
    if (flags & MSG_END_LINE) {
        if (length > 0 ? text[length - 1] != '\n' : !console.at_line_start) t.newline = true;
    }

    // The screen size matters only to the pager; asking for it costs system
    // calls on every chunk of data piped to standard output.
    if (paging) {
        console.page_height = dos->screen_rows() - 2;
        console.screen_columns = dos->screen_columns();
    }

    if ((flags & MSG_FRESH_LINE) && !console.at_line_start) {
        if (!put(dos, handle, "\n", 1)) return MESSAGE_WRITE_FAILED;
        if (mirror && !put(dos, HANDLE_STDERR, "\n", 1)) return MESSAGE_WRITE_FAILED;
        // At the start of a line before a pause, so that the prompt does not
        // add a blank line of its own.
        console.at_line_start = 1;
        if (paging && count_line_end(console) && console.pager_sink(console, k_more_prompt, 1) == PAGER_QUIT)
            return MESSAGE_QUIT;
    }

    int start = 0;
    const int total = t.total();
    if (paging) {
        for (int i = 0; i < total; ++i) {
            unsigned char c = t.at(i);
            bool line_end = false;
            if (c == '\n') {
                line_end = true;
            } else if (c == '\r') {
                console.cursor_column = 0;
            } else if (c == '\t') {
                console.cursor_column += 8 - console.cursor_column % 8;
                line_end = console.cursor_column >= console.screen_columns;
            } else {
                ++console.cursor_column;
                line_end = console.cursor_column >= console.screen_columns;  // the terminal wraps here
            }
            if (line_end && count_line_end(console)) {
                if (!put_range(dos, handle, t, start, i + 1)) return MESSAGE_WRITE_FAILED;
                if (mirror && !put_range(dos, HANDLE_STDERR, t, start, i + 1)) return MESSAGE_WRITE_FAILED;
                console.at_line_start = 1;
                if (console.pager_sink(console, k_more_prompt, 1) == PAGER_QUIT) return MESSAGE_QUIT;
                start = i + 1;
            }
        }
    }

    if (start >= total) return MESSAGE_SHOWN;
    if (!put_range(dos, handle, t, start, total)) return MESSAGE_WRITE_FAILED;
    if (mirror && !put_range(dos, HANDLE_STDERR, t, start, total)) return MESSAGE_WRITE_FAILED;
    console.at_line_start = t.at(total - 1) == '\n';
    return MESSAGE_SHOWN;
}
