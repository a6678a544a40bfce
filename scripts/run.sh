#!/usr/bin/env bash
# Starts Vantel in the user's X11 session. Without a configured deployment it first
# starts the bundled local development backend and points the app at it.
set -euo pipefail
build=${1:-build}

if [ -z "${DISPLAY:-}" ]; then
  echo "Vantel needs an X11 session (DISPLAY is not set)." >&2
  exit 1
fi

configured=$(grep -E '^VANTEL_BACKEND_URL:' "$build/CMakeCache.txt" | cut -d= -f2-)
if [ -z "$configured" ] && [ -z "${VANTEL_BACKEND_URL:-}" ]; then
  state="$build/dev-backend"
  mkdir -p "$state"
  "$build/devbackend/vantel-fake-backend" --dir "$state" --port-file "$state/port" &
  backend=$!
  trap 'kill $backend 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
  if [ ! -s "$state/port" ]; then echo "The local backend did not start." >&2; exit 1; fi
  export VANTEL_BACKEND_URL="https://127.0.0.1:$(cat "$state/port")"
  export VANTEL_WEB_HOST="$VANTEL_BACKEND_URL"
  export VANTEL_ANON_KEY="${VANTEL_ANON_KEY:-local-development-key}"
  export VANTEL_CA_FILE="$state/cert.pem"
fi

"$build/src/vantel"
