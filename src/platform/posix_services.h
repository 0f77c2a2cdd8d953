// The service layer on Linux.
#pragma once
#include "platform/dos_services.h"

DosServices* posix_services();
