#!/usr/bin/env bash
# Whole-process terminal throughput under a private Xvfb, side by side in one run: the time a
# 200x50 terminal with a 5000-line history takes to show `seq` text and colour-escaped text, for
#   floor      the pseudo-terminal alone (build/bench/pty_floor reads and drops the output)
#   program    the real program's pane (build/harrowdeck with a one-terminal layout, typed into)
#   pane       the painted terminal alone (build/bench/terminal_pane)
#   alacritty, kitty, and xterm (XTERM=1)
# Each figure is the median of ROUNDS runs (3), the terminals taking turns; ratios against the
# floor and against alacritty follow.
#
#   bench/terminal_throughput.sh [SEQ_MB] [COLOUR_MB] [BUILD_DIR]
#
# Defaults are small (20 MB and 5 MB); the full figures are `bench/terminal_throughput.sh 100 20`.
# xterm is slow: with XTERM=1 it is still skipped above 20 MB of `seq` unless XTERM_ALWAYS=1.
# TERMS="floor program pane" measures only those; PANE=… and PROGRAM=… measure other builds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seq_mb="${1:-20}"
colour_mb="${2:-5}"
build="${3:-$here/build}"
rounds="${ROUNDS:-3}"
pane="${PANE:-$build/bench/terminal_pane}"
floor="$build/bench/pty_floor"
program="${PROGRAM:-$build/harrowdeck}"
for b in "$pane" "$floor" "$program"; do
  [ -x "$b" ] || { echo "build $b first (ninja -C build terminal_pane pty_floor harrowdeck)" >&2; exit 1; }
done

. "$here/bench/lib_throughput.sh"
stop_program_at_exit() { [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true; }
throughput_extra_cleanup=stop_program_at_exit
throughput_start hd-throughput 2400x1200x24
throughput_texts "$seq_mb" "$colour_mb"

# What every terminal runs: the time `cat` takes to push the file through the terminal, in ms.
cat >"$work/timed.sh" <<'SH'
start=$(date +%s%N); cat "$1"; end=$(date +%s%N); echo $(( (end - start) / 1000000 )) > "$2.tmp"; mv "$2.tmp" "$2"
SH

. "$here/bench/lib_program.sh"

run_floor() { "$floor" --cols 200 --rows 50 -- sh "$work/timed.sh" "$1" "$2" 2>/dev/null || true; }
run_pane() {
  "${sandbox[@]}" timeout 600 "$pane" --cols 200 --rows 50 --font 13 \
    --command "sh $work/timed.sh $1 $2; exit" >/dev/null 2>&1 || true
}
run_alacritty() {
  timeout 600 alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=50 \
    -o scrolling.history=5000 -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 \
    -e sh "$work/timed.sh" "$1" "$2" >/dev/null 2>&1 || true
}
run_kitty() {
  timeout 600 kitty -o initial_window_width=200c -o initial_window_height=50c -o scrollback_lines=5000 \
    -o 'font_family=DejaVu Sans Mono' -o font_size=10 -o remember_window_size=no \
    sh "$work/timed.sh" "$1" "$2" >/dev/null 2>&1 || true
}
run_xterm() {
  timeout 900 xterm -geometry 200x50 -sl 5000 -fa 'DejaVu Sans Mono' -fs 10 \
    -e sh "$work/timed.sh" "$1" "$2" >/dev/null 2>&1 || true
}

run_program() {
  [ -n "$program_pid" ] || return 0
  type_into_program "clear; sh $work/timed.sh $1 $2"
  wait_for_file "$2" 600 || true
}

read -r -a terms <<<"${TERMS:-floor program pane alacritty kitty}"
[ "${XTERM:-0}" = 1 ] && terms+=(xterm)
if [[ " ${terms[*]} " != *" program "* ]]; then
  :
elif setup_program "$program"; then
  echo "program: pane at 200x50"
else
  echo "program: could not size its pane to 200x50 (see $work/program.log); skipped"
  stop_program
fi

declare -A ms
for kind in seq colour; do
  for term in "${terms[@]}"; do ms[$term,$kind]=""; done
  for round in $(seq "$rounds"); do
    for term in "${terms[@]}"; do
      if [ "$term" = xterm ] && [ "$kind" = seq ] && [ "$seq_mb" -gt 20 ] && [ "${XTERM_ALWAYS:-0}" != 1 ]; then
        continue
      fi
      case "$term" in
        floor|pane) ;;
        program) [ -n "$program_pid" ] || continue ;;
        *) command -v "$term" >/dev/null || continue ;;
      esac
      result="$work/$term-$kind-$round.ms"
      rm -f "$result"
      "run_$term" "$work/$kind.txt" "$result"
      value="$(cat "$result" 2>/dev/null || echo failed)"
      ms[$term,$kind]+="$value "
      echo "  $kind round $round via $term: $value ms"
    done
  done
done
stop_program

median() { # values…
  python3 -c 'import sys, statistics
v = [int(x) for x in sys.argv[1:] if x.isdigit()]
print(int(statistics.median(v)) if v else "n/a")' "$@"
}
echo
echo "200x50, 5000-line history; median of $rounds runs, ms (ratio to the floor / to alacritty)"
printf "%-12s" "terminal"
for kind in seq colour; do
  mb=$seq_mb; [ "$kind" = colour ] && mb=$colour_mb
  printf " %28s" "$mb MB of $kind"
done
echo
for term in "${terms[@]}"; do
  printf "%-12s" "$term"
  for kind in seq colour; do
    m="$(median ${ms[$term,$kind]})"
    f="$(median ${ms[floor,$kind]-})"
    a="$(median ${ms[alacritty,$kind]-})"
    printf " %28s" "$m ($(ratio "$m" "$f") / $(ratio "$m" "$a"))"
  done
  echo
done
