#!/usr/bin/env bash
# Start-up to the first prompt on screen, side by side in one run: from the moment a terminal is
# started to the moment its shell's first prompt shows on the screen, as a user sees it, for
#   program    the real program with one project whose layout is one terminal (build/harrowdeck)
#   pane       the painted terminal alone (build/bench/terminal_pane)
#   foot       under a headless sway of its own (bench/lib_wayland.sh), where sway and foot exist
#   xterm, alacritty, kitty where installed
# Every terminal runs bash with the same home folder, whose prompt starts with a block of colour
# 201 of the 256-colour table (#ff00ff, the same in every terminal); build/bench/colour_on_screen
# grabs the screen over and over (the X display; for foot, grim's frames of sway's output) and
# stops the clock when that colour shows. The X11 terminals run under a private Xvfb. Each figure
# is the median of ROUNDS runs (5), the terminals taking turns; the program's and the pane's rows
# also give the shared libraries they had mapped by then.
# Like a desktop session, the run has a D-Bus session bus of its own, the same for every terminal:
# without one, each Qt program would start a bus of its own at start (dbus-launch), which no
# desktop user waits for. NO_BUS=1 leaves it out.
# On a shared machine pin them: TERM_CPUS (the terminals and their shells, "2,3" by default) and
# WATCH_CPUS (the screen grabs, "4") are taskset core lists; PIN=0 pins nothing.
#
#   bench/startup.sh [BUILD_DIR]
#
# TERMS="program pane foot" measures only those; PROGRAM=… measures another build, and
# PROGRAM_B=… adds a second program row (for example the build before a change), in the same turns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${ROUNDS:-5}"
program="${PROGRAM:-$build/harrowdeck}"
program_b="${PROGRAM_B:-}"
pane="${PANE:-$build/bench/terminal_pane}"
colour="$build/bench/colour_on_screen"
for b in "$program" "$pane" "$colour"; do
  [ -x "$b" ] || { echo "build $b first (ninja -C build harrowdeck terminal_pane colour_on_screen)" >&2; exit 1; }
done
pin_term=() pin_watch=()
if [ "${PIN:-1}" != 0 ] && command -v taskset >/dev/null; then
  pin_term=(taskset -c "${TERM_CPUS:-2,3}")
  pin_watch=(taskset -c "${WATCH_CPUS:-4}")
fi

. "$here/bench/lib_throughput.sh"
. "$here/bench/lib_wayland.sh"
running_pid=""
stop_running() {
  [ -n "$running_pid" ] && kill "$running_pid" 2>/dev/null && wait "$running_pid" 2>/dev/null || true
  running_pid=""
}
stop_all_at_exit() {
  stop_running
  stop_program
  wayland_stop
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
}
throughput_extra_cleanup=stop_all_at_exit
throughput_start hd-startup 2400x1400x24
bus_pid=""
if [ "${NO_BUS:-0}" != 1 ] && command -v dbus-daemon >/dev/null; then
  bus_address="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=2 2>"$work/bus.pid" | head -1)"
  bus_pid="$(cat "$work/bus.pid" 2>/dev/null || true)"
  if [ -n "$bus_address" ]; then
    export DBUS_SESSION_BUS_ADDRESS="$bus_address"
    echo "a session bus of its own at $bus_address"
  fi
fi
program_pin=("${pin_term[@]}")
. "$here/bench/lib_program.sh"

# The first prompt begins with a block of colour 201 (#ff00ff), which nothing else on the screen has.
cat >"$work/home/.bashrc" <<'RC'
PS1='\[\e[48;5;201m\]    \[\e[0m\] $ '
RC
PROMPT_RGB=ff00ff

libraries_of() { # pid: shared libraries mapped
  grep -o '/[^ ]*\.so[.0-9]*$' "/proc/$1/maps" 2>/dev/null | sort -u | wc -l
}

