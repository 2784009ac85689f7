#!/usr/bin/env bash
# Installs every system package and pinned npm package that Harrowdeck's build, run and tests need.
# Safe to run again: what is already there is skipped quickly.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-websockets-dev
  qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-image-formats-plugins libqt6opengl6-dev libgl-dev libxcb1-dev
  nlohmann-json3-dev libtomlplusplus-dev libvterm-dev libssh-dev libsecret-1-dev libsecret-tools libavcodec-dev libavutil-dev libswscale-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev gstreamer1.0-plugins-bad libnice-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-libav gstreamer1.0-tools
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build pkg-config g++ git adb ffmpeg openssh-server
  openssh-client bash zsh tmux xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core xfonts-base gnome-keyring
  fonts-noto-cjk fonts-noto-color-emoji dbus dbus-x11 sound-theme-freedesktop pulseaudio-utils python3 jq xterm alacritty htop vim-tiny clang-format-14
  # signs the agent CLIs draw that no other font here has (Claude Code's "⏵⏵" footer, ⏺, ⎿),
  # for the painted terminal's fallback
  fonts-symbola
  # the netcat that agents pipe "open <url>" through to the browser control port (its tests run it)
  netcat-openbsd
  # clang with libFuzzer and the sanitizer runtimes, for the fuzz targets (scripts/fuzz.sh)
  clang-14 libclang-rt-14-dev
  # the independent WebRTC peer that plays the phone in the screen video tests and benchmarks
  python3-aiortc
  # the peer the profiler benchmark measures against
  ripgrep
  # the build cache: a clean clone on a machine that built the tree before compiles from it
  ccache
  # foot, the terminal the terminal benchmarks measure against, and the headless Wayland compositor
  # it needs there (bench/lib_wayland.sh), and grim, which grabs sway's frames to see foot's prompt
  foot sway grim
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing ${#missing[@]} system packages…"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end assets and the agent CLIs, pinned by package-lock.json.
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is missing: Node.js 20 with npm is needed for the pinned front-end assets." >&2
  exit 1
fi
cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "Installing pinned npm packages…"
  npm ci --no-audit --no-fund --loglevel=error
fi
