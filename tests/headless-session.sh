#!/usr/bin/env bash
# Runs a command inside a throwaway desktop: Xvfb, openbox (without its own Alt+Space
# binding) and, when started through dbus-run-session, the session and accessibility
# buses. Usage: tests/headless-session.sh <command> [args...]
set -euo pipefail

# The session gets its own home and runtime folders, so desktop settings a test changes
# (the accessibility switch persists through dconf) never leak into the user's or the
# next run's. The D-Bus session starts after them, so the services it launches (the
# accessibility bus, a desktop portal that a browser asks for) use them too.
if [ -z "${VANTEL_HEADLESS_SESSION:-}" ]; then
  home=$(mktemp -d)
  # Whatever the session's services left mounted under the home (a document portal's
  # FUSE folder) is detached first; the clean-up never fails a run, whose own status
  # is the session's.
  remove_home() {
    local status=$? mounts
    mounts=$(awk -v home="$home" '$5 == home || index($5, home "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
    for mount in $mounts; do
      umount -l "$mount" 2>/dev/null || fusermount -uz "$mount" 2>/dev/null || true
    done
    rm -rf "$home" 2>/dev/null || echo "headless session: could not remove $home" >&2
    exit "$status"
  }
  trap remove_home EXIT
  mkdir -p "$home/config" "$home/cache" "$home/data"
  mkdir -m 700 "$home/runtime"
  VANTEL_HEADLESS_SESSION=1 XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" dbus-run-session -- "$0" "$@"
  exit $?
fi

work=$(mktemp -d)
cleanup() {
  local status=$?
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it is ready. A missing
# lock file in /tmp does not make a display free: a server started in another mount
# namespace (a container or chroot on the same host) holds its abstract socket, and a
# readiness check on such a display would connect to that other server instead.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 20))
until [ -s "$work/display" ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
    echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
xdpyinfo >/dev/null

# As a desktop session does: services the bus starts later (the accessibility bus)
# know the display. The accessibility bus then names itself on the root window
# (AT_SPI_BUS), where Qt 5 programs find it at start; without it they look it up
# asynchronously and at times never connect.
dbus-update-activation-environment DISPLAY

python3 - /etc/xdg/openbox/rc.xml "$work/rc.xml" <<'PY'
import re, sys
rc = open(sys.argv[1]).read()
rc = re.sub(r'\s*<keybind key="A-space">.*?</keybind>', '', rc, flags=re.S)
open(sys.argv[2], 'w').write(rc)
PY
openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
deadline=$((SECONDS + 20))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$wm_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
    echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1
  fi
  sleep 0.1
done

"$@"
