// Keeping a path component from naming a character device (CON, PRN, NUL,
// COM1, installed drivers, ...). The component is looked at where it is to
// go, in the directory of the path built so far.
#include <string.h>

#include "core/text_scan.h"
#include "paths/name_mapping.h"
#include "paths/path_builder.h"

bool avoid_device_name(PathState& paths, DosServices* dos, char* component) {
    if (!component[0] || !component_is_device(paths, dos, component)) return false;
    paths.status_asked = 0;  // the answer was about the device's name
    size_t length = text_length(component);
    memmove(component + 1, component, length + 1);
    component[0] = '_';
    return true;
}
