// The build constants shown in the banner, kept in one place. The version
// and the release date come from the build (cmake/version.cmake), which
// also writes them into the manual pages.
#pragma once

#if !defined(WEXOR_VERSION_TEXT) || !defined(WEXOR_RELEASE_DATE)
#error "the build defines WEXOR_VERSION_TEXT and WEXOR_RELEASE_DATE (cmake/version.cmake)"
#endif
// Empty in a release; a tag such as " BETA" otherwise.
#define WEXOR_VERSION_SUFFIX ""
#define WEXOR_WEB_ADDRESS "https://wexor.example.org/"
