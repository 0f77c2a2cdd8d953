#!/bin/bash
# The demo: packs examples/ into build/demo.sfx with wexorpack, as an
# installer that runs examples/setup.sh, tests the result with its own -t,
# extracts it into a fresh build/demo-out/ and shows what came out, then runs
# it once as an installer. Run from the source root with the build folder as
# argument (the `demo` target does this after building wexorsfx and
# wexorpack).
set -u

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd) || exit 1
stage=$build/demo-in
sfx=$build/demo.sfx
out=$build/demo-out
tmp=$build/demo-tmp
failed=0

step() { printf '\n== %s\n' "$*"; }
check() {
    local status=$1 what=$2
    if [ "$status" -eq 0 ]; then
        echo "-- $what: ok"
    else
        echo "-- $what: FAILED (exit status $status)"
        failed=1
    fi
}

for program in wexorsfx wexorpack; do
    if [ ! -x "$build/$program" ]; then
        echo "demo: $build/$program is missing; build it first (cmake --workflow --preset demo)" >&2
        exit 1
    fi
done

# Git keeps no write permissions and no time stamps, so the demo packs a copy
# of examples/ with one file made read-only and every time set to a fixed
# moment: the same checkout then gives the same demo.sfx.
step "preparing a copy of examples/ in $stage"
chmod -R u+w "$stage" "$out" 2>/dev/null
rm -rf "$stage" "$out" "$sfx" "$tmp"
cp -R "$src/examples" "$stage"
chmod a-w "$stage/docs/read-only.txt"
find "$stage" -exec touch -h -d '2024-06-01 12:00:00' {} +

step "packing: wexorpack --run /bin/sh --run-arg ./setup.sh $sfx $stage"
"$build/wexorpack" -z "WexorSFX demo: the examples folder" --run /bin/sh --run-arg ./setup.sh "$sfx" "$stage"
status=$?
check $status "packing"
[ $status -eq 0 ] || exit 1

step "testing: $sfx -t"
"$sfx" -t </dev/null
check $? "testing"

step "extracting: $sfx -d $out"
"$sfx" -d "$out" </dev/null
check $? "extracting"

step "what came out (mode, size, modification time, name)"
(cd "$out" && find . -mindepth 1 -printf '%P\t%M %6s %TY-%Tm-%Td %TH:%TM\n' | LC_ALL=C sort |
    awk -F'\t' '{ print "  " $2 "  " $1 }')

step "comparing with the packed folder"
if diff -r "$stage" "$out"; then
    echo "-- same files, same bytes"
else
    echo "-- the extracted tree differs from the packed folder"
    failed=1
fi
perms=$(stat -c %A "$out/docs/read-only.txt" 2>/dev/null || echo missing)
case $perms in
    *w* | missing) echo "-- docs/read-only.txt is not read-only ($perms)"; failed=1 ;;
    *) echo "-- docs/read-only.txt is read-only ($perms)" ;;
esac

# Without arguments (or with "--" and the script's own) the file is an
# installer: it unpacks itself into a private folder, here under
# $WEXORSFX_TMPDIR, runs setup.sh there and removes the folder afterwards.
step "installing: $sfx -- --demo"
mkdir -p "$tmp"
WEXORSFX_TMPDIR=$tmp "$sfx" -- --demo </dev/null
check $? "installing"
if [ -n "$(ls -A "$tmp")" ]; then
    echo "-- the installer left its folder behind in $tmp"
    failed=1
else
    echo "-- the installer's folder is gone"
fi
rmdir "$tmp" 2>/dev/null

if [ $failed -ne 0 ]; then
    printf '\ndemo: a step failed (see above)\n'
    exit 1
fi
printf '\ndemo: done; the self-extracting file is %s\n' "$sfx"
