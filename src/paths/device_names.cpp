// Keeping a path component from naming a character device (CON, PRN, NUL,
// COM1, installed drivers, ...), which DOS answers in every directory.
#include <string.h>

#include "platform/dos_services.h"
#include "paths/name_mapping.h"

void avoid_device_name(DosServices* dos, char* component) {
    if (!component[0]) return;
    FileStatus status;
    if (dos->file_status(component, &status) != 0 || !status.is_char_device) return;
    size_t length = strlen(component);
    memmove(component + 1, component, length + 1);
    component[0] = '_';
}
