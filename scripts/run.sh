#!/usr/bin/env bash
# Starts Vantel in the user's X11 session. Without a configured deployment it first
# starts the bundled local development backend and points the app at it; the backend
# runs until the last Vantel of this run has quit (a language change relaunches it).
set -euo pipefail
build=${1:-build}

if [ -z "${DISPLAY:-}" ]; then
  echo "Vantel needs an X11 session (DISPLAY is not set)." >&2
  exit 1
fi

configured=$(grep -E '^VANTEL_BACKEND_URL:' "$build/CMakeCache.txt" | cut -d= -f2- || true)
if [ -z "$configured" ] && [ -z "${VANTEL_BACKEND_URL:-}" ]; then
  state="$build/dev-backend"
  mkdir -p "$state"
  # A port file left by an earlier run names a backend that is gone.
  rm -f "$state/port"
  announce=()
  if [ -n "${VANTEL_ANNOUNCE_VERSION:-}" ]; then
    # A newer version for the tray's update item; the app checks at most once a day,
    # so it forgets its last check.
    announce=(--announce-version "$VANTEL_ANNOUNCE_VERSION")
    settings="${XDG_CONFIG_HOME:-$HOME/.config}/Vantel/Vantel.ini"
    [ ! -f "$settings" ] || sed -i '/^lastUpdateCheckDate=/d' "$settings"
  fi
  "$build/devbackend/vantel-fake-backend" --dir "$state" --port-file "$state/port" "${announce[@]}" &
  backend=$!
  trap 'kill $backend 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
  if [ ! -s "$state/port" ]; then echo "The local backend did not start." >&2; exit 1; fi
  export VANTEL_BACKEND_URL="https://127.0.0.1:$(cat "$state/port")"
  export VANTEL_WEB_HOST="$VANTEL_BACKEND_URL"
  export VANTEL_ANON_KEY="${VANTEL_ANON_KEY:-local-development-key}"
  export VANTEL_CA_FILE="$state/cert.pem"
fi

# Marks the processes of this run: an instance that Vantel relaunches is not our child,
# but it inherits the environment.
export VANTEL_RUN_ID="$$-$(date +%s%N)"
program=$(readlink -f "$build/src/vantel")
instances_running() {
  local process
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/exe" 2>/dev/null)" = "$program" ] || continue
    tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "VANTEL_RUN_ID=$VANTEL_RUN_ID" && return 0
  done
  return 1
}

status=0
"$program" || status=$?
while instances_running; do sleep 1; done
exit "$status"
