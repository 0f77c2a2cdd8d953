// Keeping a path component from naming a character device (CON, PRN, NUL,
// COM1, installed drivers, ...), which DOS answers in every directory.
#include <string.h>

#include "platform/dos_services.h"
#include "paths/name_mapping.h"

void avoid_device_name(GlobalState& g, char* component) {
    if (!component[0]) return;
    if (g.dos->file_status(component, &g.file_status) != 0 || !g.file_status.is_char_device) return;
    size_t length = strlen(component);
    memmove(component + 1, component, length + 1);
    component[0] = '_';
}
