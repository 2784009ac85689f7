#!/usr/bin/env bash
# The Claude usage reader against ccusage over the same 200 MB of transcripts shaped like the
# CLI's own (40 sessions, a third of the lines tool results carrying their text): the reader's time
# in process (build/bench/bench_usage_read, files read together and one by one, an empty cache
# each time) and the whole ccusage process (`ccusage daily --offline --json`), each with its peak
# memory. ccusage is the npm package; give its folder as CCUSAGE (default: on PATH).
#
#   bench/usage_vs_ccusage.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
bench="$build/bench/bench_usage_read"
[ -x "$bench" ] || { echo "build $bench first (ninja -C build bench_usage_read)" >&2; exit 1; }
ccusage="${CCUSAGE:+$CCUSAGE/node_modules/.bin/}ccusage"
command -v "$ccusage" >/dev/null || { echo "ccusage not found (npm install ccusage; CCUSAGE=<folder>)" >&2; exit 1; }
work="$(mktemp -d /tmp/hd-usage.XXXXXX)"
trap 'rm -rf "$work"' EXIT

peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

echo "Writing the corpus and reading it…"
HD_USAGE_CORPUS_DIR="$work/claude" /usr/bin/time -v -o "$work/ours.time" "$bench" \
  --benchmark_filter='BM_ReadTranscripts' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  >"$work/ours.txt" 2>/dev/null
grep -E "_median" "$work/ours.txt" | sed 's/^/  /'
ours_together="$(awk '/BM_ReadTranscriptsTogether.*_median/ {print $2}' "$work/ours.txt")"
ours_one="$(awk '/BM_ReadTranscriptsOneByOne.*_median/ {print $2}' "$work/ours.txt")"
ours_output="$(sed -n 's/.*BM_ReadTranscriptsTogether.*_median.*output_tokens=\([0-9.kMG]*\).*/\1/p' "$work/ours.txt")"
echo "  ours: output tokens $ours_output"

runs=()
for _ in 1 2 3; do
  start=$(date +%s%N)
  HOME="$work/home" CLAUDE_CONFIG_DIR="$work/claude" /usr/bin/time -v -o "$work/cc.time" \
    "$ccusage" daily --offline --json >"$work/cc.json" 2>"$work/cc.err" || { cat "$work/cc.err" >&2; exit 1; }
  end=$(date +%s%N)
  runs+=($(( (end - start) / 1000000 )))
done
cc_ms="$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)"
echo "  ccusage daily: ${runs[*]} ms (median $cc_ms)"
# What ccusage takes with nothing to read: its start-up, part of the figure above.
mkdir -p "$work/empty/projects"
start=$(date +%s%N)
HOME="$work/home" CLAUDE_CONFIG_DIR="$work/empty" "$ccusage" daily --offline --json >/dev/null 2>&1 || true
end=$(date +%s%N)
echo "  ccusage with no transcripts: $(( (end - start) / 1000000 )) ms"
python3 - "$work/cc.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = d.get("totals", {})
print("  ccusage totals: input %s, output %s, cache write %s, cache read %s" % (
    t.get("inputTokens"), t.get("outputTokens"), t.get("cacheCreationTokens"), t.get("cacheReadTokens")))
PY
echo
printf "%-34s %10s %12s\n" "200 MB of transcripts" "ms" "peak MiB"
printf "%-34s %10s %12s\n" "ours, files read together" "$ours_together" "$(( $(peak "$work/ours.time") / 1024 ))"
printf "%-34s %10s %12s\n" "ours, one file at a time" "$ours_one" ""
printf "%-34s %10s %12s\n" "ccusage daily (whole process)" "$cc_ms" "$(( $(peak "$work/cc.time") / 1024 ))"
python3 -c "print(f'ratio ours together / ccusage: {float(\"$ours_together\") / $cc_ms:.2f}')"
