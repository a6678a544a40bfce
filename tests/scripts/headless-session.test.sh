#!/usr/bin/env bash
# tests/headless-session.sh beside a desktop portal: the services of its D-Bus session
# get its runtime folder, and a mount left under its home (a bind mount stands in for
# the document portal's FUSE folder) neither fails the run nor outlives it. The
# command's own exit status is the session's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
session="$root/tests/headless-session.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: bind mounts need root"
  exit 77
fi

# Inside the session: where its runtime folder and home are, where the accessibility
# bus (started by D-Bus) put its socket, and a mount under the home like the portal's.
cat >"$scratch/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -euo pipefail
out=$1 status=$2
echo "$XDG_RUNTIME_DIR" >"$out/runtime"
dirname "$XDG_CACHE_HOME" >"$out/home"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >"$out/a11y"
mkdir -p "$XDG_CACHE_HOME/doc" "$out/portal"
touch "$out/portal/kept"
mount --bind "$out/portal" "$XDG_CACHE_HOME/doc"
exit "$status"
INSIDE
chmod +x "$scratch/inside.sh"

for status in 0 3; do
  out="$scratch/run-$status"
  mkdir -p "$out"
  set +e
  env -u VANTEL_HEADLESS_SESSION "$session" "$scratch/inside.sh" "$out" "$status" >"$out/log" 2>&1
  got=$?
  set -e
  [ "$got" = "$status" ] || { fail "command exited $status, session $got"; cat "$out/log" >&2; }
  home=$(cat "$out/home")
  runtime=$(cat "$out/runtime")
  case "$runtime" in "$home"/*) ;; *) fail "runtime folder $runtime lies outside the session's home $home" ;; esac
  grep -q "unix:path=$runtime/" "$out/a11y" || fail "accessibility bus not under $runtime: $(cat "$out/a11y")"
  [ ! -e "$home" ] || fail "home $home left behind"
  if grep -q " $home/" /proc/self/mountinfo; then
    fail "a mount under $home outlived the session"
    umount -l "$home/cache/doc" 2>/dev/null || true
  fi
  [ -e "$out/portal/kept" ] || fail "the clean-up removed the content of a mounted folder"
done

if [ "$failures" -gt 0 ]; then
  echo "0 passed, $failures failed"
  exit 1
fi
echo "2 passed, 0 failed"
