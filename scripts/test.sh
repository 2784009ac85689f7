#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, checks the formatting, builds, and runs the
# whole test suite. Fails when the suite fails or a tracked C++ file is not clang-formatted (the
# suite still runs then). Extra arguments go to ctest (for example -R shell/ to run one folder's tests);
# with none, the fuzz targets then run for a few seconds each as well (HARROWDECK_SKIP_FUZZ=1 leaves
# them out).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
formatted=0
"$here/scripts/check-format.sh" || formatted=$?
"$here/scripts/build.sh" -DHARROWDECK_TESTS=ON -DHARROWDECK_BENCH=ON
build="${HARROWDECK_BUILD_DIR:-$here/build}"
# The embedded browser refuses to start as root without this; only tests set it.
export QTWEBENGINE_DISABLE_SANDBOX=1
cd "$build"
suite=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" || suite=$?
if [ "$#" -eq 0 ] && [ "${HARROWDECK_SKIP_FUZZ:-0}" != 1 ]; then
  "$here/scripts/fuzz.sh" smoke || suite=1
fi
if [ "$formatted" -ne 0 ]; then
  echo "Formatting check failed: see scripts/check-format.sh's list above." >&2
fi
[ "$suite" -eq 0 ] && [ "$formatted" -eq 0 ]
