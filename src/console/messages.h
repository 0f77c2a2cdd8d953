// The console message routine with its "--More--" pager, the pause routine,
// and the display filter through which every member name is shown.
#pragma once
#include "core/global_state.h"

// What the message sink returns.
enum : int {
    MESSAGE_SHOWN = 0,
    MESSAGE_WRITE_FAILED = 1,  // a write came up short
    MESSAGE_QUIT = 2,          // the user quit at a pause: this and every later text is dropped
};
// What the pause routine returns instead of the key: "q" or "Q".
enum : int { PAGER_QUIT = -1 };

// Gives the console what it works with beside its own record: the service
// layer, the options it reads while showing, and the scratch area where
// messages are formatted (the window: the display areas lie above it).
inline void attach_console(ConsoleState& console, DosServices* dos, const Options& opt, char* message_area) {
    console.console_dos = dos;
    console.console_options = &opt;
    console.message_area = message_area;
}
int console_message(ConsoleState& console, const char* text, int length, int flags);
// Shows the prompt and waits for a key, which it returns; PAGER_QUIT when
// the key was a "q", which it keeps in the state for the run to see.
int pager_prompt(ConsoleState& console, const char* prompt, int mode);
// Whether the user quit at a pause: the run ends, with status 0.
inline bool console_quit(const ConsoleState& console) { return console.pager_quit != 0; }
// Standard output is gone: no more pauses, whatever -M asked for.
inline void stop_paging(ConsoleState& console) { console.paging_stopped = 1; }
// Printable form of `name` in `buffer` of `size` bytes (0: no limit).
char* filter_name_for_display(const char* name, char* buffer, int size);
