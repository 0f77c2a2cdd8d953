// The service layer on Linux.
#pragma once
#include "dosfs/dos_services.h"

DosServices* posix_services();
