#!/usr/bin/env bash
# Idle CPU side by side in one run: the share of one core a window takes while nothing happens,
# over IDLE_S seconds (60) after SETTLE_S seconds (15) for its start-up to end, for
#   program      the real program with one project (a git repository with one terminal)
#   program 20   the same with 20 such projects open (one shown; the others' shells not started)
#   xterm        one window running bash, where installed
# The time counted is the process's own user and system time and that of the children it
# collected meanwhile (git and the other helpers it runs; the shells stay running, so they are
# not counted, for any terminal). Each figure is the median of ROUNDS runs (1), the rows taking
# turns. Pinned with taskset to PROGRAM_CPUS ("2,3") unless PIN=0.
#
#   bench/idle_cpu.sh [BUILD_DIR]
#
# PROJECTS_LIST ("1 20") sets the project counts; PROGRAM=… measures another build, PROGRAM_B=…
# adds a second program's rows.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${ROUNDS:-1}"
idle="${IDLE_S:-60}"
settle="${SETTLE_S:-15}"
program="${PROGRAM:-$build/harrowdeck}"
program_b="${PROGRAM_B:-}"
read -r -a counts <<<"${PROJECTS_LIST:-1 20}"
[ -x "$program" ] || { echo "build $program first (ninja -C build harrowdeck)" >&2; exit 1; }

. "$here/bench/lib_throughput.sh"
running_pid=""
stop_all() {
  [ -n "$running_pid" ] && kill "$running_pid" 2>/dev/null && wait "$running_pid" 2>/dev/null || true
  running_pid=""
  stop_program
}
throughput_extra_cleanup=stop_all
throughput_start hd-idle-cpu 2400x1400x24
pin=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null; then pin=(taskset -c "${PROGRAM_CPUS:-2,3}"); fi
program_pin=("${pin[@]}")
. "$here/bench/lib_program.sh"
echo 'PS1="$ "' >"$work/home/.bashrc"

# Projects p1…pN: each a git repository with a commit and a layout of one terminal.
max=0
for n in "${counts[@]}"; do [ "$n" -gt "$max" ] && max=$n; done
for i in $(seq "$max"); do
  d="$work/projects/p$i"
  mkdir -p "$d/.harrowdeck"
  git -C "$d" init -q -b main
  echo "project $i" >"$d/README.md"
  git -C "$d" add README.md
  git -C "$d" -c user.name=bench -c user.email=bench@example.com commit -q -m "first"
  cat >"$d/.harrowdeck/workspace.json" <<JSON
{"version": 1, "name": "p$i", "color_index": $(( i % 8 )), "layout": {"t": "groups", "active": 0, "groups": [{"name": "Main",
 "commands": [], "columns": [{"w": 680, "sizes": [0], "panels": [{"kind": "terminal", "title": "bench", "claude": false,
 "terminal_id": "0badc1$(printf %02x "$i")"}]}]}]}}
JSON
done

ticks_of() { # pid: user + system time, own and collected children, in clock ticks
  awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat" 2>/dev/null || echo ""
}
hz="$(getconf CLK_TCK)"
idle_share() { # pid: percent of one core over the idle time, after the settling time
  sleep "$settle"
  local a b
  a="$(ticks_of "$1")"
  sleep "$idle"
  b="$(ticks_of "$1")"
  [ -n "$a" ] && [ -n "$b" ] || { echo "failed"; return; }
  python3 -c "print(f'{($b - $a) / $hz / $idle * 100:.3f}')"
}

declare -A share
rows=()
for n in "${counts[@]}"; do rows+=("program $n"); [ -n "$program_b" ] && rows+=("program_b $n"); done
command -v xterm >/dev/null && rows+=("xterm")
for round in $(seq "$rounds"); do
  echo "round $round"
  for row in "${rows[@]}"; do
    case "$row" in
      program*)
        which="${row% *}" n="${row#* }"
        binary="$program"; [ "$which" = program_b ] && binary="$program_b"
        program_folders=()
        for i in $(seq "$n"); do program_folders+=("$work/projects/p$i"); done
        # The layout start_program writes for its own project is not used: the folders are named.
        start_program "$binary" 680 >/dev/null 2>&1 || true
        pid="$(pgrep -n -x harrowdeck || true)"
        s="failed"
        [ -n "$pid" ] && s="$(idle_share "$pid")"
        stop_program ;;
      xterm)
        "${pin[@]}" env HOME="$work/home" xterm -geometry 86x50 -e bash -i >/dev/null 2>&1 &
        running_pid=$!
        s="$(idle_share "$running_pid")"
        kill "$running_pid" 2>/dev/null && wait "$running_pid" 2>/dev/null || true
        running_pid="" ;;
    esac
    share[$row]+="$s "
    echo "  $row: $s % of a core"
  done
done

median() { # values…
  python3 -c 'import sys, statistics
v = [float(x) for x in sys.argv[1:] if x.replace(".", "", 1).isdigit()]
print(f"{statistics.median(v):.3f}" if v else "n/a")' "$@"
}
echo
echo "Idle CPU over $idle s after $settle s, % of one core; median of $rounds runs"
for row in "${rows[@]}"; do
  m="$(median ${share[$row]})"
  case "$row" in
    xterm) for n in "${counts[@]}"; do summary "idle CPU with $n projects, % of a core" xterm "$m"; done ;;
    *) summary "idle CPU with ${row#* } projects, % of a core" "${row% *}" "$m" ;;
  esac
  printf "%-14s %10s\n" "$row" "$m"
done
echo "(goal: under 0.1 % of a core with 20 projects)"
