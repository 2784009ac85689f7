# Sourced by the whole-process terminal figures (terminal_throughput.sh, web_terminal_throughput.sh):
# a work folder that goes at exit, a private Xvfb, the text they show and the ratio they print.
# After sourcing, `throughput_start PREFIX SCREEN` sets $work and $DISPLAY; a script with more to end
# at exit sets `throughput_extra_cleanup` to a function name first.

work=""
xvfb_pid=""
throughput_extra_cleanup=""
throughput_cleanup() {
  [ -n "$throughput_extra_cleanup" ] && "$throughput_extra_cleanup"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
}

throughput_start() { # work-folder prefix, screen (WxHxD)
  work="$(mktemp -d "/tmp/$1.XXXXXX")"
  trap throughput_cleanup EXIT
  # Xvfb takes a free display number itself and says which (-displayfd): a number picked here
  # could be another run's, whose lock Xvfb would then refuse or whose server the run would use.
  local fifo="$work/xvfb.display" display=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$2" 3>"$fifo" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  [ -n "$display" ] || { echo "Xvfb did not start: $(tail -3 "$work/xvfb.log")" >&2; return 1; }
  display=":$display"
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY="$display"
}

throughput_texts() { # seq MB, colour MB: $work/seq.txt and $work/colour.txt
  echo "Making $1 MB of seq text and $2 MB of colour text…"
  (seq 1 100000000 || true) | head -c "$(( $1 * 1000000 ))" >"$work/seq.txt" || true
  python3 - "$work/colour.txt" "$(( $2 * 1000000 ))" <<'PY'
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
PY
}

ratio() { # a b: a/b with two decimals, or n/a
  if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]]; then
    python3 -c "print(f'{$1/$2:.2f}')"
  else
    echo "n/a"
  fi
}

# With SUMMARY naming a file, a script also appends each figure it prints there, one tab-separated
# line each (figure, terminal, value), so bench/peer_table.sh can put several scripts' figures in
# one table.
summary() { # figure terminal value
  [ -z "${SUMMARY:-}" ] || printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$SUMMARY"
}
