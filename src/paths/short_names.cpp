// Fitting one path component into the 8.3 form of DOS names.
#include <string.h>

#include "core/text_scan.h"
#include "paths/name_mapping.h"

void shorten_to_8_3(char* component, char* last_dot) {
    int length = (int)text_length(component);
    if (!last_dot) {
        // An underscore that cutting to eight characters would lose what
        // follows of is taken for the dot that the name must have had.
        char* underscore = last_place_of(component, '_');
        if (!underscore) {
            if (length > 8) component[8] = 0;
            return;
        }
        int before = (int)(underscore - component);
        int after = length - before - 1;
        if (after > 3) after = 3;
        if ((before < 8 ? before : 8) + after <= 8) {
            if (length > 8) component[8] = 0;
            return;
        }
        last_dot = underscore;
    }

    *last_dot = '.';
    int before = (int)(last_dot - component);
    if (before > 8) {
        int after = length - before - 1;
        if (after > 3) after = 3;
        component[8] = '.';
        memmove(component + 9, last_dot + 1, (size_t)after);
        component[9 + after] = 0;
        before = 8;
    } else if (text_length(last_dot + 1) > 3) {
        last_dot[4] = 0;
    }
    // DOS drops a space in front of the dot: keep the character visible.
    if (before > 0 && component[before - 1] == ' ') component[before - 1] = '_';
}
