// The service layer on Linux.
#pragma once
#include "platform/dos_services.h"

DosServices* posix_services();

// The DOS code page that a locale's character set names (437, 850 or 858),
// or 0 for any other set: then member names are not translated.
int code_page_of_codeset(const char* name);
