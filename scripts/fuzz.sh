#!/usr/bin/env bash
# The fuzz targets in fuzz/, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into a build folder of their own (build-fuzz/, or $HARROWDECK_FUZZ_DIR).
#
#   scripts/fuzz.sh build               configure and build every target
#   scripts/fuzz.sh smoke               build, then run each target for a few seconds (CTest)
#   scripts/fuzz.sh long SECONDS [-j N] [-w W] [TARGET...]
#                                       long runs, N targets at a time (default 3), each with W
#                                       processes on one corpus (default 1; their executions add
#                                       up); the corpus each run grows is kept in
#                                       build-fuzz/work/<target>/ for the next
#   scripts/fuzz.sh list                the targets
#   scripts/fuzz.sh run-one EXE NAME SECONDS [WORK [WORKER]]
#                                       one run of one target (what CTest and `long` call)
#
# HARROWDECK_FUZZ_RUNS=N ends each run (each worker's) after N executions, if its time is not up first.
# HARROWDECK_FUZZ_TIMEOUT=S counts an input as a hang after S seconds (10): the clock is the wall's, so
# a run starved by other work or a paused machine needs more; the final stats say how slow the slowest
# input was.
# A fault leaves its input in build-fuzz/artifacts/<target>/ (crash-*, timeout-*, oom-*);
# `build-fuzz/fuzz/fuzz_<target> <file>` replays it. Each run ends with the executions it made.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HARROWDECK_FUZZ_DIR:-$here/build-fuzz}"

# The limits every run shares: an input taking 10 s (unless said otherwise) is a hang, one needing 2 GB
# a fault.
FUZZ_OPTIONS=(-timeout="${HARROWDECK_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -print_final_stats=1)
[ -z "${HARROWDECK_FUZZ_RUNS:-}" ] || FUZZ_OPTIONS+=(-runs="$HARROWDECK_FUZZ_RUNS")

dict_for() {
    case "$1" in
    screen_model) echo "$here/fuzz/dicts/terminal.dict" ;;
    ssh_config | known_hosts) echo "$here/fuzz/dicts/ssh.dict" ;;
    *) echo "$here/fuzz/dicts/json.dict" ;;
    esac
}

configure_and_build() {
    local cc="${CC:-clang-14}" cxx="${CXX:-clang++-14}"
    command -v "$cxx" >/dev/null 2>&1 || { echo "$cxx is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARROWDECK_FUZZ=ON \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
    cmake --build "$build" --parallel "${HARROWDECK_FUZZ_JOBS:-$(nproc)}"
}

targets() {
    local f
    for f in "$here"/fuzz/*_fuzz.cpp; do
        f="$(basename "$f")"
        echo "${f%_fuzz.cpp}"
    done
}

# run_one EXE NAME SECONDS [WORK [WORKER]]: a fresh corpus folder unless WORK keeps one; the seeds
# are read, never written. Workers of one WORK share its corpus and keep logs of their own.
run_one() {
    local exe name="$2" seconds="$3" work="${4:-}" worker="${5:-}" temp=""
    exe="$(realpath "$1")"
    local seeds="$here/fuzz/corpus/$name"
    if [ -z "$work" ]; then
        temp="$(mktemp -d)"
        work="$temp"
    fi
    mkdir -p "$work/corpus" "$build/artifacts/$name"
    work="$(realpath "$work")"
    local log="$work/last${worker:+-$worker}.log" rc=0
    (
        cd "$work"
        ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
            QT_QPA_PLATFORM=offscreen \
            "$exe" "${FUZZ_OPTIONS[@]}" -max_total_time="$seconds" -dict="$(dict_for "$name")" \
            -artifact_prefix="$build/artifacts/$name/" "$work/corpus" "$seeds"
    ) >"$log" 2>&1 || rc=$?
    local execs
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    if [ "$rc" -ne 0 ]; then
        tail -60 "$log" >&2
        echo "fuzz_$name${worker:+ (worker $worker)}: FAILED after ${execs:-?} executions (exit $rc); input in $build/artifacts/$name/" >&2
    else
        echo "fuzz_$name${worker:+ (worker $worker)}: ${execs:-?} executions in ${seconds} s, no fault"
    fi
    [ -n "$temp" ] && rm -rf "$temp"
    return "$rc"
}

cmd="${1:-smoke}"
shift || true
case "$cmd" in
build)
    configure_and_build
    ;;
smoke)
    configure_and_build
    ctest --test-dir "$build" --output-on-failure -L fuzz --parallel "${HARROWDECK_FUZZ_JOBS:-3}"
    ;;
list)
    targets
    ;;
run-one)
    run_one "$@"
    ;;
long)
    seconds="${1:?seconds}"
    shift
    jobs=3 workers=1
    while [ "${1:-}" = "-j" ] || [ "${1:-}" = "-w" ]; do
        if [ "$1" = "-j" ]; then jobs="$2"; else workers="$2"; fi
        shift 2
    done
    names=("$@")
    [ "${#names[@]}" -gt 0 ] || mapfile -t names < <(targets)
    configure_and_build
    failed=0
    for name in "${names[@]}"; do
        for worker in $(seq "$workers"); do
            while [ "$(jobs -rp | wc -l)" -ge "$((jobs * workers))" ]; do wait -n || failed=1; done
            [ "$workers" -gt 1 ] || worker=""
            run_one "$build/fuzz/fuzz_$name" "$name" "$seconds" "$build/work/$name" "$worker" &
        done
    done
    while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
    exit "$failed"
    ;;
*)
    sed -n '2,22p' "$0" >&2
    exit 2
    ;;
esac
