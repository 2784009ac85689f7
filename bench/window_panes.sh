#!/usr/bin/env bash
# A project of many terminals: from the start of the program to its window on screen, and to the
# last of its shown group's prompts, with PANES_LIST panes (1 10 50) stacked in one column, and the
# program's CPU time (its own and its children's collected so far, not the shells') by then. Each
# figure is the median of ROUNDS runs (3), the pane counts taking turns. The window counts as on
# screen when xdotool finds it mapped (--onlyvisible); each shell writes down when it first printed
# its prompt (PROMPT_COMMAND), so the last prompt is when the last shell of the group had started.
# Pinned with taskset to PROGRAM_CPUS ("2,3") unless PIN=0.
#
#   bench/window_panes.sh [BUILD_DIR]
#
# PROGRAM=… measures another build; PROGRAM_B=… adds a second program's rows in the same turns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${ROUNDS:-3}"
program="${PROGRAM:-$build/harrowdeck}"
program_b="${PROGRAM_B:-}"
read -r -a counts <<<"${PANES_LIST:-1 10 50}"
[ -x "$program" ] || { echo "build $program first (ninja -C build harrowdeck)" >&2; exit 1; }

. "$here/bench/lib_throughput.sh"
throughput_extra_cleanup=stop_program
throughput_start hd-panes 2400x1400x24
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null; then program_pin=(taskset -c "${PROGRAM_CPUS:-2,3}"); fi
. "$here/bench/lib_program.sh"

stamps="$work/prompts"
cat >"$work/home/.bashrc" <<RC
__hd_first_prompt() {
  [ -n "\${HARROWDECK_TERMINAL:-}" ] && [ ! -e "$stamps/\$HARROWDECK_TERMINAL" ] || return 0
  date +%s%N >"$stamps/\$HARROWDECK_TERMINAL.tmp" && mv "$stamps/\$HARROWDECK_TERMINAL.tmp" "$stamps/\$HARROWDECK_TERMINAL"
}
PROMPT_COMMAND=__hd_first_prompt
PS1='$ '
RC

cpu_s_of() { # pid: user + system time of the process and its collected children, seconds
  awk '{ printf "%.2f", ($14 + $15 + $16 + $17) / 100 }' "/proc/$1/stat" 2>/dev/null || echo "n/a"
}

declare -A window_ms prompts_ms cpu_s
rows=()
binaries=(program)
[ -n "$program_b" ] && binaries+=(program_b)
for round in $(seq "$rounds"); do
  echo "round $round"
  for n in "${counts[@]}"; do
    for which in "${binaries[@]}"; do
      binary="$program"; [ "$which" = program_b ] && binary="$program_b"
      key="$which $n"
      [ "$round" = 1 ] && rows+=("$key")
      rm -rf "$stamps" && mkdir -p "$stamps"
      start=$(date +%s%N)
      # start_program waits for the window by name; the time it maps is taken below.
      start_program "$binary" 680 "$n" >/dev/null 2>&1 &
      starter=$!
      mapped=""
      for _ in $(seq 3000); do
        if xdotool search --onlyvisible --name ' — Harrowdeck$' >/dev/null 2>&1; then mapped=$(date +%s%N); break; fi
        sleep 0.005
      done
      wait "$starter" || true
      # (start_program ran in a subshell: its pid is found again.)
      program_pid="$(pgrep -n -f "^(taskset -c [^ ]* )?$binary " || true)"
      [ -z "$program_pid" ] && program_pid="$(pgrep -n -x harrowdeck || true)"
      last=""
      for _ in $(seq 600); do
        [ "$(find "$stamps" -maxdepth 1 -type f ! -name '*.tmp' | wc -l)" -ge "$n" ] && break
        sleep 0.05
      done
      if [ "$(find "$stamps" -maxdepth 1 -type f ! -name '*.tmp' | wc -l)" -ge "$n" ]; then
        last="$(cat "$stamps"/* | sort -n | tail -1)"
      fi
      w="failed" p="failed" c="n/a"
      [ -n "$mapped" ] && w=$(( (mapped - start) / 1000000 ))
      [ -n "$last" ] && p=$(( (last - start) / 1000000 ))
      [ -n "$program_pid" ] && c="$(cpu_s_of "$program_pid")"
      window_ms[$key]+="$w "
      prompts_ms[$key]+="$p "
      cpu_s[$key]+="$c "
      echo "  $key panes: window $w ms, last prompt $p ms, $c CPU s"
      [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
      for _ in $(seq 100); do [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null || break; sleep 0.05; done
      program_pid=""
    done
  done
done

median() { # values…
  python3 -c 'import sys, statistics
v = [float(x) for x in sys.argv[1:] if x.replace(".", "", 1).isdigit()]
m = statistics.median(v) if v else None
print("n/a" if m is None else (f"{m:.2f}" if any("." in x for x in sys.argv[1:]) else int(m)))' "$@"
}
echo
echo "A project of N terminals in one column; median of $rounds runs"
printf "%-14s %12s %12s %10s %14s\n" "" "window ms" "to 1 pane" "prompts ms" "CPU s by then"
for key in "${rows[@]}"; do
  which="${key% *}" n="${key#* }"
  w="$(median ${window_ms[$key]})"
  one="$(median ${window_ms[$which ${counts[0]}]})"
  p="$(median ${prompts_ms[$key]})"
  c="$(median ${cpu_s[$key]})"
  summary "window on screen with $n panes, ms" "$which" "$w"
  summary "last prompt with $n panes, ms" "$which" "$p"
  printf "%-14s %12s %12s %10s %14s\n" "$which, $n" "$w" "$(ratio "$w" "$one")" "$p" "$c"
done
echo "(goal: the window with 50 panes within 10 % of the window with one)"
