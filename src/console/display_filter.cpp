// The printable form of a name: control bytes become a caret and a letter, so
// that no member name can move the cursor or change the terminal's state.
#include "console/messages.h"

char* filter_name_for_display(const char* name, char* buffer, int size) {
    const unsigned char* in = (const unsigned char*)name;
    int pos = 0;
    int last_boundary_before_cut = 0;  // last character boundary at or before size - 4
    for (; *in; ++in) {
        int width = *in < 0x20 ? 2 : 1;
        if (size > 0) {
            if (pos <= size - 4) last_boundary_before_cut = pos;
            if (pos + width > size - 2 + 1) {
                // The character does not fit: cut and mark the cut.
                pos = last_boundary_before_cut;
                if (size >= 4) {
                    buffer[pos++] = '.';
                    buffer[pos++] = '.';
                    buffer[pos++] = '.';
                }
                break;
            }
        }
        if (width == 2) {
            buffer[pos++] = '^';
            buffer[pos++] = (char)(*in + 0x40);
        } else {
            buffer[pos++] = (char)*in;
        }
    }
    if (size > 0 && pos > size - 1) pos = size - 1;
    buffer[pos] = 0;
    return buffer;
}
