#!/bin/bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes the generated seeds, and runs each
# target for a fixed time, one after the other. Fails when a target finds
# something; the input that shows it is kept under <build>/artifacts/.
#
#   fuzz/run.sh [seconds per target] [target ...]     (default: 20 s, every target)
#
# Environment: WEXOR_FUZZ_BUILD (build directory, default build-fuzz),
# WEXOR_FUZZ_FLAGS (more libFuzzer flags), WEXOR_PEER_ARCHIVES (the peer
# archives used as seeds of the whole-run targets; read, never copied).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${WEXOR_FUZZ_BUILD:-$root/build-fuzz}
peers=${WEXOR_PEER_ARCHIVES:-$root/../shared/peer-archives}
seconds=${1:-20}
[ $# -gt 0 ] && shift

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" >/dev/null
"$build/make_seeds" "$build/seeds" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in "$build"/*_fuzz; do targets+=("$(basename "$t")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=0
for t in "${targets[@]}"; do
    kind=${t%_fuzz}
    corpus=$build/corpus/$kind
    artifacts=$build/artifacts/$kind
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    case $kind in
        archive_*)
            seeds+=("$build/seeds/archive")
            [ -d "$peers" ] && seeds+=("$peers")
            ;;
        *)
            [ -d "$build/seeds/$kind" ] && seeds+=("$build/seeds/$kind")
            [ -d "$root/fuzz/seeds/$kind" ] && seeds+=("$root/fuzz/seeds/$kind")
            ;;
    esac
    log=$build/logs/$kind-$(date +%Y%m%d-%H%M%S).log
    mkdir -p "$build/logs"
    # A single process (one job), niced: the machine is shared.
    status=0
    nice -n 10 "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=81920 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" ${WEXOR_FUZZ_FLAGS:-} \
        "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    printf '%s\t%s\t%ss\t%s runs\tstatus %s\n' "$(date -Is)" "$kind" "$seconds" "${runs:-?}" "$status" \
        | tee -a "$build/history.tsv"
    if [ "$status" -ne 0 ]; then
        echo "fuzz: $t found something (log: $log)" >&2
        grep -E 'fuzz finding|ERROR:|SUMMARY:|Test unit written' "$log" >&2 || true
        failed=1
    fi
done
exit $failed
