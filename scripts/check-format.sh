#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (the root .clang-format) makes of
# it. Formatting differs between clang-format versions, so version 14 (Debian 12's) is the one.
# Fix a failure with: clang-format-14 -i <the files named>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    format="$candidate"
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format: clang-format 14 is missing (scripts/install-deps.sh installs it)." >&2
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to compare against." >&2
  exit 0
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "${#files[@]}" -eq 0 ]; then exit 0; fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 "$format" --dry-run -Werror 2>"$log"; then
  # One line per file (clang-format prints every differing spot with its context).
  grep -o '^[^:]*\.\(cpp\|h\):' "$log" | sort -u | sed 's/:$//; s/^/not formatted: /' >&2
  echo "check-format: run $format -i on the files above." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted."
