// The pause routine: shows a prompt on standard error, waits for a key and
// wipes the prompt again. "q" is kept as the user's wish to end the run.
#include <string.h>

#include "console/messages.h"
#include "core/text_format.h"
#include "platform/dos_services.h"

int pager_prompt(ConsoleState& console, const char* prompt, int mode) {
    DosServices* dos = console.console_dos;
    if (!console.at_line_start) dos->write(HANDLE_STDERR, "\n", 1);

    // Formatted on the stack: the window may hold member data that is being
    // paged out to standard output right now.
    char line[256];
    int n = format_text(line, sizeof line, prompt, (unsigned long)console.total_lines);
    if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
    if (n > 0) dos->write(HANDLE_STDERR, line, (size_t)n);

    int key;
    do {
        key = dos->read_key() & 0xFF;
    } while (mode == 1 && key != '\r' && key != '\n' && key != ' ' && key != 'q' && key != 'Q');

    // The prompt's line wiped: a return, 57 spaces and a return, put
    // together here rather than stored.
    char erase[59];
    erase[0] = erase[58] = '\r';
    memset(erase + 1, ' ', 57);
    dos->write(HANDLE_STDERR, erase, sizeof erase);

    if (key == 'q' || key == 'Q') {
        console.pager_quit = 1;
        return PAGER_QUIT;
    }

    console.at_line_start = 1;
    if (mode == 1 && key == ' ') console.page_line_count = 0;
    return key;
}
