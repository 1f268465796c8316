#!/usr/bin/env bash
# A private PulseAudio daemon for tests: its own runtime folder, no system-wide changes.
#
#   scripts/test-sound-server.sh start DIR   starts it; prints PULSE_SERVER=... to use
#   scripts/test-sound-server.sh stop DIR    stops it and leaves DIR to the caller
#
# The daemon has two null sinks: "booth_out" (the default output, the candidate's headphones)
# and "booth_voice" (what the candidate says). The default input "booth_mic" is a virtual
# microphone on the monitor of "booth_voice", so a test speaks into the booth with
#   paplay --device=booth_voice speech.wav
# and gets silence from the microphone while nothing plays. Unloading "booth_mic" removes the
# microphone while a recording runs. A loopback from the voice to the headphones keeps the
# voice sink running with a quarter-second latency, like a microphone; with no reader a null
# sink renders in long blocks and a new recording would wait a second or two for its first
# samples.
#
# Runs as root too (CI): the daemon is told not to drop to a system user and not to use the
# system instance; everything it writes stays below DIR.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
run="$dir/run"
socket="$run/native"
pidfile="$dir/daemon.pid"

case "$cmd" in
  start)
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; exit 1; }
    mkdir -p "$run" "$dir/home" "$dir/state"
    chmod 700 "$run"
    cat >"$dir/daemon.pa" <<EOS
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=booth_out sink_properties=device.description=booth_out
load-module module-null-sink sink_name=booth_voice sink_properties=device.description=booth_voice
load-module module-remap-source source_name=booth_mic master=booth_voice.monitor source_properties=device.description=booth_mic
load-module module-loopback source=booth_voice.monitor sink=booth_out latency_msec=250 source_dont_move=true sink_dont_move=true
set-default-sink booth_out
set-default-source booth_mic
EOS
    # -n: no default script; no idle exit; the runtime, state and home folders are ours.
    env -u PULSE_SERVER XDG_RUNTIME_DIR="$run" HOME="$dir/home" PULSE_STATE_PATH="$dir/state" \
      PULSE_RUNTIME_PATH="$run" \
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
      --disallow-exit=no --log-target=file:"$dir/daemon.log" -F "$dir/daemon.pa" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
      if PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; then
        # The first capture after start-up waits for the null sink's first long block; take
        # it here, so that tests' recordings start on time.
        PULSE_SERVER="unix:$socket" timeout 5 parec --device=booth_mic --latency-msec=50 \
          --rate=16000 --channels=1 2>/dev/null | head -c 3200 >/dev/null || true
        echo "PULSE_SERVER=unix:$socket"
        exit 0
      fi
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then break; fi
      sleep 0.1
    done
    echo "the test sound server did not start; its log:" >&2
    cat "$dir/daemon.log" >&2 || true
    exit 1
    ;;
  stop)
    if [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$pidfile"
    fi
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
