#!/usr/bin/env bash
# Whole-process throughput of the web terminal (the xterm.js page) beside the painted terminal and
# xterm, in one run under a private Xvfb: the time a 200x50 pane with a 5000-line history takes to
# show `seq` text and colour-escaped text, with the ratios (goal: the web pane within 3x of the
# painted one).
#
#   bench/web_terminal_throughput.sh [SEQ_MB] [COLOUR_MB] [BUILD_DIR]
#
# Defaults are small (10 MB and 3 MB). With RUNS=n each figure is the median of n runs;
# with XTERM=0 xterm is left out. The web engine will not start as root with its sandbox on;
# this script switches it off for its own runs, as the test environment does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seq_mb="${1:-10}"
colour_mb="${2:-3}"
build="$(cd "${3:-$here/build}" && pwd)"
pane="$build/bench/terminal_pane"
web_pane="$build/bench/web_terminal_pane"
for p in "$pane" "$web_pane"; do
  [ -x "$p" ] || { echo "build $p first (ninja -C build terminal_pane web_terminal_pane)" >&2; exit 1; }
done

. "$here/bench/lib_throughput.sh"
throughput_start hd-web-throughput 1920x1080x24
throughput_texts "$seq_mb" "$colour_mb"

# The pause first: a painted pane whose shell ends within 3 s of its start keeps it open, as for a
# shell that could not start. Two figures: until `cat` has written the last byte (the terminal may
# still hold output it read but has not handled: the web pane up to its flow-control mark), and
# until the terminal answers a cursor-position request sent after it, which it does only once it
# has handled everything before it.
timed() { # file result
  printf "sleep 3; stty -icanon -echo min 1; start=\$(date +%%s%%N); cat %s; end=\$(date +%%s%%N); printf \"\\\\033[6n\"; IFS= read -r -s -d R -t 120 _; answered=\$(date +%%s%%N); stty sane; echo \$(( (end-start)/1000000 )) \$(( (answered-start)/1000000 )) > %s" "$1" "$2"
}
pane_env() {
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" SHELL=/bin/bash "$@"
}
run_native() {
  pane_env timeout 900 "$pane" --cols 200 --rows 50 --font 13 --command "bash -c '$(timed "$1" "$2")'; exit" \
    >/dev/null 2>&1 || true
}
run_web() {
  QTWEBENGINE_DISABLE_SANDBOX=1 pane_env timeout 900 "$web_pane" --cols 200 --rows 50 --font 13 \
    --command "bash -c '$(timed "$1" "$2")'; exit" >/dev/null 2>&1 || true
}
run_xterm() {
  timeout 900 xterm -geometry 200x50 -sl 5000 -fa 'DejaVu Sans Mono' -fs 10 \
    -e bash -c "$(timed "$1" "$2")" >/dev/null 2>&1 || true
}

mkdir -p "$work/home" "$work/run" "$work/config"
chmod 700 "$work/run"
declare -A ms
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
for kind in seq colour; do
  for term in native web xterm; do
    if [ "$term" = xterm ] && [ "${XTERM:-1}" = 0 ]; then ms[$term,$kind,cat]="-"; ms[$term,$kind,all]="-"; continue; fi
    if [ "$term" = xterm ] && ! command -v xterm >/dev/null; then
      ms[$term,$kind,cat]="missing"; ms[$term,$kind,all]="missing"; continue
    fi
    written=(); handled=()
    for _ in $(seq "${RUNS:-1}"); do
      result="$work/$term-$kind.ms"
      rm -f "$result"
      "run_$term" "$work/$kind.txt" "$result"
      read -r w h < "$result" 2>/dev/null || { w=failed; h=failed; }
      written+=("$w"); handled+=("${h:-failed}")
    done
    ms[$term,$kind,cat]="$(median "${written[@]}")"
    ms[$term,$kind,all]="$(median "${handled[@]}")"
    echo "  $kind via $term: written ${written[*]} ms, handled ${handled[*]} ms"
  done
done

echo
printf "%-34s %9s %10s %9s   %s\n" "200x50, 5000 lines" "web ms" "native ms" "xterm ms" "web/native  web/xterm"
for kind in seq colour; do
  mb=$seq_mb; [ "$kind" = colour ] && mb=$colour_mb
  for term in web native xterm; do summary "web terminal: $mb MB of $kind" "$term" "${ms[$term,$kind,all]}"; done
  for what in cat all; do
    label="$mb MB of $kind text, written"; [ "$what" = all ] && label="$mb MB of $kind text, handled"
    printf "%-34s %9s %10s %9s   %-11s %s\n" "$label" "${ms[web,$kind,$what]}" "${ms[native,$kind,$what]}" \
      "${ms[xterm,$kind,$what]}" "$(ratio "${ms[web,$kind,$what]}" "${ms[native,$kind,$what]}")" \
      "$(ratio "${ms[web,$kind,$what]}" "${ms[xterm,$kind,$what]}")"
  done
done
echo "(goal: web/native at most 3; \"written\": until cat wrote its last byte, \"handled\": until the"
echo " terminal answered a request sent after the text)"
