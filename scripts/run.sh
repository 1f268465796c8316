#!/usr/bin/env bash
# What `make run` starts: the proctor's console and one candidate station beside it, on a demo
# home that is prepared on first run (the demo exam with its key in the key store, a roster of
# 40, settings under which the demo's answer packages pass every check). Arguments go to
# lumora-server (for example --headless); --home DIR starts only the console on another home.
# LUMORA_RUN_BOOTH=0 leaves the station out; LUMORA_RUN_DEMO=DIR puts the demo elsewhere
# (default BUILD/run-demo).
#
# The station runs as it does in the room (full screen, always on top, keyboard locked during
# the exam), so it gets a screen of its own: a nested X server (Xephyr) in a window on this
# desktop, titled as the demo's candidate screen, with openbox in it as the candidate
# machine's desktop. Its lock-down and its windows stay inside that window, and the console
# takes the rest of the screen beside it. Everything talks over loopback with ports of this
# run, so a second room (lumora-sim, the line printed below) can join beside the station.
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
demo=${LUMORA_RUN_DEMO:-$build/run-demo}
bash scripts/prepare-demo-home.sh "$build" "$demo"
sed 's/^/run: /' "$demo/README.txt"

# The room on loopback: the console on 127.0.0.1 broadcasting to 127.255.255.255, the demo's
# station on 127.0.0.2, simulated ones from 127.0.0.10 on; UDP and TCP ports free on this
# machine now (the station's TCP port is the same on every booth address).
read -r server_udp client_udp client_tcp < <(python3 - <<'PY'
import socket
ports = []
for kind in (socket.SOCK_DGRAM, socket.SOCK_DGRAM, socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    ports.append(s)
print(*(s.getsockname()[1] for s in ports))
PY
)
http_port=$(sed -n 's/^HTTP port of the demo home: //p' "$demo/README.txt")
server_args=(--bind 127.0.0.1 --broadcast 127.255.255.255 --server-udp-port "$server_udp"
             --client-udp-port "$client_udp" --client-tcp-port "$client_tcp")
room_args=(--server-udp-port "$server_udp" --client-udp-port "$client_udp")
numbers=$(seq -f '%04g' -s , 2 40)
echo "run: more booths: $bin/lumora-sim --http-port $http_port --numbers $numbers --booths 39" \
     "--first-address 127.0.0.10 ${room_args[*]} --tcp-port $client_tcp"

# The candidate station needs an X display, Xephyr for its own screen, and a sound server (its
# microphone is the sound server's default source); without them it is left out with the
# reason, and the console starts all the same.
booth_missing() {
  if [ ! -x "$bin/lumora-booth" ]; then
    echo "$bin/lumora-booth is not built"
  elif [ -z "${DISPLAY:-}" ]; then
    echo "no X display (DISPLAY is not set)"
  elif ! command -v Xephyr >/dev/null; then
    echo "Xephyr is missing (scripts/install-deps.sh installs xserver-xephyr)"
  elif ! pactl info >/dev/null 2>&1; then
    echo "no sound server answers (pactl info failed; start PulseAudio or PipeWire's pulse server)"
  fi
}

# The station's screen: Xephyr in a window of this desktop, sets booth_display. 800 × 600, the
# mode the station switches its screen to at start.
booth_width=800
booth_height=600
booth_title="Lumora 考生机 — 演示窗口（此窗口即考生机的整个屏幕）"
start_booth_screen() {
  local number_file=$demo/booth-display
  rm -f "$number_file"
  Xephyr -displayfd 3 -screen "${booth_width}x${booth_height}" -title "Lumora booth (demo)" \
    -no-host-grab -nolisten tcp 3>"$number_file" >"$demo/booth-screen.log" 2>&1 &
  booth_screen_pid=$!
  local tries=0
  while ! grep -q '^[0-9]' "$number_file" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$booth_screen_pid" 2>/dev/null; then
      echo "run: ERROR: Xephyr did not start (see $demo/booth-screen.log)" >&2
      return 1
    fi
    sleep 0.1
  done
  booth_display=":$(head -n 1 "$number_file")"
}

# The windows side by side: the station's screen at the right edge, the console (which
# maximizes itself) over the rest. Where the desktop has no room for both, the station's
# screen stays above the console. Needs a window manager; without one nothing is moved.
place_windows() {
  local console_pid=$1 screen_window console_window width height
  screen_window=$(xdotool search --sync --name '^Lumora booth \(demo\)$' | head -n 1)
  xprop -id "$screen_window" -f _NET_WM_NAME 8u -set _NET_WM_NAME "$booth_title" || true
  read -r width height < <(xdotool getdisplaygeometry)
  console_window=""
  for _ in $(seq 1 100); do
    console_window=$(xdotool search --all --onlyvisible --pid "$console_pid" --name '^Lumora' \
      2>/dev/null | tail -n 1) &&
      [ -n "$console_window" ] && break
    sleep 0.2
  done
  sleep 1  # the console's own maximizing comes first
  if [ $((width - booth_width)) -ge 600 ]; then
    xdotool windowmove "$screen_window" $((width - booth_width)) 0 || true
    if [ -n "$console_window" ]; then
      wmctrl -i -r "$console_window" -b remove,maximized_vert,maximized_horz || true
      wmctrl -i -r "$console_window" -e "0,0,0,$((width - booth_width)),$height" || true
    fi
  else
    xdotool windowmove "$screen_window" $((width > booth_width ? width - booth_width : 0)) 0 ||
      true
    wmctrl -i -r "$screen_window" -b add,above || true
  fi
  echo "run: windows placed: console at the left, the candidate station's screen at the right"
}

booth_pid=""
booth_screen_pid=""
booth_wm_pid=""
placer_pid=""
stop_booth() {
  for pid in $placer_pid $booth_pid $booth_wm_pid $booth_screen_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_booth EXIT

if [ "${LUMORA_RUN_BOOTH:-1}" != "0" ]; then
  reason=$(booth_missing)
  if [ -n "$reason" ]; then
    echo "run: ERROR: the candidate station is not started: $reason" >&2
  elif start_booth_screen; then
    echo "run: booth screen: $booth_display (Xephyr, ${booth_width}x${booth_height})"
    if command -v openbox >/dev/null; then
      DISPLAY=$booth_display openbox --sm-disable >/dev/null 2>&1 &
      booth_wm_pid=$!
    fi
    mkdir -p "$demo/booth-c"
    booth_args=("ServerIP=127.0.0.1:$http_port" --drive "c:=$demo/booth-c" --bind 127.0.0.2
                --udp-port "$client_udp" --tcp-port "$client_tcp" --server-udp-port "$server_udp"
                --keep-clock)
    echo "run: booth: DISPLAY=$booth_display $bin/lumora-booth ${booth_args[*]}"
    echo "run: booth microphone: $(pactl get-default-source 2>/dev/null || echo '(default source)')"
    if [ "$(id -u)" -eq 0 ]; then
      # Chromium's sandbox cannot run as root; the answer pages are the demo exam's own.
      echo "run: running as root: the booth's web view runs without its sandbox"
      export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    DISPLAY=$booth_display QT_QPA_PLATFORM=xcb "$bin/lumora-booth" "${booth_args[@]}" &
    booth_pid=$!
  fi
fi
status=0
if [ -n "$booth_pid" ]; then
  # In the background (with this script's standard input, for --headless) while the windows
  # are placed.
  "$bin/lumora-server" --home "$demo/home" "${server_args[@]}" "$@" <&0 &
  console_pid=$!
  place_windows "$console_pid" &
  placer_pid=$!
  wait "$console_pid" || status=$?
else
  "$bin/lumora-server" --home "$demo/home" "${server_args[@]}" "$@" || status=$?
fi
exit "$status"
