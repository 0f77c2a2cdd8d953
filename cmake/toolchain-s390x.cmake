# Cross build for IBM Z Linux (s390x, big-endian) with Debian's cross compiler
# (g++-s390x-linux-gnu); programs built for the target run under qemu-user,
# so ctest can run the tests here. Used by tools/cross-test.sh.
set(WEXOR_CROSS_TRIPLET s390x-linux-gnu)
set(WEXOR_CROSS_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross_common.cmake)
