#!/usr/bin/env bash
# Whole-process throughput of the web terminal (the xterm.js page) beside the painted terminal and
# xterm, in one run under a private Xvfb: the time a 200x50 pane with a 5000-line history takes to
# show `seq` text and colour-escaped text, with the ratios (goal: the web pane within 3x of the
# painted one).
#
#   bench/web_terminal_throughput.sh [SEQ_MB] [COLOUR_MB] [BUILD_DIR]
#
# Defaults are small (10 MB and 3 MB). The web engine will not start as root with its sandbox on;
# this script switches it off for its own runs, as the test environment does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seq_mb="${1:-10}"
colour_mb="${2:-3}"
build="${3:-$here/build}"
pane="$build/bench/terminal_pane"
web_pane="$build/bench/web_terminal_pane"
for p in "$pane" "$web_pane"; do
  [ -x "$p" ] || { echo "build $p first (ninja -C build terminal_pane web_terminal_pane)" >&2; exit 1; }
done

. "$here/bench/lib_throughput.sh"
throughput_start hd-web-throughput 1920x1080x24
throughput_texts "$seq_mb" "$colour_mb"

# The pause first: a painted pane whose shell ends within 3 s of its start keeps it open, as for a
# shell that could not start.
timed() { # file result
  printf "sleep 3; start=\$(date +%%s%%N); cat %s; end=\$(date +%%s%%N); echo \$(( (end-start)/1000000 )) > %s" "$1" "$2"
}
pane_env() {
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" SHELL=/bin/bash "$@"
}
run_native() {
  pane_env timeout 900 "$pane" --cols 200 --rows 50 --font 13 --command "sh -c '$(timed "$1" "$2")'; exit" \
    >/dev/null 2>&1 || true
}
run_web() {
  QTWEBENGINE_DISABLE_SANDBOX=1 pane_env timeout 900 "$web_pane" --cols 200 --rows 50 --font 13 \
    --command "sh -c '$(timed "$1" "$2")'; exit" >/dev/null 2>&1 || true
}
run_xterm() {
  timeout 900 xterm -geometry 200x50 -sl 5000 -fa 'DejaVu Sans Mono' -fs 10 \
    -e sh -c "$(timed "$1" "$2")" >/dev/null 2>&1 || true
}

mkdir -p "$work/home" "$work/run" "$work/config"
chmod 700 "$work/run"
declare -A ms
for kind in seq colour; do
  for term in native web xterm; do
    if [ "$term" = xterm ] && ! command -v xterm >/dev/null; then ms[$term,$kind]="missing"; continue; fi
    result="$work/$term-$kind.ms"
    rm -f "$result"
    "run_$term" "$work/$kind.txt" "$result"
    ms[$term,$kind]="$(cat "$result" 2>/dev/null || echo failed)"
    echo "  $kind via $term: ${ms[$term,$kind]} ms"
  done
done

echo
printf "%-24s %10s %10s %10s   %s\n" "200x50, 5000 lines" "web ms" "native ms" "xterm ms" "web/native  web/xterm"
for kind in seq colour; do
  mb=$seq_mb; [ "$kind" = colour ] && mb=$colour_mb
  printf "%-24s %10s %10s %10s   %-11s %s\n" "$mb MB of $kind text" "${ms[web,$kind]}" "${ms[native,$kind]}" \
    "${ms[xterm,$kind]}" "$(ratio "${ms[web,$kind]}" "${ms[native,$kind]}")" "$(ratio "${ms[web,$kind]}" "${ms[xterm,$kind]}")"
done
echo "(goal: web/native at most 3)"
