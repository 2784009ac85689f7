# Sourced by the whole-process figures that run the real program (terminal_throughput.sh,
# idle_memory.sh), after $work is set: a sandbox of the program's folders under $work, and the real
# program showing one project whose layout is a single terminal column (or PANES terminals stacked in
# it), its window sized until the pane's grid is COLSxROWS (200x50 unless given).
# `setup_program BINARY [COLS ROWS]` leaves it running ($program_pid, $program_window);
# `type_into_program TEXT` types a line into its pane; `stop_program` ends it.

mkdir -p "$work/home" "$work/run" "$work/config" "$work/cache" "$work/proj/.harrowdeck"
chmod 700 "$work/run"
sandbox=(env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
         XDG_CACHE_HOME="$work/cache" SHELL=/bin/bash)

wait_for_file() { # path seconds
  local deadline=$(( $(date +%s) + $2 ))
  while [ ! -s "$1" ]; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

program_pid=""
program_window=""
# A taskset prefix the caller may set (program_pin=(taskset -c 2,3)) to pin the program.
program_pin=(${program_pin[@]+"${program_pin[@]}"})
type_into_program() {
  xdotool mousemove --window "$program_window" 600 300 click 1
  xdotool type --delay 2 "$1"
  xdotool key Return
}
start_program() { # binary, column width in pixels[, terminal panes in the column]
  rm -rf "$work/config" "$work/cache" && mkdir -p "$work/config" "$work/cache"
  local panes="${3:-1}" panels="" sizes="" i
  for i in $(seq "$panes"); do
    [ "$i" -gt 1 ] && panels+=", " && sizes+=", "
    panels+="{\"kind\": \"terminal\", \"title\": \"bench $i\", \"claude\": false, \"terminal_id\": \"0badc0$(printf %02x "$i")\"}"
    sizes+="0"
  done
  cat >"$work/proj/.harrowdeck/workspace.json" <<JSON
{"version": 1, "name": "proj", "color_index": 0, "layout": {"t": "groups", "active": 0, "groups": [{"name": "Main",
 "commands": [], "columns": [{"w": $2, "sizes": [$sizes], "panels": [$panels]}]}]}}
JSON
  (cd "$work/proj" && exec "${program_pin[@]}" "${sandbox[@]}" "$1" "${program_folders[@]:-$work/proj}" \
    >"$work/program.log" 2>&1) &
  program_pid=$!
  program_window=""
  for _ in $(seq 100); do
    program_window="$(xdotool search --name ' — Harrowdeck$' 2>/dev/null | head -1 || true)"
    [ -n "$program_window" ] && break
    sleep 0.1
  done
  [ -n "$program_window" ]
}
stop_program() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  program_pid=""
}
program_size() { # prints "rows cols"
  rm -f "$work/size"
  for _ in 1 2 3; do
    type_into_program "stty size > $work/size"
    wait_for_file "$work/size" 10 && { cat "$work/size"; return 0; }
  done
  return 1
}
setup_program() { # binary [cols rows]
  local want_cols="${2:-200}" want_rows="${3:-50}"
  local width=$(( want_cols * 785 / 100 )) height=$(( 880 + (want_rows - 50) * 15 )) size rows cols
  for _ in 1 2 3 4; do
    start_program "$1" "$width" || return 1
    xdotool windowsize "$program_window" 2300 "$height"
    sleep 1
    size="$(program_size)" || return 1
    rows="${size% *}" cols="${size#* }"
    if [ "$cols" != "$want_cols" ]; then
      stop_program
      width=$(( width + (want_cols - cols) * 783 / 100 ))
      continue
    fi
    [ "$rows" = "$want_rows" ] && return 0
    height=$(( height + (want_rows - rows) * 15 ))
    xdotool windowsize "$program_window" 2300 "$height"
    sleep 1
    size="$(program_size)" || return 1
    [ "$size" = "$want_rows $want_cols" ] && return 0
    stop_program
  done
  return 1
}
