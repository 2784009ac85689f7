#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds, and runs the whole test suite.
# Extra arguments go to ctest (for example -R app/ to run one folder's tests).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DHARROWDECK_TESTS=ON -DHARROWDECK_BENCH=ON
build="${HARROWDECK_BUILD_DIR:-$here/build}"
# The embedded browser refuses to start as root without this; only tests set it.
export QTWEBENGINE_DISABLE_SANDBOX=1
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
