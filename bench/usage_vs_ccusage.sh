#!/usr/bin/env bash
# The Claude usage reader against ccusage over the same 200 MB of transcripts shaped like the
# CLI's own (bench/usage_corpus.h: 40 sessions, a third of the lines tool results carrying their
# text, four of them resumed sessions that begin with a copy of an earlier one), both timed as
# whole processes in one run, taking turns: our reader as a program of its own
# (build/bench/usage_total, on its worker threads and on one thread) and `ccusage daily --offline
# --json` (one thread of JavaScript), each with its peak memory. Both
# count each message once across the files, as it was billed: the script checks that their output
# totals agree and says so when they do not.
#
#   bench/usage_vs_ccusage.sh [BUILD_DIR]
#
# ccusage is the npm package: give its folder as CCUSAGE, else it is taken from PATH, else it is
# installed once into the cache folder (${XDG_CACHE_HOME:-~/.cache}/harrowdeck-bench/ccusage),
# never into the project's own packages: CCUSAGE_VERSION (17.2.1, the last one written in
# JavaScript; later ones need a native package per platform). ROUNDS (5) sets the runs of each.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${ROUNDS:-5}"
ours="$build/bench/usage_total"
[ -x "$ours" ] || { echo "build $ours first (ninja -C build usage_total)" >&2; exit 1; }

ccusage=""
if [ -n "${CCUSAGE:-}" ]; then
  ccusage="$CCUSAGE/node_modules/.bin/ccusage"
elif command -v ccusage >/dev/null 2>&1; then
  ccusage="$(command -v ccusage)"
else
  version="${CCUSAGE_VERSION:-17.2.1}"
  cached="${XDG_CACHE_HOME:-$HOME/.cache}/harrowdeck-bench/ccusage-$version"
  if [ ! -x "$cached/node_modules/.bin/ccusage" ]; then
    echo "Installing ccusage $version into $cached (for this benchmark only)…"
    mkdir -p "$cached"
    npm install --prefix "$cached" --no-audit --no-fund --loglevel=error "ccusage@$version" >/dev/null
  fi
  ccusage="$cached/node_modules/.bin/ccusage"
fi
[ -x "$ccusage" ] || { echo "ccusage not found (npm install ccusage; CCUSAGE=<folder>)" >&2; exit 1; }
work="$(mktemp -d /tmp/hd-usage.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
now() { date +%s%N; }

echo "Writing the corpus…"
"$ours" --write "$work/claude" >/dev/null
echo "ccusage $("$ccusage" --version 2>/dev/null || echo "(version unknown)")"

ours_ms=() cc_ms=() ours_kb=() cc_kb=() one_ms=() one_kb=()
for round in $(seq "$rounds"); do
  start=$(now)
  /usr/bin/time -v -o "$work/ours.time" "$ours" "$work/claude" >"$work/ours.json"
  end=$(now)
  ours_ms+=($(( (end - start) / 1000000 )))
  ours_kb+=("$(peak "$work/ours.time")")
  start=$(now)
  /usr/bin/time -v -o "$work/one.time" "$ours" --one-thread "$work/claude" >"$work/one.json"
  end=$(now)
  one_ms+=($(( (end - start) / 1000000 )))
  one_kb+=("$(peak "$work/one.time")")
  start=$(now)
  HOME="$work/home" CLAUDE_CONFIG_DIR="$work/claude" /usr/bin/time -v -o "$work/cc.time" \
    "$ccusage" daily --offline --json >"$work/cc.json" 2>"$work/cc.err" || { cat "$work/cc.err" >&2; exit 1; }
  end=$(now)
  cc_ms+=($(( (end - start) / 1000000 )))
  cc_kb+=("$(peak "$work/cc.time")")
  echo "  round $round: ours ${ours_ms[-1]} ms, ours on one thread ${one_ms[-1]} ms, ccusage ${cc_ms[-1]} ms"
done
# What ccusage takes with nothing to read: Node's start-up and its own, part of its figure.
mkdir -p "$work/empty/projects"
start=$(now)
HOME="$work/home" CLAUDE_CONFIG_DIR="$work/empty" "$ccusage" daily --offline --json >/dev/null 2>&1 || true
end=$(now)
cc_empty=$(( (end - start) / 1000000 ))

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
python3 - "$work/ours.json" "$work/one.json" "$work/cc.json" "$(median "${ours_ms[@]}")" \
  "$(median "${one_ms[@]}")" "$(median "${cc_ms[@]}")" "$(median "${ours_kb[@]}")" "$(median "${one_kb[@]}")" \
  "$(median "${cc_kb[@]}")" "$cc_empty" "$rounds" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))
one = json.load(open(sys.argv[2]))
cc = json.load(open(sys.argv[3])).get("totals", {})
o_ms, n_ms, c_ms, o_kb, n_kb, c_kb, empty, rounds = (int(x) for x in sys.argv[4:12])
print()
print(f"200 MB of transcripts, whole processes, median of {rounds} runs")
print(f"{'':30} {'ms':>8} {'peak MiB':>9} {'output tokens':>15}")
print(f"{'ours (usage_total)':30} {o_ms:8} {o_kb // 1024:9} {ours['output_tokens']:15,}")
print(f"{'ours on one thread':30} {n_ms:8} {n_kb // 1024:9} {one['output_tokens']:15,}")
print(f"{'ccusage daily':30} {c_ms:8} {c_kb // 1024:9} {cc.get('outputTokens', 0):15,}")
print(f"{'ccusage with no transcripts':30} {empty:8}")
print(f"ratio to ccusage: ours {o_ms / c_ms:.3f}, ours on one thread {n_ms / c_ms:.3f}")
totals = {ours["output_tokens"], one["output_tokens"], cc.get("outputTokens")}
if len(totals) == 1:
    print("output totals agree")
else:
    print(f"OUTPUT TOTALS DIFFER: ours {ours['output_tokens']:,} (one thread {one['output_tokens']:,}), "
          f"ccusage {cc.get('outputTokens', 0):,}")
PY
