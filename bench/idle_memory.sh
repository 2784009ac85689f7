#!/usr/bin/env bash
# Idle memory side by side in one run: the resident size (VmRSS) and the proportional set size
# (Pss) of
#   program    the real program with one terminal window whose pane is 200x50 (build/harrowdeck)
#   program+N  the same with EXTRA_PANES (4) more idle terminals stacked in the column, for the
#              memory each extra pane costs
#   pane       the painted terminal alone, 200x50 (build/bench/terminal_pane)
#   xterm, alacritty, kitty   one 200x50 window each, where installed, under a private Xvfb
#   foot       one 200x50 window under a headless sway of its own (bench/lib_wayland.sh)
# measured IDLE_S seconds (5) after the window is up; the program's row also says whether the web
# engine is in its memory map (it should not be: it is loaded with the first browser or web
# terminal). Each figure is the median of ROUNDS runs (3), the terminals taking turns. The shells
# inside are not counted.
#
#   bench/idle_memory.sh [BUILD_DIR]
#
# PROGRAM=… measures another build (for example the one before a change) beside this one's:
# PROGRAM_B=… adds a second program row.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${ROUNDS:-3}"
idle="${IDLE_S:-5}"
program="${PROGRAM:-$build/harrowdeck}"
program_b="${PROGRAM_B:-}"
pane="${PANE:-$build/bench/terminal_pane}"
extra="${EXTRA_PANES:-4}"
[ -x "$program" ] || { echo "build $program first (ninja -C build harrowdeck)" >&2; exit 1; }

. "$here/bench/lib_throughput.sh"
. "$here/bench/lib_wayland.sh"
running_pid=""
stop_running() {
  [ -n "$running_pid" ] && kill "$running_pid" 2>/dev/null && wait "$running_pid" 2>/dev/null || true
  running_pid=""
  stop_program
}
stop_all_at_exit() {
  stop_running
  wayland_stop
}
throughput_start hd-idle 2400x1400x24
. "$here/bench/lib_program.sh"
throughput_extra_cleanup=stop_all_at_exit

# "rss_kib pss_kib" of a process.
memory_of() {
  local rss pss
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0)"
  pss="$(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0)"
  echo "${rss:-0} ${pss:-0}"
}
web_mapped() { # pid: the web engine's libraries in its map, or "none"
  local found
  found="$(grep -o 'libhd_web_engine[^ ]*\|libQt6WebEngineCore[^ ]*\|libLLVM[^ ]*' "/proc/$1/maps" 2>/dev/null |
           sed 's/\.so.*//' | sort -u | tr '\n' ' ')"
  echo "${found:-none}"
}

# The real program, its pane 200x50 and cleared.
setup_idle_program() { # binary
  setup_program "$1" || return 1
  running_pid="$program_pid"
  type_into_program clear
}
# The real program with 1 + EXTRA_PANES idle terminals (not sized: the extra panes share the
# column's height).
setup_many_panes() { # binary
  start_program "$1" 1570 $(( 1 + extra )) || return 1
  xdotool windowsize "$program_window" 2300 1300
  running_pid="$program_pid"
}

declare -A rss pss mapped
measure() { # name, then the command that starts it (its pid in running_pid)
  local name="$1"
  sleep "$idle"
  read -r r p <<<"$(memory_of "$running_pid")"
  rss[$name]+="$r "
  pss[$name]+="$p "
  mapped[$name]="$(web_mapped "$running_pid")"
  echo "  $name: VmRSS $(( r / 1024 )) MiB, Pss $(( p / 1024 )) MiB"
  stop_running
}

names=(program "program+$extra")
[ -n "$program_b" ] && names+=(program_b)
[ -x "$pane" ] && names+=(pane)
command -v xterm >/dev/null && names+=(xterm)
if wayland_start; then names+=(foot); else echo "foot: sway or foot missing; skipped"; fi
command -v alacritty >/dev/null && names+=(alacritty)
command -v kitty >/dev/null && names+=(kitty)
for round in $(seq "$rounds"); do
  echo "round $round"
  for name in "${names[@]}"; do
    case "$name" in
      program|program_b)
        binary="$program"; [ "$name" = program_b ] && binary="$program_b"
        if setup_idle_program "$binary"; then measure "$name"; else
          echo "  $name: could not size its pane to 200x50 (see $work/program.log)"; stop_running
        fi ;;
      program+*)
        if setup_many_panes "$program"; then measure "$name"; else
          echo "  $name: the window did not come up (see $work/program.log)"; stop_running
        fi ;;
      pane)
        "${sandbox[@]}" "$pane" --cols 200 --rows 50 --font 13 >/dev/null 2>&1 &
        running_pid=$!
        measure pane ;;
      xterm)
        xterm -geometry 200x50 -sl 5000 -fa 'DejaVu Sans Mono' -fs 10 -e bash --norc >/dev/null 2>&1 &
        running_pid=$!
        measure xterm ;;
      foot)
        "${FOOT[@]}" -W 200x50 bash --norc >/dev/null 2>&1 &
        running_pid=$!
        measure foot ;;
      alacritty)
        alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=50 -o scrolling.history=5000 \
          -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 -e bash --norc >/dev/null 2>&1 &
        running_pid=$!
        measure alacritty ;;
      kitty)
        kitty -o initial_window_width=200c -o initial_window_height=50c -o scrollback_lines=5000 \
          -o 'font_family=DejaVu Sans Mono' -o font_size=10 -o remember_window_size=no bash --norc \
          >/dev/null 2>&1 &
        running_pid=$!
        measure kitty ;;
    esac
  done
done

median() { # values…
  python3 -c 'import sys, statistics
v = [int(x) for x in sys.argv[1:] if x.isdigit() and int(x) > 0]
print(f"{statistics.median(v) / 1024:.1f}" if v else "n/a")' "$@"
}
ratio() { # a b
  python3 -c 'import sys
try: print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")
except Exception: print("n/a")' "$1" "$2"
}
echo
echo "Idle, one 200x50 terminal window, ${idle} s after start; median of $rounds runs, MiB"
printf "%-10s %10s %10s %10s %10s  %s\n" "" "VmRSS" "Pss" "RSS/foot" "RSS/pane" "web engine mapped"
f="$(median ${rss[foot]-})"
p="$(median ${rss[pane]-})"
for name in "${names[@]}"; do
  r="$(median ${rss[$name]-})"
  summary "idle memory, MiB" "$name" "$r"
  printf "%-10s %10s %10s %10s %10s  %s\n" "$name" "$r" "$(median ${pss[$name]-})" "$(ratio "$r" "$f")" \
    "$(ratio "$r" "$p")" "$([ "${name#program}" != "$name" ] && echo "${mapped[$name]-n/a}" || echo "")"
done
one="$(median ${rss[program]-})"
many="$(median ${rss[program+$extra]-})"
per_pane="$(python3 -c 'import sys
try: print(f"{(float(sys.argv[2]) - float(sys.argv[1])) / int(sys.argv[3]):.2f}")
except Exception: print("n/a")' "$one" "$many" "$extra")"
echo "each extra idle pane: $per_pane MiB of VmRSS"
summary "each extra idle pane, MiB" program "$per_pane"
echo "(goals: the program under 40 MiB; each extra idle pane under 2 MiB)"
