#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds, and starts Harrowdeck.
# Arguments are passed on: project folders to open.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DHARROWDECK_TESTS=OFF -DHARROWDECK_BENCH=OFF
exec "${HARROWDECK_BUILD_DIR:-$here/build}/harrowdeck" "$@"
