// The build constants shown in the banner, kept in one place.
#pragma once

#define WEXOR_VERSION_MAJOR 0
#define WEXOR_VERSION_MINOR 1
#define WEXOR_VERSION_PATCH 0
// Empty in a release; a tag such as " BETA" otherwise.
#define WEXOR_VERSION_SUFFIX ""
#define WEXOR_RELEASE_DATE "22 December 2026"
#define WEXOR_WEB_ADDRESS "https://wexor.example.org/"
