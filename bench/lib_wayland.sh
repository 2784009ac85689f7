# Sourced by the whole-process figures that measure foot, a terminal that needs a Wayland
# compositor: a headless sway (CPU-drawn, WLR_RENDERER=pixman) of its own, run as an unprivileged
# user when the script runs as root (sway refuses root). `wayland_start` sets $WAYLAND_SOCKET_PATH
# and FOOT, the command that starts foot against it (a 5000-line history, DejaVu Sans Mono at 13
# pixels like the others; add -W COLSxROWS and the program), or returns 1 when sway or foot is
# missing or sway does not come up; `wayland_stop` ends sway (the scripts call it at exit).

sway_dir=""
sway_pid=""
WAYLAND_SOCKET_PATH=""
FOOT=()

wayland_start() {
  command -v sway >/dev/null 2>&1 && command -v foot >/dev/null 2>&1 || return 1
  sway_dir="$(mktemp -d /tmp/hd-sway.XXXXXX)"
  mkdir -p "$sway_dir/run"
  # Floating windows take the size they ask for; a tiled one would fill the output.
  cat >"$sway_dir/config" <<'CONF'
output HEADLESS-1 resolution 2400x1400
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
CONF
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    local user="${SWAY_USER:-nobody}"
    chown -R "$user:" "$sway_dir" 2>/dev/null || chown -R "$(id -u "$user"):$(id -g "$user")" "$sway_dir"
    as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
  fi
  chmod 700 "$sway_dir/run"
  "${as_user[@]}" env -i HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir/run" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 PATH=/usr/bin:/bin sway -c "$sway_dir/config" \
    >"$sway_dir/sway.log" 2>&1 &
  sway_pid=$!
  local socket=""
  for _ in $(seq 100); do
    socket="$(find "$sway_dir/run" -maxdepth 1 -name 'wayland-*' -type s 2>/dev/null | head -1)"
    [ -n "$socket" ] && break
    sleep 0.1
  done
  [ -n "$socket" ] || { wayland_stop; return 1; }
  WAYLAND_SOCKET_PATH="$socket"
  FOOT=(env WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp}" foot -o scrollback.lines=5000
        -f 'DejaVu Sans Mono:pixelsize=13')
}

wayland_stop() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null || true
  sway_pid=""
  [ -n "$sway_dir" ] && rm -rf "$sway_dir"
  sway_dir=""
}
