#!/usr/bin/env bash
# Whole-process terminal throughput, side by side in one run: the time a terminal with a 5000-line
# history takes to show `seq` text and colour-escaped text, at each grid width asked for, for
#   floor      the pseudo-terminal alone (build/bench/pty_floor reads and drops the output)
#   program    the real program's pane (build/harrowdeck with a one-terminal layout, typed into)
#   pane       the painted terminal alone (build/bench/terminal_pane)
#   foot       under a headless sway of its own (bench/lib_wayland.sh), where sway and foot exist
#   alacritty, kitty where installed, and xterm (XTERM=1)
# The X11 terminals run under a private Xvfb. Every terminal but the program is started afresh for
# each run, so before the clock starts each one shows a prompt, answers a cursor-position request
# (it reads and parses), and its window is seen on screen (X11: a visible window of the terminal's
# process; foot: a visible view in sway), then SETTLE seconds (0.5) go by for its first frame. The
# program, already on screen, takes the same steps, so none of them times output it skips drawing
# because its window is still appearing. Two figures each: "written", until `cat` has written
# the last byte, and "handled", until the terminal answers a cursor-position request sent after the
# text, which it does only once it has read and parsed all of it (a terminal that reads far ahead
# looks fast on the first). Each is the median of ROUNDS runs (3), the terminals taking turns; the
# table gives the handled figure with the ratios that the goals name.
#
#   bench/terminal_throughput.sh [SEQ_MB] [COLOUR_MB] [BUILD_DIR]
#
# Defaults are small (20 MB and 5 MB); the full figures are `COLS="86 200" bench/terminal_throughput.sh
# 100 20`. COLS lists the grid widths (200), ROWS the height (50). xterm is slow: with XTERM=1 it is
# still skipped above 20 MB of `seq` unless XTERM_ALWAYS=1. TERMS="floor program pane foot"
# measures only those; PANE=… and PROGRAM=… measure other builds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seq_mb="${1:-20}"
colour_mb="${2:-5}"
build="$(cd "${3:-$here/build}" && pwd)"
rounds="${ROUNDS:-3}"
settle="${SETTLE:-0.5}"
read -r -a widths <<<"${COLS:-200}"
height="${ROWS:-50}"
pane="${PANE:-$build/bench/terminal_pane}"
floor="$build/bench/pty_floor"
program="${PROGRAM:-$build/harrowdeck}"
for b in "$pane" "$floor" "$program"; do
  [ -x "$b" ] || { echo "build $b first (ninja -C build terminal_pane pty_floor harrowdeck)" >&2; exit 1; }
done

. "$here/bench/lib_throughput.sh"
. "$here/bench/lib_wayland.sh"
stop_all_at_exit() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  wayland_stop
}
throughput_extra_cleanup=stop_all_at_exit
throughput_start hd-throughput 2400x1400x24
throughput_texts "$seq_mb" "$colour_mb"

# What every terminal runs: a prompt and a cursor-position request (answered: the terminal is up
# and reading), then "$result.ready" with the shell's ancestors (whose windows show it is on
# screen), then, once the driver has written "$result.go", `cat` of the text and a second request;
# both times in ms. The floor has no window and answers nothing: it only times `cat`.
cat >"$work/timed.sh" <<'SH'
file="$1" result="$2"
if [ "${3:-}" != floor ]; then
  stty -icanon -echo min 1
  printf '$ \033[6n'; IFS= read -r -s -d R -t 60 _
  pids="" p=$$
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    pids+="$p "; p="$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$p/status" 2>/dev/null)"
  done
  echo "$pids" >"$result.ready.tmp"; mv "$result.ready.tmp" "$result.ready"
  for _ in $(seq 1200); do [ -e "$result.go" ] && break; sleep 0.05; done
  printf '\r\033[K'
fi
start=$(date +%s%N); cat "$file"; end=$(date +%s%N)
answered=$end
if [ "${3:-}" != floor ]; then
  printf '\033[6n'; IFS= read -r -s -d R -t 120 _; answered=$(date +%s%N); stty sane
fi
echo $(( (end - start) / 1000000 )) $(( (answered - start) / 1000000 )) > "$result.tmp"; mv "$result.tmp" "$result"
SH

. "$here/bench/lib_program.sh"

# Whether the terminal whose shell wrote "$1.ready" shows a window: X11, one owned by the shell's
# ancestors (the terminal's process); foot, a visible view of one of them in sway.
window_shown() { # result path
  local pids p
  read -r -a pids <"$1.ready" 2>/dev/null || return 1
  if [ "${2:-}" = foot ]; then
    local sock
    sock="$(find "$sway_dir/run" -maxdepth 1 -name 'sway-ipc.*' -type s 2>/dev/null | head -1)"
    [ -n "$sock" ] || return 1
    swaymsg -s "$sock" -t get_tree 2>/dev/null | python3 -c '
import json, sys
want = set(int(p) for p in sys.argv[1:])
def walk(n):
    if n.get("pid") in want and n.get("visible"): return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
sys.exit(0 if walk(json.load(sys.stdin)) else 1)' "${pids[@]}"
    return
  fi
  for p in "${pids[@]}"; do
    [ -n "$(xdotool search --onlyvisible --pid "$p" 2>/dev/null | head -1)" ] && return 0
  done
  return 1
}
# Lets a started terminal's timed run begin once it is up and on screen (or after 30 s, said so).
start_when_shown() { # result path, terminal
  if wait_for_file "$1.ready" 60; then
    local shown=0
    for _ in $(seq 300); do window_shown "$1" "$2" && { shown=1; break; }; sleep 0.1; done
    [ "$shown" = 1 ] || echo "  ($2: no window seen on screen; timed anyway)"
    sleep "$settle"
  else
    echo "  ($2: no prompt answered within 60 s)"
  fi
  touch "$1.go"
}
# Runs a terminal in the background and starts its timed run once it is on screen.
run_started() { # terminal, result path, command…
  local term="$1" result="$2"
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  start_when_shown "$result" "$term"
  wait "$pid" 2>/dev/null || true
}

