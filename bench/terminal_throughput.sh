#!/usr/bin/env bash
# Whole-process terminal throughput under a private Xvfb: the time a 200x50 pane with a
# 5000-line history takes to show `seq` text and colour-escaped text, for the painted terminal
# (build/bench/terminal_pane), alacritty and xterm in the same run, with the ratios.
#
#   bench/terminal_throughput.sh [SEQ_MB] [COLOUR_MB] [BUILD_DIR]
#
# Defaults are small (20 MB and 5 MB) so a run takes about a minute; the full figures are
# `bench/terminal_throughput.sh 100 20`. xterm is slow: it is skipped above 20 MB of `seq`
# unless XTERM_ALWAYS=1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seq_mb="${1:-20}"
colour_mb="${2:-5}"
build="${3:-$here/build}"
pane="$build/bench/terminal_pane"
[ -x "$pane" ] || { echo "build $pane first (ninja -C build terminal_pane)" >&2; exit 1; }

work="$(mktemp -d /tmp/hd-throughput.XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$(( 200 + RANDOM % 300 ))"
Xvfb "$display" -nolisten tcp -screen 0 1920x1080x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display"

echo "Making ${seq_mb} MB of seq text and ${colour_mb} MB of colour text…"
(seq 1 100000000 || true) | head -c "$(( seq_mb * 1000000 ))" >"$work/seq.txt" || true
python3 - "$work/colour.txt" "$(( colour_mb * 1000000 ))" <<'EOF'
import sys
path, size = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    n, i = 0, 0
    while n < size:
        i += 1
        line = (f"\x1b[1;32m{i}\x1b[0m \x1b[34msrc/module_{i % 97}.cpp\x1b[0m:\x1b[33m{i % 1000}\x1b[0m "
                f"\x1b[38;5;{i % 256}mwarning\x1b[0m: \x1b[38;2;200;{i % 256};40munused variable\x1b[0m "
                f"'x' [-Wunused]\n")
        f.write(line)
        n += len(line)
EOF

# The command each terminal runs: the time `cat` takes to push the file through the terminal.
timed() { # file result
  printf "start=\$(date +%%s%%N); cat %s; end=\$(date +%%s%%N); echo \$(( (end-start)/1000000 )) > %s" "$1" "$2"
}

run_ours() { # file result
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" SHELL=/bin/bash \
    timeout 600 "$pane" --cols 200 --rows 50 --font 13 --command "sh -c '$(timed "$1" "$2")'; exit" \
    >/dev/null 2>&1 || true
}
run_alacritty() {
  timeout 600 alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=50 \
    -o scrolling.history=5000 -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=10 \
    -e sh -c "$(timed "$1" "$2")" >/dev/null 2>&1 || true
}
run_xterm() {
  timeout 900 xterm -geometry 200x50 -sl 5000 -fa 'DejaVu Sans Mono' -fs 10 \
    -e sh -c "$(timed "$1" "$2")" >/dev/null 2>&1 || true
}

mkdir -p "$work/home" "$work/run" "$work/config"
chmod 700 "$work/run"
declare -A ms
for kind in seq colour; do
  for term in ours alacritty xterm; do
    if [ "$term" = xterm ] && [ "$kind" = seq ] && [ "$seq_mb" -gt 20 ] && [ "${XTERM_ALWAYS:-0}" != 1 ]; then
      ms[$term,$kind]="skipped"
      continue
    fi
    if [ "$term" != ours ] && ! command -v "$term" >/dev/null; then ms[$term,$kind]="missing"; continue; fi
    result="$work/$term-$kind.ms"
    rm -f "$result"
    "run_$term" "$work/$kind.txt" "$result"
    ms[$term,$kind]="$(cat "$result" 2>/dev/null || echo failed)"
    echo "  $kind via $term: ${ms[$term,$kind]} ms"
  done
done

ratio() { # a b
  if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]]; then
    python3 -c "print(f'{$1/$2:.2f}')"
  else
    echo "n/a"
  fi
}
echo
printf "%-30s %10s %10s %10s   %s\n" "200x50, 5000 lines" "ours ms" "alacritty" "xterm" "ours/alacritty  ours/xterm"
for kind in seq colour; do
  mb=$seq_mb; [ "$kind" = colour ] && mb=$colour_mb
  printf "%-30s %10s %10s %10s   %-15s %s\n" "$mb MB of $kind text" "${ms[ours,$kind]}" "${ms[alacritty,$kind]}" \
    "${ms[xterm,$kind]}" "$(ratio "${ms[ours,$kind]}" "${ms[alacritty,$kind]}")" "$(ratio "${ms[ours,$kind]}" "${ms[xterm,$kind]}")"
done
echo "(a ratio below 1 means the painted terminal was faster)"
