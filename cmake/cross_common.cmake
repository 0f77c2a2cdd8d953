# What the cross toolchain files share. They set WEXOR_CROSS_TRIPLET (the
# Debian multiarch name), WEXOR_CROSS_QEMU and CMAKE_SYSTEM_PROCESSOR first.
#
# Debian's cross compilers keep the target's C library in /usr/<triplet>.
# A library the tests need that has no cross package (zlib) is named with
# ZLIB_INCLUDE_DIR and ZLIB_LIBRARY; tools/cross-test.sh unpacks the target's
# Debian package for it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WEXOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WEXOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WEXOR_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${WEXOR_CROSS_TRIPLET})
# Tools come from the build machine; headers, libraries and packages only
# from the target's root, so nothing built for the build machine is linked.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the target's programs (test discovery and ctest); -L points
# its dynamic loader at the target's C library.
find_program(WEXOR_CROSS_QEMU_PATH NAMES ${WEXOR_CROSS_QEMU} ${WEXOR_CROSS_QEMU}-static)
if(WEXOR_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WEXOR_CROSS_QEMU_PATH} -L /usr/${WEXOR_CROSS_TRIPLET})
endif()
