#include "console/say.h"

#include <stdarg.h>

#include "console/messages.h"
#include "core/text_format.h"

int say(ConsoleState& console, int flags, const char* format, ...) {
    // The text goes to the start of the window; one byte behind it stays free
    // for the newline that the sink may append.
    char* text = console.message_area;
    va_list ap;
    va_start(ap, format);
    int n = format_text_v(text, MESSAGE_AREA_SIZE - 1, format, ap);
    va_end(ap);
    if (n < 0) return MESSAGE_WRITE_FAILED;
    if (n > MESSAGE_AREA_SIZE - 2) n = MESSAGE_AREA_SIZE - 2;
    return console.message_sink(console, text, n, flags);
}

const char* shown_name(ConsoleState& console, const char* name) {
    return filter_name_for_display(name, console.message_area + DISPLAY_AREA_1, DISPLAY_AREA_SIZE);
}

const char* shown_name2(ConsoleState& console, const char* name) {
    return filter_name_for_display(name, console.message_area + DISPLAY_AREA_2, DISPLAY_AREA_SIZE);
}