cols=200
run_floor() { "$floor" --cols "$cols" --rows "$height" -- bash "$work/timed.sh" "$1" "$2" floor 2>/dev/null || true; }
run_pane() {
  run_started pane "$2" "${sandbox[@]}" timeout 600 "$pane" --cols "$cols" --rows "$height" --font 13 \
    --command "bash $work/timed.sh $1 $2; exit"
}
run_foot() {
  run_started foot "$2" timeout 600 "${FOOT[@]}" -W "${cols}x${height}" bash "$work/timed.sh" "$1" "$2"
}
run_alacritty() {
  run_started alacritty "$2" timeout 600 alacritty -o window.dimensions.columns="$cols" \
    -o window.dimensions.lines="$height" -o scrolling.history=5000 \
    -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 -e bash "$work/timed.sh" "$1" "$2"
}
run_kitty() {
  run_started kitty "$2" timeout 600 kitty -o initial_window_width="${cols}c" \
    -o initial_window_height="${height}c" -o scrollback_lines=5000 -o 'font_family=DejaVu Sans Mono' \
    -o font_size=10 -o remember_window_size=no bash "$work/timed.sh" "$1" "$2"
}
run_xterm() {
  run_started xterm "$2" timeout 900 xterm -geometry "${cols}x${height}" -sl 5000 -fa 'DejaVu Sans Mono' \
    -fs 10 -e bash "$work/timed.sh" "$1" "$2"
}
run_program() {
  [ -n "$program_pid" ] || return 0
  type_into_program "clear; bash $work/timed.sh $1 $2"
  start_when_shown "$2" program
  wait_for_file "$2" 600 || true
}

read -r -a terms <<<"${TERMS:-floor program pane foot alacritty kitty}"
[ "${XTERM:-0}" = 1 ] && terms+=(xterm)
if [[ " ${terms[*]} " == *" foot "* ]]; then
  if wayland_start; then echo "foot: under a headless sway"; else echo "foot: sway or foot missing; skipped"; fi
fi

declare -A written handled
for cols in "${widths[@]}"; do
  if [[ " ${terms[*]} " == *" program "* ]]; then
    if setup_program "$program" "$cols" "$height"; then
      echo "program: pane at ${cols}x${height}"
    else
      echo "program: could not size its pane to ${cols}x${height} (see $work/program.log); skipped"
      stop_program
    fi
  fi
  for kind in seq colour; do
    for round in $(seq "$rounds"); do
      for term in "${terms[@]}"; do
        if [ "$term" = xterm ] && [ "$kind" = seq ] && [ "$seq_mb" -gt 20 ] && [ "${XTERM_ALWAYS:-0}" != 1 ]; then
          continue
        fi
        case "$term" in
          floor|pane) ;;
          program) [ -n "$program_pid" ] || continue ;;
          foot) [ -n "$WAYLAND_SOCKET_PATH" ] || continue ;;
          *) command -v "$term" >/dev/null || continue ;;
        esac
        result="$work/$term-$kind-$cols-$round.ms"
        rm -f "$result" "$result.ready" "$result.go"
        "run_$term" "$work/$kind.txt" "$result"
        read -r w h <"$result" 2>/dev/null || { w=failed; h=failed; }
        written[$term,$kind,$cols]+="$w "
        handled[$term,$kind,$cols]+="${h:-failed} "
        echo "  ${cols} columns, $kind round $round via $term: written $w ms, handled ${h:-failed} ms"
      done
    done
  done
  stop_program
done

median() { # values…
  python3 -c 'import sys, statistics
v = [int(x) for x in sys.argv[1:] if x.isdigit()]
print(int(statistics.median(v)) if v else "n/a")' "$@"
}
for cols in "${widths[@]}"; do
  echo
  echo "${cols}x${height}, 5000-line history; median of $rounds runs, ms until handled (until written)"
  printf "%-10s" "terminal"
  for kind in seq colour; do
    mb=$seq_mb; [ "$kind" = colour ] && mb=$colour_mb
    printf " %24s" "$mb MB of $kind"
  done
  printf "   %s\n" "ratios, handled: to foot (seq, colour), program to pane (seq, colour)"
  for term in "${terms[@]}"; do
    printf "%-10s" "$term"
    r_foot="" r_pane=""
    for kind in seq colour; do
      h="$(median ${handled[$term,$kind,$cols]-})"
      w="$(median ${written[$term,$kind,$cols]-})"
      printf " %24s" "$h ($w)"
      size=$seq_mb; [ "$kind" = colour ] && size=$colour_mb
      summary "$kind $size MB, $cols columns" "$term" "$h"
      r_foot+="$(ratio "$h" "$(median ${handled[foot,$kind,$cols]-})") "
      r_pane+="$(ratio "$h" "$(median ${handled[pane,$kind,$cols]-})") "
    done
    printf "   %s" "$r_foot"
    [ "$term" = program ] && printf "  %s" "$r_pane"
    echo
  done
done
echo "(goals: program and pane at or under foot on colour text at every width; program within 1.05 of pane)"
