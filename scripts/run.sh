#!/usr/bin/env bash
# What `make run` starts: the proctor's console on a demo home that is prepared on first run
# (demo authority, two test packages with their keys in the key store, a roster of 40).
# Arguments go to lumora-server (for example --headless); --home DIR uses another home.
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
echo "run: booths: $bin/lumora-sim --http-port PORT --booths 40 --roster $demo/KS0101.xml --first-address 127.0.0.10"
# LUMORA_RUN_BOOTH=1 also starts one candidate station beside the console, on its own drive
# below the demo folder; it uses the default microphone of the sound server.
if [ "${LUMORA_RUN_BOOTH:-}" = "1" ] && [ -x "$bin/lumora-booth" ]; then
  port=$(sed -n 's/^HTTP port of the demo home: //p' "$demo/README.txt")
  mkdir -p "$demo/booth-c"
  echo "run: booth: $bin/lumora-booth ServerIP=127.0.0.1:$port --drive c:=$demo/booth-c --keep-clock"
  "$bin/lumora-booth" "ServerIP=127.0.0.1:$port" --drive "c:=$demo/booth-c" --keep-clock &
fi
exec "$bin/lumora-server" --home "$demo/home" "$@"
