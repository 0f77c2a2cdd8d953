# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); programs built for the target run under qemu-user,
# so ctest can run the tests here. Used by tools/cross-test.sh.
set(WEXOR_CROSS_TRIPLET aarch64-linux-gnu)
set(WEXOR_CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_common.cmake)
