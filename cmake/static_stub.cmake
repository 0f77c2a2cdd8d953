# wexorsfx-static: the stub that is shipped to machines nobody knows. The same
# sources as wexorsfx, compiled against musl's headers and linked statically
# with musl's C library, so the file needs no C library (and no particular
# glibc version) on the machine it runs on.
#
# GCC's musl specs file (Debian: musl-tools) swaps the C headers, start files
# and libraries for musl's. The stub uses C headers only and nothing of the
# C++ run time, so it is linked as a C program: no libstdc++ built for glibc
# can slip in, and any use of the C++ run time fails this link.
#
# Optional: without a working specs file the target is left out.

option(WEXOR_STATIC_STUB "Build wexorsfx-static, linked statically against musl" ON)
set(WEXOR_MUSL_SPECS "" CACHE FILEPATH "musl-gcc.specs for the static stub (empty: search the usual places)")

set(_wexor_static_why "")
if(NOT WEXOR_STATIC_STUB)
  set(_wexor_static_why "WEXOR_STATIC_STUB is OFF")
elseif(WEXOR_SANITIZE)
  set(_wexor_static_why "the sanitizer run time cannot be linked statically with musl")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_C_COMPILER_ID STREQUAL "GNU")
  set(_wexor_static_why "the musl specs file needs GCC (compiler: ${CMAKE_CXX_COMPILER_ID})")
else()
  if(NOT WEXOR_MUSL_SPECS)
    # Debian and Ubuntu put it under the target's multiarch name; musl's own
    # installation under /usr/lib/musl or /usr/local/musl.
    find_file(_wexor_musl_specs_found musl-gcc.specs
      PATHS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl
            /usr/lib/musl/lib
            /usr/local/musl/lib
      NO_DEFAULT_PATH NO_CACHE)
    if(_wexor_musl_specs_found)
      set(WEXOR_MUSL_SPECS "${_wexor_musl_specs_found}" CACHE FILEPATH
        "musl-gcc.specs for the static stub (empty: search the usual places)" FORCE)
    endif()
  endif()
  if(NOT WEXOR_MUSL_SPECS OR NOT EXISTS "${WEXOR_MUSL_SPECS}")
    set(_wexor_static_why "no musl-gcc.specs found (Debian: apt-get install musl-tools)")
  else()
    # A specs file can exist without the library it names: prove it links.
    include(CheckCSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-specs=${WEXOR_MUSL_SPECS}")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-static")
    check_c_source_compiles("#include <stdio.h>\nint main(void) { return puts(\"x\") < 0; }"
      WEXOR_MUSL_STATIC_LINKS)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT WEXOR_MUSL_STATIC_LINKS)
      set(_wexor_static_why "${WEXOR_MUSL_SPECS} does not link a static program")
    endif()
  endif()
endif()

if(_wexor_static_why)
  message(STATUS "wexorsfx-static: not built: ${_wexor_static_why}")
else()
  message(STATUS "wexorsfx-static: linked statically against musl (${WEXOR_MUSL_SPECS})")
  add_executable(wexorsfx-static ${WEXOR_SOURCES} ${CMAKE_SOURCE_DIR}/src/driver/main.cpp)
  target_include_directories(wexorsfx-static PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # The options are set, not appended: options meant for glibc builds of the
  # whole tree (sanitizers, coverage, ...) must not reach a musl link.
  # -z noseparate-code: the headers, code and read-only data share one
  # segment instead of each starting on a page of its own in the file; the
  # padding between them (up to 4 KiB each) is bytes shipped in front of
  # every archive.
  # -z norelro: musl's start of a static program never makes the relocated
  # data read-only (it stays in the writable pages whatever the headers
  # say), so the page alignment that the read-only-after-start part asks for
  # is only padding in the file. The program is linked at a fixed address
  # (-no-pie), as a static program is, and compiled for it (-fno-pie), which
  # spares the code its position-independent addressing.
  # -z common-page-size=64: with no read-only-after-start part, the page
  # size only decides where the writable data starts; at the full page the
  # linker may start it on a page of its own, and the file then carries the
  # padding up to that page. (The kernel maps by its own page size whatever
  # this says.)
  # A Release build is stripped (-s) for the same reason; the link map still
  # says what takes the room.
  set_target_properties(wexorsfx-static PROPERTIES
    COMPILE_OPTIONS "-specs=${WEXOR_MUSL_SPECS};-Wall;-Wextra;${WEXOR_SIZE_OPT};-fno-pie;-fno-exceptions;-fno-rtti;-ffunction-sections;-fdata-sections;-fno-asynchronous-unwind-tables;-fno-threadsafe-statics"
    LINK_OPTIONS "-specs=${WEXOR_MUSL_SPECS};-static;-no-pie;-Wl,--gc-sections;-Wl,-O1;-Wl,-z,noseparate-code;-Wl,-z,norelro;-Wl,-z,common-page-size=64;-Wl,-Map=${CMAKE_BINARY_DIR}/wexorsfx-static.map;${WEXOR_LTO_LINK_OPTIONS};$<$<CONFIG:Release>:-s>"
    LINKER_LANGUAGE C
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # For what musl answers without being asked (the service layer).
  target_compile_definitions(wexorsfx-static PRIVATE WEXOR_C_LIBRARY_MUSL)
endif()
unset(_wexor_static_why)
