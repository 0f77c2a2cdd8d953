# What the banner and the manual pages say of this build. The version is the
# project's own, from the project() line of the top-level CMakeLists.txt; the
# banner shows it as major.minor followed by the patch level, so 0.1.0 is
# "0.10". A project of its own (fuzz/) reads that line, so that there is one
# place to change.
set(WEXOR_RELEASE_DATE "22 December 2026")
set(WEXOR_RELEASE_DAY "2026-12-22")  # the same day, as manual pages date themselves
if(NOT DEFINED WexorSFX_VERSION_MAJOR)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt _wexor_project REGEX "^project\\(WexorSFX VERSION ")
  string(REGEX REPLACE ".*VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+).*" "\\1;\\2;\\3" _wexor_parts "${_wexor_project}")
  list(GET _wexor_parts 0 WexorSFX_VERSION_MAJOR)
  list(GET _wexor_parts 1 WexorSFX_VERSION_MINOR)
  list(GET _wexor_parts 2 WexorSFX_VERSION_PATCH)
endif()
set(WEXOR_VERSION_TEXT "${WexorSFX_VERSION_MAJOR}.${WexorSFX_VERSION_MINOR}${WexorSFX_VERSION_PATCH}")
add_compile_definitions(WEXOR_VERSION_TEXT="${WEXOR_VERSION_TEXT}" WEXOR_RELEASE_DATE="${WEXOR_RELEASE_DATE}")