declare -A ms libs
seen="$work/seen"
watch_pid=""
watch_screen() { # [command printing P6 frames]: grabs until the prompt's colour shows
  rm -f "$seen"
  if [ -n "${1:-}" ]; then
    "${pin_watch[@]}" "$colour" "$PROMPT_RGB" 30 --command "$1" >"$seen" 2>/dev/null &
  else
    "${pin_watch[@]}" "$colour" "$PROMPT_RGB" 30 >"$seen" 2>/dev/null &
  fi
  watch_pid=$!
}
measure() { # name start: waits for the screen grabs; the command runs with its pid in running_pid
  local name="$1" start="$2" end
  if wait "$watch_pid" && [ -s "$seen" ]; then
    end="$(cat "$seen")"
    ms[$name]+="$(( (end - start) / 1000000 )) "
    [ -n "$running_pid" ] && libs[$name]="$(libraries_of "$running_pid")"
    echo "  $name: $(( (end - start) / 1000000 )) ms"
  else
    ms[$name]+="failed "
    echo "  $name: no prompt on screen within 30 s"
  fi
  watch_pid=""
}
# (an array, not a function: a function run in the background would leave its pid to a subshell)
env_for=(env HOME="$work/home" SHELL=/bin/bash)
# The peers get the start file by name: alacritty sets HOME back to the user's own.
shell=(bash --rcfile "$work/home/.bashrc" -i)

read -r -a terms <<<"${TERMS:-program pane foot xterm alacritty kitty}"
if [ -n "$program_b" ]; then
  [ -x "$program_b" ] || { echo "no program $program_b" >&2; exit 1; }
  terms=(program program_b "${terms[@]/program}")
  read -r -a terms <<<"${terms[*]}"
fi
if [[ " ${terms[*]} " == *" foot "* ]]; then
  if wayland_start; then echo "foot: under a headless sway"; else echo "foot: sway or foot missing; skipped"; fi
fi
for round in $(seq "$rounds"); do
  echo "round $round"
  for term in "${terms[@]}"; do
    sleep 0.3 # the last terminal's window is gone from the screen
    if [ "$term" = foot ]; then
      [ -n "$WAYLAND_SOCKET_PATH" ] || continue
      watch_screen "env WAYLAND_DISPLAY=$WAYLAND_SOCKET_PATH grim -t ppm -"
    else
      case "$term" in xterm|alacritty|kitty) command -v "$term" >/dev/null || continue ;; esac
      watch_screen
    fi
    start=$(date +%s%N)
    case "$term" in
      program|program_b)
        binary="$program"; [ "$term" = program_b ] && binary="$program_b"
        # start_program waits for the window; the clock started before it.
        start_program "$binary" 680 >/dev/null 2>&1 || true
        running_pid="$program_pid"
        measure "$term" "$start"
        running_pid=""
        stop_program ;;
      pane)
        "${pin_term[@]}" "${env_for[@]}" "${sandbox[@]:1}" "$pane" --cols 86 --rows 50 --font 13 >/dev/null 2>&1 &
        running_pid=$!
        measure pane "$start"
        stop_running ;;
      foot)
        "${pin_term[@]}" "${env_for[@]}" "${FOOT[@]:1}" -W 86x50 "${shell[@]}" >/dev/null 2>&1 &
        running_pid=$!
        measure foot "$start"
        stop_running ;;
      xterm)
        "${pin_term[@]}" "${env_for[@]}" xterm -geometry 86x50 -fa 'DejaVu Sans Mono' -fs 10 -e "${shell[@]}" >/dev/null 2>&1 &
        running_pid=$!
        measure xterm "$start"
        stop_running ;;
      alacritty)
        "${pin_term[@]}" "${env_for[@]}" alacritty -o window.dimensions.columns=86 -o window.dimensions.lines=50 \
          -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 -e "${shell[@]}" >/dev/null 2>&1 &
        running_pid=$!
        measure alacritty "$start"
        stop_running ;;
      kitty)
        "${pin_term[@]}" "${env_for[@]}" kitty -o initial_window_width=86c -o initial_window_height=50c -o remember_window_size=no \
          "${shell[@]}" >/dev/null 2>&1 &
        running_pid=$!
        measure kitty "$start"
        stop_running ;;
    esac
  done
done

median() { # values…
  python3 -c 'import sys, statistics
v = [int(x) for x in sys.argv[1:] if x.isdigit()]
print(int(statistics.median(v)) if v else "n/a")' "$@"
}
echo
echo "Start to the first prompt on screen, one 86x50 terminal; median of $rounds runs"
printf "%-10s %8s %10s %10s   %s\n" "" "ms" "to foot" "to xterm" "shared libraries mapped"
f="$(median ${ms[foot]-})"
x="$(median ${ms[xterm]-})"
for term in "${terms[@]}"; do
  [ -n "${ms[$term]-}" ] || continue
  m="$(median ${ms[$term]})"
  summary "start to prompt on screen, ms" "$term" "$m"
  printf "%-10s %8s %10s %10s   %s\n" "$term" "$m" "$(ratio "$m" "$f")" "$(ratio "$m" "$x")" "${libs[$term]-}"
done
echo "(goal: the program at or under xterm and foot)"
