#!/bin/bash
# Builds the stub and its tests for another architecture with Debian's cross
# compiler and runs them under qemu-user:
#   - the unit tests, built for the target (GoogleTest from Debian's sources,
#     zlib from the target's Debian package), run by ctest through qemu;
#   - the end-to-end tests, built for this machine, run against the stub built
#     for the target, which they start through qemu: archives made here on
#     the build machine are tested, piped and extracted by the foreign stub.
#
#   tools/cross-test.sh aarch64|s390x [ctest -R regex for a subset]
#
# Needs: g++-<triplet> (g++-aarch64-linux-gnu, g++-s390x-linux-gnu),
# qemu-user, cmake, ninja-build, googletest, dpkg-dev tools; the target's
# architecture known to dpkg (dpkg --add-architecture, done here, through
# sudo when not root) so that apt-get can download the target's zlib1g-dev
# package, which is unpacked into the build directory, not installed.
#
# Environment: WEXOR_NATIVE_BUILD, the build of this machine whose
# end-to-end tests are run (default build-cross-host, configured here);
# WEXOR_CROSS_JOBS, parallel test jobs (default: the number of processors).
set -euo pipefail

arch=${1:-}
subset=${2:-}
case "$arch" in
    aarch64) triplet=aarch64-linux-gnu debarch=arm64 qemu=qemu-aarch64 ;;
    s390x) triplet=s390x-linux-gnu debarch=s390x qemu=qemu-s390x ;;
    *) echo "usage: $0 aarch64|s390x [test regex]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-cross-$arch
native=${WEXOR_NATIVE_BUILD:-$root/build-cross-host}
jobs=${WEXOR_CROSS_JOBS:-$(nproc)}
say() { echo "cross-test $arch: $*"; }

for tool in "$triplet-g++" cmake ninja dpkg-deb apt-get; do
    command -v "$tool" >/dev/null || { say "missing $tool" >&2; exit 1; }
done
emulator=$(command -v "$qemu" || command -v "$qemu-static" || true)
[ -n "$emulator" ] || { say "missing $qemu (Debian: qemu-user)" >&2; exit 1; }
[ -f /usr/src/googletest/CMakeLists.txt ] || { say "missing /usr/src/googletest (Debian: googletest)" >&2; exit 1; }

# zlib for the target: its Debian package, unpacked.
zroot=$build/zlib-root
if [ ! -f "$zroot/usr/lib/$triplet/libz.a" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx "$debarch"; then
        as_root=()
        [ "$(id -u)" -eq 0 ] || as_root=(sudo)
        say "adding the $debarch architecture to dpkg"
        "${as_root[@]}" dpkg --add-architecture "$debarch"
        "${as_root[@]}" apt-get update -q
    fi
    debs=$(mktemp -d)
    chmod 777 "$debs"   # apt's download user must be able to write here
    (cd "$debs" && apt-get download -q "zlib1g-dev:$debarch")
    mkdir -p "$zroot"
    dpkg-deb -x "$debs"/zlib1g-dev_*.deb "$zroot"
    rm -rf "$debs"
fi

start=$(date +%s)
say "configure and build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
    -DWEXOR_GTEST_FROM_SOURCE=ON \
    -DZLIB_INCLUDE_DIR="$zroot/usr/include" -DZLIB_LIBRARY="$zroot/usr/lib/$triplet/libz.a" >/dev/null
cmake --build "$build"
stub=$build/wexorsfx
file -b "$stub" | sed "s/^/cross-test $arch: stub: /"
say "under $qemu: $("$emulator" -L "/usr/$triplet" "$stub" -h | head -n 1)"

filter=()
[ -z "$subset" ] || filter=(-R "$subset")

say "unit tests, built for $arch, under $qemu"
ctest --test-dir "$build" -L unit -j "$jobs" --timeout 900 --output-on-failure "${filter[@]}"

say "end-to-end tests against the $arch stub, under $qemu"
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native"
WEXOR_STUB=$stub WEXOR_STUB_EMULATOR="$emulator -L /usr/$triplet" \
    ctest --test-dir "$native" -L e2e -j "$jobs" --timeout 900 --output-on-failure "${filter[@]}"

say "examples/ packed here, tested and extracted by the $arch stub"
smoke=$(mktemp -d)
trap 'rm -rf "$smoke"' EXIT
"$native/wexorpack" -q -s "$stub" "$smoke/examples.sfx" "$root/examples"
"$emulator" -L "/usr/$triplet" "$smoke/examples.sfx" -t
"$emulator" -L "/usr/$triplet" "$smoke/examples.sfx" -q -d "$smoke/out"
diff -r "$root/examples" "$smoke/out"

say "done in $(( $(date +%s) - start )) s"
