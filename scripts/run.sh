#!/usr/bin/env bash
# What `make run` starts: the proctor's console and one candidate station beside it, on a demo
# home that is prepared on first run (the demo exam with its key in the key store, a roster of
# 40). Arguments go to lumora-server (for example --headless); --home DIR starts only the
# console on another home. LUMORA_RUN_BOOTH=0 leaves the station out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LUMORA_BUILD:-build}
bin=$build/bin
if [ ! -x "$bin/lumora-server" ]; then
  echo "run: no program built yet" >&2
  exit 1
fi
for arg in "$@"; do
  if [ "$arg" = "--home" ]; then
    exec "$bin/lumora-server" "$@"
  fi
done
demo=$build/run-demo
bash scripts/prepare-demo-home.sh "$build" "$demo"
sed 's/^/run: /' "$demo/README.txt"
echo "run: more booths: $bin/lumora-sim --http-port PORT --booths 40 --roster $demo/KS0101.xml --first-address 127.0.0.10"

# The candidate station needs an X display and a sound server (its microphone is the sound
# server's default source); without them it is left out with the reason, and the console
# starts all the same.
booth_missing() {
  if [ ! -x "$bin/lumora-booth" ]; then
    echo "$bin/lumora-booth is not built"
  elif [ -z "${DISPLAY:-}" ]; then
    echo "no X display (DISPLAY is not set)"
  elif ! pactl info >/dev/null 2>&1; then
    echo "no sound server answers (pactl info failed; start PulseAudio or PipeWire's pulse server)"
  fi
}
booth_pid=""
if [ "${LUMORA_RUN_BOOTH:-1}" != "0" ]; then
  reason=$(booth_missing)
  if [ -n "$reason" ]; then
    echo "run: ERROR: the candidate station is not started: $reason" >&2
  else
    port=$(sed -n 's/^HTTP port of the demo home: //p' "$demo/README.txt")
    mkdir -p "$demo/booth-c"
    echo "run: booth: $bin/lumora-booth ServerIP=127.0.0.1:$port --drive c:=$demo/booth-c --keep-clock"
    echo "run: booth microphone: $(pactl get-default-source 2>/dev/null || echo '(default source)')"
    if [ "$(id -u)" -eq 0 ]; then
      # Chromium's sandbox cannot run as root; the answer pages are the demo exam's own.
      echo "run: running as root: the booth's web view runs without its sandbox"
      export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    "$bin/lumora-booth" "ServerIP=127.0.0.1:$port" --drive "c:=$demo/booth-c" --keep-clock &
    booth_pid=$!
  fi
fi
status=0
"$bin/lumora-server" --home "$demo/home" "$@" || status=$?
if [ -n "$booth_pid" ] && kill -0 "$booth_pid" 2>/dev/null; then
  kill "$booth_pid" 2>/dev/null || true
  wait "$booth_pid" 2>/dev/null || true
fi
exit "$status"
