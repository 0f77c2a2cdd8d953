#include "console/say.h"

#include <stdarg.h>
#include <stdio.h>

#include "console/messages.h"

int say(GlobalState& g, int flags, const char* format, ...) {
    // The text goes to the start of the window; one byte behind it stays free
    // for the newline that the sink may append.
    char* text = (char*)g.window;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, MESSAGE_AREA_SIZE - 1, format, ap);
    va_end(ap);
    if (n < 0) return MESSAGE_WRITE_FAILED;
    if (n > MESSAGE_AREA_SIZE - 2) n = MESSAGE_AREA_SIZE - 2;
    return g.message_sink(g, text, n, flags);
}

const char* shown_name(GlobalState& g, const char* name) {
    return filter_name_for_display(name, (char*)g.window + DISPLAY_AREA_1, DISPLAY_AREA_SIZE);
}

const char* shown_name2(GlobalState& g, const char* name) {
    return filter_name_for_display(name, (char*)g.window + DISPLAY_AREA_2, DISPLAY_AREA_SIZE);
}
