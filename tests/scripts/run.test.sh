#!/usr/bin/env bash
# `make run` as a person uses it (scripts/run.sh with the local backend): run, quit
# through the tray, run again and the app gets its answers; finishing the onboarding
# in another language relaunches the app, and the backend stays until that one quits.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${VANTEL_HEADLESS_SESSION:-}" ] || exec "$root/tests/headless-session.sh" "$0" "$@"
real_build=$(cd "${1:-$root/build}" && pwd)

scratch=$(mktemp -d)
cleanup() {
  [ -n "${run_pid:-}" ] && kill "$run_pid" 2>/dev/null || true
  [ -n "${tray_pid:-}" ] && kill "$tray_pid" 2>/dev/null || true
  for pid in $(app_pids); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0 passes=0
check() { if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi; }
wait_for() { local i; for i in $(seq "$((${2:-20} * 10))"); do eval "$1" && return 0; sleep 0.1; done; return 1; }

# A build folder of its own (the real programs), so the user's dev-backend state is
# left alone; settings in a throwaway home.
build="$scratch/build"
mkdir -p "$build/src" "$build/devbackend"
ln -s "$real_build/src/vantel" "$build/src/vantel"
ln -s "$real_build/devbackend/vantel-fake-backend" "$build/devbackend/vantel-fake-backend"
echo "VANTEL_BACKEND_URL:STRING=" >"$build/CMakeCache.txt"
export XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME/Vantel"
export QT_LOGGING_RULES="com.vantel.app.*=true" VANTEL_LOG_PRIVATE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export LANG=en_US.UTF-8 LANGUAGE=en
unset VANTEL_BACKEND_URL VANTEL_WEB_HOST VANTEL_CA_FILE VANTEL_ANON_KEY

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --SetDockType true --transparent false >/dev/null 2>&1 &
tray_pid=$!

settings() { printf '[General]\nhasCompletedOnboarding=%s\nui_language=en\nAppleLanguages=en\n' "$1" \
  >"$XDG_CONFIG_HOME/Vantel/Vantel.ini"; }
start_run() {
  log="$scratch/run-$1.log"
  "$root/scripts/run.sh" "$build" >"$log" 2>&1 &
  run_pid=$!
}
app_pids() {
  local program process; program=$(readlink -f "$build/src/vantel")
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/exe" 2>/dev/null)" = "$program" ] \
      && tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" \
      && echo "${process#/proc/}"
  done
  return 0
}
backend_listens() { local port; port=$(cat "$build/dev-backend/port" 2>/dev/null) && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
run_ended() { ! kill -0 "$run_pid" 2>/dev/null; }
# The tray icon: the app's small window; a click opens the menu, whose last item quits.
quit_through_tray() {
  local pid=$1 window geometry
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width/ {w=$2} /Height/ {h=$2} END {if (w <= 64 && h <= 64) print x + w / 2, y + h / 2}')
    [ -n "$geometry" ] || continue
    xdotool mousemove $geometry click 1
    sleep 1
    xdotool key Up Return
    return 0
  done
  return 1
}

# Run, quit through the tray; run again: the app reaches the backend of this run
# (each run signs up anew, with no stored session).
for round in 1 2; do
  settings true
  start_run "$round"
  check "run $round: the app signs in with the local backend" \
    'wait_for "grep -q \"authenticated, userId: \" \"$log\""'
  check "run $round: no stale backend address" '! grep -q "auth failed" "$log"'
  check "run $round: quit through the tray" 'wait_for "[ -n \"\$(app_pids)\" ]" && wait_for "quit_through_tray $(app_pids)" && wait_for run_ended'
  check "run $round: the backend stops with the app" '! backend_listens'
  check "run $round: make run ends as Vantel did, without an error" 'wait "$run_pid"'
done

# The onboarding finished in Korean (the system's language here) relaunches the app:
# the backend keeps serving it until it quits.
settings false
LANG=ko_KR.UTF-8 LANGUAGE=ko start_run 3
check "run 3: the onboarding shows" 'wait_for "[ -n \"\$(app_pids)\" ]" && wait_for "grep -q \"authenticated, userId: \" \"$log\""'
first=$(app_pids)
for buttons in "시작하기" "다음 나중에" "다음" "시작하기"; do
  # shellcheck disable=SC2086
  check "run 3: onboarding button ${buttons%% *}" "wait_for '/usr/bin/python3 \"$root/tests/support/press_button.py\" $first $buttons'"
  sleep 0.6
done
check "run 3: the app relaunched" 'wait_for "[ -n \"\$(app_pids)\" ] && [ \"\$(app_pids)\" != \"$first\" ]"'
relaunched=$(app_pids)
check "run 3: make run goes on with the relaunched app" '! run_ended'
check "run 3: the backend still serves it" 'backend_listens'
kill "$relaunched" 2>/dev/null || true
check "run 3: make run ends after the relaunched app" 'wait_for run_ended'
check "run 3: the backend stops with it" '! backend_listens'
check "run 3: make run ends as the first Vantel did, without an error" 'wait "$run_pid"'

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
