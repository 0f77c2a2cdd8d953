/*
 * Builds a printf-style format from prefix and conversion, then prints the value into one of the
 * console's rotating buffers.
 */
#include "console/number_format.h"

#include "core/global_state.h"
#include "core/text_format.h"

const char* format_number(ConsoleState& console, int32_t value, const char* prefix, const char* conversion) {
    char format[16];
    if (!prefix) prefix = "";
    if (!conversion) conversion = "d";
    // Prefix "7" with conversion "u" gives "%7lu"; the precisions cap the format at 10 characters,
    // so it fits.
    format_text(format, sizeof format, "%%%.6sl%.2s", prefix, conversion);
    char* out = console.number_buffers[console.number_buffer_next];
    // The mask wraps 3 to 0: the fourth call after this one overwrites the returned text.
    console.number_buffer_next = (console.number_buffer_next + 1) & 3;
    // The value is a 32-bit quantity; widen it the way the conversion reads it.
    if (conversion[0] == 'u' || conversion[0] == 'x' || conversion[0] == 'X')
        format_text(out, sizeof console.number_buffers[0], format, (unsigned long)(uint32_t)value);
    else
        format_text(out, sizeof console.number_buffers[0], format, (long)value);
    return out;
}
