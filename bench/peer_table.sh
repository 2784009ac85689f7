#!/usr/bin/env bash
# The program beside its peers in one run: the whole-process figures of the terminal scripts, one
# after another on the same machine state, gathered into one table with the goals they are held to.
#   terminal_throughput.sh   seq and colour text at 86 and 200 columns (floor, program, pane, foot,
#                            alacritty, kitty where installed)
#   startup.sh               start to the first prompt on screen
#   window_panes.sh          the window on screen and the last prompt with 1, 10 and 50 panes
#   idle_cpu.sh              idle CPU with 1 and 20 projects, beside xterm
#   idle_memory.sh           idle memory with one pane, and what each extra idle pane costs
#   web_terminal_throughput.sh  the web terminal beside the painted one
# Each script prints its own rounds and table as it goes; the combined table comes last. Only ratios
# count on a loaded machine.
#
#   bench/peer_table.sh [BUILD_DIR]
#
# SEQ_MB (100) and COLOUR_MB (20) size the text; WEB_SEQ_MB (10) and WEB_COLOUR_MB (5) the web
# terminal's; ROUNDS (3) is passed on to the scripts that take turns; SKIP="web startup" leaves
# scripts out (names: throughput, startup, panes, idle, memory, web); THROUGHPUT_TERMS picks the
# throughput script's terminals (all of them unless given).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
rounds="${ROUNDS:-3}"
skip=" ${SKIP:-} "
summary_file="$(mktemp /tmp/hd-peer-table.XXXXXX)"
trap 'rm -f "$summary_file"' EXIT
export SUMMARY="$summary_file"

run() { # name, command…
  local name="$1"
  shift
  [[ "$skip" == *" $name "* ]] && return 0
  echo "== $name: $*"
  "$@" || echo "== $name failed (exit $?); its figures are missing below"
}
run throughput env COLS="${THROUGHPUT_COLS:-86 200}" ROUNDS="$rounds" ${THROUGHPUT_TERMS:+TERMS="$THROUGHPUT_TERMS"} \
  "$here/bench/terminal_throughput.sh" "${SEQ_MB:-100}" "${COLOUR_MB:-20}" "$build"
run startup env ROUNDS="$(( rounds > 5 ? rounds : 5 ))" "$here/bench/startup.sh" "$build"
run panes env ROUNDS="$rounds" "$here/bench/window_panes.sh" "$build"
run idle env ROUNDS="${IDLE_ROUNDS:-1}" "$here/bench/idle_cpu.sh" "$build"
run memory env ROUNDS="$rounds" "$here/bench/idle_memory.sh" "$build"
run web env RUNS="$rounds" "$here/bench/web_terminal_throughput.sh" "${WEB_SEQ_MB:-10}" "${WEB_COLOUR_MB:-5}" "$build"

echo
python3 - "$summary_file" <<'PY'
import sys
from collections import OrderedDict

rows = OrderedDict()
for line in open(sys.argv[1]):
    figure, term, value = line.rstrip("\n").split("\t")
    rows.setdefault(figure, {})[term] = value

def number(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return None

def ratio(a, b):
    a, b = number(a), number(b)
    return f"{a / b:.2f}" if a is not None and b else "n/a"

terms = ["program", "pane", "foot", "alacritty", "kitty", "xterm", "floor"]
# A terminal that is not installed gets no column.
shown = [t for t in terms
         if any(number(r.get(t)) is not None for f, r in rows.items() if not f.startswith("web"))]
print("The program beside its peers, one run (ms for text and start-up, MiB for memory)")
header = ["figure"] + [("bench pane" if t == "pane" else t) for t in shown] + ["program/foot", "program/pane"]
print("| " + " | ".join(header) + " |")
print("|" + "---|" * len(header))
for figure, r in rows.items():
    if figure.startswith("web terminal") or figure.startswith("each extra"):
        continue
    cells = [r.get(t, "—") for t in shown]
    print("| " + " | ".join([figure] + cells + [ratio(r.get("program"), r.get("foot")),
                                              ratio(r.get("program"), r.get("pane"))]) + " |")

print()
goals = []
def goal(text, ok):
    goals.append((text, "met" if ok is True else ("not met" if ok is False else "not measured")))

def at_most(a, b, factor=1.0):
    a, b = number(a), number(b)
    return None if a is None or b is None else a <= b * factor

for figure, r in rows.items():
    if figure.startswith("colour"):
        goal(f"{figure}: program at or under foot", at_most(r.get("program"), r.get("foot")))
        goal(f"{figure}: program within 5 % of the bench pane", at_most(r.get("program"), r.get("pane"), 1.05))
first = rows.get("start to prompt on screen, ms", {})
goal("prompt on screen: program at or under xterm", at_most(first.get("program"), first.get("xterm")))
goal("prompt on screen: program at or under foot", at_most(first.get("program"), first.get("foot")))
one = rows.get("window on screen with 1 panes, ms", {})
fifty = rows.get("window on screen with 50 panes, ms", {})
goal("window with 50 panes within 10 % of the window with 1", at_most(fifty.get("program"), number(one.get("program")), 1.10)
     if number(one.get("program")) is not None else None)
idle20 = rows.get("idle CPU with 20 projects, % of a core", {})
goal("idle CPU with 20 projects under 0.1 % of a core", at_most(idle20.get("program"), 0.1) if "program" in idle20 else None)
for figure, r in rows.items():
    if figure.startswith("seq"):
        goal(f"{figure}: program within 5 % of the bench pane", at_most(r.get("program"), r.get("pane"), 1.05))
idle = rows.get("idle memory, MiB", {})
goal("idle memory with one pane under 40 MiB", at_most(idle.get("program"), 40) if "program" in idle else None)
extra = rows.get("each extra idle pane, MiB", {})
goal("each extra idle pane under 2 MiB", at_most(extra.get("program"), 2) if "program" in extra else None)
for figure, r in rows.items():
    if figure.startswith("web terminal"):
        ms = lambda t: f"{r[t]} ms" if number(r.get(t)) is not None else r.get(t, "n/a")
        print(f"{figure}: web {ms('web')}, painted {ms('native')}, xterm {ms('xterm')}; "
              f"web/painted {ratio(r.get('web'), r.get('native'))}")
        goal(f"{figure}: web terminal within 3x of the painted one", at_most(r.get("web"), r.get("native"), 3))
if extra:
    print(f"each extra idle pane: {extra.get('program', 'n/a')} MiB")
print()
print("Goals:")
for text, state in goals:
    print(f"  {state:>12}  {text}")
PY
