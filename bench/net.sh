#!/usr/bin/env bash
# Network services against well-known peers on loopback, printed as ratios:
#   1. HTTP with "Connection: close" as the booths speak it, driven by wrk at 250 and at 1,000
#      connections: /Start and /Check against nginx (4 workers, sendfile) serving a small static
#      file, and a 64 MiB /TestFile against nginx serving the same file; requests per second
#      (bytes per second for the file) and latency p50/p99. Our console runs on 4 threads, as
#      lumora-server does, and without its cap of connections per address, since wrk opens
#      them all from one address. Each BENCH_ROUNDS times (3) in turns with nginx; medians.
#   2. FTP RETR and STOR of a 64 MB file by curl vs vsftpd
#   3. 250 concurrent clients each doing /Check, /login and an FTP download of a 30 MB test;
#      all must succeed; the server's memory before and after everything is printed.
#   4. CPU per /Start request: the server's user + sys time over a wrk run divided by its
#      requests (target 30 us), and the instructions per request counted by callgrind
#      (BENCH_CALLGRIND=0 skips the count).
# Targets: >= 1.0 against nginx with p99 under 20 ms at 1,000; >= 1.0 against vsftpd.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${LUMORA_BENCH_BUILD:-$ROOT/build}"
bash "$ROOT/scripts/install-deps.sh" --bench
. "$ROOT/bench/bench_lib.sh"
bench_legend
# LUMORA_BENCH_SERVER may name an already built net_test_server (a release build).
SERVER_BIN="${LUMORA_BENCH_SERVER:-}"
if [ -z "$SERVER_BIN" ]; then
  bench_build "$BUILD" net_test_server
  SERVER_BIN="$BUILD/tests/net_test_server"
fi

WORK="$(mktemp -d /tmp/lumora-bench-net.XXXXXX)"
chmod 755 "$WORK"  # nginx's workers run as another user
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# ---- server home --------------------------------------------------------------------------
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR/Data" "$HOME_DIR/Web" "$HOME_DIR/Ftp/UploadDir"
printf '[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n' > "$HOME_DIR/Data/Parameters.ini"
head -c 512 /dev/urandom | base64 > "$HOME_DIR/Web/small.html"
head -c $((64 << 20)) /dev/urandom > "$HOME_DIR/Ftp/big64.bin"
head -c $((30 << 20)) /dev/urandom > "$HOME_DIR/Ftp/test30.bin"

mkfifo "$WORK/in"
"$SERVER_BIN" --home "$HOME_DIR" --threads 4 --bind 127.0.0.1 --broadcast 127.255.255.255 \
  --connections-per-address 0 --server-udp-port 0 --client-udp-port "$(free_port)" --client-tcp-port "$(free_port)" \
  < "$WORK/in" > "$WORK/out" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
exec 3> "$WORK/in"
for _ in $(seq 100); do grep -q '^ready' "$WORK/out" 2>/dev/null && break; sleep 0.1; done
READY="$(grep '^ready' "$WORK/out")"
HTTP_PORT="$(sed -E 's/.*http=([0-9]+).*/\1/' <<<"$READY")"
FTP_PORT="$(sed -E 's/.*ftp=([0-9]+).*/\1/' <<<"$READY")"
ROWS="$(python3 -c 'print(" ".join("%04d:n%d" % (i, i) for i in range(1, 251)))')"
echo "rows $ROWS" >&3
echo "tests test30.bin:Q30:K30" >&3

# ---- peers --------------------------------------------------------------------------------
NGINX_PORT="$(free_port)"
mkdir -p "$WORK/nginx"
ln "$HOME_DIR/Ftp/big64.bin" "$HOME_DIR/Web/big64.bin"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 4;
worker_rlimit_nofile 16384;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 8192; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  client_body_temp_path $WORK/nginx;
  proxy_temp_path $WORK/nginx;
  fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx;
  scgi_temp_path $WORK/nginx;
  server { listen 127.0.0.1:$NGINX_PORT backlog=4096; root $HOME_DIR/Web; }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" &
PIDS+=("$!")

VSFTPD_PORT="$(free_port)"
mkdir -p /var/run/vsftpd/empty
chmod 555 "$HOME_DIR/Ftp"  # vsftpd refuses a writable anonymous root
cat > "$WORK/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$VSFTPD_PORT
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$HOME_DIR/Ftp
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_umask=022
pasv_enable=YES
pasv_address=127.0.0.1
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
xferlog_enable=NO
CONF
vsftpd "$WORK/vsftpd.conf" &
PIDS+=("$!")
sleep 1

ulimit -n "$(ulimit -Hn)"  # wrk holds 1,000 connections
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b if b else 0))" "$1" "$2"; }
# wrk_run CONNECTIONS SECONDS URL: "requests/s bytes/s p50_ms p99_ms errors"
wrk_run() {
  wrk -t4 -c"$1" -d"$2"s --timeout 30s --latency -H 'Connection: close' "$3" | python3 -c '
import re, sys
text = sys.stdin.read()
def ms(value):
    number, unit = re.match(r"([0-9.]+)(us|ms|s|m)", value).groups()
    return float(number) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]
def size(value):
    number, unit = re.match(r"([0-9.]+)(B|KB|MB|GB)", value).groups()
    return float(number) * {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30}[unit]
rps = re.search(r"Requests/sec:\s+([0-9.]+)", text).group(1)
bps = size(re.search(r"Transfer/sec:\s+(\S+)", text).group(1))
p50 = ms(re.search(r"^\s+50%\s+(\S+)", text, re.M).group(1))
p99 = ms(re.search(r"^\s+99%\s+(\S+)", text, re.M).group(1))
errors = re.search(r"Socket errors: (.*)", text)
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
print(rps, "%.0f" % bps, "%.2f" % p50, "%.2f" % p99,
      (errors.group(1).replace(" ", "") if errors else "none") + (",non2xx:" + bad.group(1) if bad else ""))
'
}
# median VALUES...: the middle one (the upper of the two middle ones for an even count)
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int(NR / 2) + 1]}'; }
# compare LABEL CONNECTIONS SECONDS OUR_URL PEER_URL FIELD(1: requests, 2: bytes)
# BENCH_ROUNDS rounds (3 unless set), ours and the peer's in turns (who goes first alternates),
# then the medians of each: the machine's other work moves single runs by a third.
compare() {
  local round ours peer o_rps=() o_bps=() o_p50=() o_p99=() p_rps=() p_bps=() p_p50=() p_p99=()
  local o_err="" p_err="" r b p5 p9 e
  for round in $(seq "${BENCH_ROUNDS:-3}"); do
    if [ $((round % 2)) = 1 ]; then
      peer=$(wrk_run "$2" "$3" "$5"); ours=$(wrk_run "$2" "$3" "$4")
    else
      ours=$(wrk_run "$2" "$3" "$4"); peer=$(wrk_run "$2" "$3" "$5")
    fi
    read -r r b p5 p9 e <<<"$ours"
    o_rps+=("$r"); o_bps+=("$b"); o_p50+=("$p5"); o_p99+=("$p9"); o_err+="$e "
    read -r r b p5 p9 e <<<"$peer"
    p_rps+=("$r"); p_bps+=("$b"); p_p50+=("$p5"); p_p99+=("$p9"); p_err+="$e "
  done
  local mo_rps mo_bps mp_rps mp_bps
  mo_rps=$(median "${o_rps[@]}"); mo_bps=$(median "${o_bps[@]}")
  mp_rps=$(median "${p_rps[@]}"); mp_bps=$(median "${p_bps[@]}")
  if [ "$6" = 1 ]; then
    printf '%-22s c=%-5s ours %9.0f req/s p50 %7.2f ms p99 %7.2f ms | nginx %9.0f req/s p50 %7.2f ms p99 %7.2f ms | ratio %s\n' \
      "$1" "$2" "$mo_rps" "$(median "${o_p50[@]}")" "$(median "${o_p99[@]}")" "$mp_rps" \
      "$(median "${p_p50[@]}")" "$(median "${p_p99[@]}")" "$(ratio "$mo_rps" "$mp_rps")"
    printf '%-30s rounds: ours %s req/s, nginx %s req/s\n' "" "${o_rps[*]}" "${p_rps[*]}"
  else
    printf '%-22s c=%-5s ours %7.0f MB/s p50 %7.2f ms p99 %7.2f ms | nginx %7.0f MB/s p50 %7.2f ms p99 %7.2f ms | ratio %s\n' \
      "$1" "$2" "$(python3 -c "print($mo_bps / 1e6)")" "$(median "${o_p50[@]}")" \
      "$(median "${o_p99[@]}")" "$(python3 -c "print($mp_bps / 1e6)")" \
      "$(median "${p_p50[@]}")" "$(median "${p_p99[@]}")" "$(ratio "$mo_bps" "$mp_bps")"
    printf '%-30s rounds: ours %s MB/s, nginx %s MB/s\n' "" \
      "$(for v in "${o_bps[@]}"; do printf '%.0f ' "$(python3 -c "print($v / 1e6)")"; done)" \
      "$(for v in "${p_bps[@]}"; do printf '%.0f ' "$(python3 -c "print($v / 1e6)")"; done)"
  fi
  printf '%-30s p99 of each round: ours %s ms, nginx %s ms; errors ours %s nginx %s\n' "" \
    "${o_p99[*]}" "${p_p99[*]}" "$o_err" "$p_err"
}
rss() { awk '/VmRSS/ {print $2, $3}' "/proc/$SERVER_PID/status"; }
# The server's user + system CPU time so far, in milliseconds.
cpu_ms() { awk '{print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"'}' "/proc/$SERVER_PID/stat"; }

RSS_BEFORE=$(rss)
echo "-- HTTP, Connection: close, wrk -t4 (nginx: 4 workers, sendfile)"
for conns in 250 1000; do
  compare "/Start" "$conns" 10 "http://127.0.0.1:$HTTP_PORT/Start" "http://127.0.0.1:$NGINX_PORT/small.html" 1
  compare "/Check?user=0001" "$conns" 10 "http://127.0.0.1:$HTTP_PORT/Check?user=0001" "http://127.0.0.1:$NGINX_PORT/small.html" 1
  compare "/TestFile 64 MiB" "$conns" 10 "http://127.0.0.1:$HTTP_PORT/TestFile?file=big64.bin" "http://127.0.0.1:$NGINX_PORT/big64.bin" 2
done
echo "-- CPU per /Start request: the server's user + sys time over a wrk run (c=250, 10 s)"
CPU_BEFORE=$(cpu_ms)
START_REQUESTS=$(wrk -t4 -c250 -d10s --timeout 30s -H 'Connection: close' \
  "http://127.0.0.1:$HTTP_PORT/Start" | awk '/requests in/ {print $1}')
CPU_AFTER=$(cpu_ms)
if [ -z "$START_REQUESTS" ] || [ "$START_REQUESTS" -eq 0 ]; then
  echo "bench: wrk made no /Start requests" >&2
  exit 1
fi
echo "CPU per /Start request: $(python3 -c "print('%.1f' % (($CPU_AFTER - $CPU_BEFORE) * 1000 / $START_REQUESTS))") us  ($START_REQUESTS requests, $(python3 -c "print('%.0f' % ($CPU_AFTER - $CPU_BEFORE))") ms CPU; target 30 us)"
echo "server memory: before $RSS_BEFORE, after the HTTP runs $(rss)"

echo "-- FTP: RETR of 64 MB by curl (best of 3, bytes per second)"
best() {
  local best=0 speed
  for _ in 1 2 3; do
    speed="$(curl -s -o /dev/null -w '%{speed_download}' "$1")"
    best="$(python3 -c "import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))" "$best" "$speed")"
  done
  echo "$best"
}
OURS="$(best "ftp://127.0.0.1:$FTP_PORT/big64.bin")"
THEIRS="$(best "ftp://127.0.0.1:$VSFTPD_PORT/big64.bin")"
echo "lumora: $OURS   vsftpd: $THEIRS"
echo "ratio lumora vs vsftpd: $(ratio "$OURS" "$THEIRS")  (target >= 1.0)"

echo "-- FTP: STOR of 64 MB by curl (3 of each in turns, medians; bytes per second)"
echo "   (ours writes the file to disk, fsync, before its 226; vsftpd answers once it is written)"
chmod 777 "$HOME_DIR/Ftp/UploadDir"  # vsftpd stores as its anonymous user
upload_speed() { curl -sf -o /dev/null -w '%{speed_upload}' -T "$HOME_DIR/Ftp/big64.bin" "$1"; }
UP_OURS=() UP_THEIRS=()
for i in 1 2 3; do
  UP_OURS+=("$(upload_speed "ftp://127.0.0.1:$FTP_PORT/UploadDir/ours$i.zip")")
  UP_THEIRS+=("$(upload_speed "ftp://127.0.0.1:$VSFTPD_PORT/UploadDir/theirs$i.zip")")
done
echo "lumora: $(median "${UP_OURS[@]}") (${UP_OURS[*]})   vsftpd: $(median "${UP_THEIRS[@]}") (${UP_THEIRS[*]})"
echo "ratio lumora vs vsftpd: $(ratio "$(median "${UP_OURS[@]}")" "$(median "${UP_THEIRS[@]}")")"
rm -f "$HOME_DIR"/Ftp/UploadDir/ours*.zip "$HOME_DIR"/Ftp/UploadDir/theirs*.zip
chmod 755 "$HOME_DIR/Ftp"

echo "-- Answer upload: server CPU per MB, HTTP POST against our own FTP STOR (5 x 64 MB, curl)"
upload_cpu() {  # upload_cpu post|stor: server CPU milliseconds per MB
  local before after i
  before=$(cpu_ms)
  for i in 1 2 3 4 5; do
    if [ "$1" = post ]; then
      curl -sf -o /dev/null --data-binary "@$HOME_DIR/Ftp/big64.bin" \
        "http://127.0.0.1:$HTTP_PORT/UploadFile?file=post$i.zip"
    else
      curl -sf -o /dev/null -T "$HOME_DIR/Ftp/big64.bin" \
        "ftp://127.0.0.1:$FTP_PORT/UploadDir/stor$i.zip"
    fi
  done
  after=$(cpu_ms)
  python3 -c "print('%.2f' % (($after - $before) / (5 * 64)))"
}
HTTP_CPU=$(upload_cpu post)
FTP_CPU=$(upload_cpu stor)
# Less CPU per MB is faster: the ratio of speeds is FTP's CPU per MB over HTTP's.
echo "HTTP POST: $HTTP_CPU ms per MB   FTP STOR: $FTP_CPU ms per MB   ratio = HTTP POST speed / FTP STOR speed (> 1 is faster): $(ratio "$FTP_CPU" "$HTTP_CPU")  (target >= 0.67: within 1.5x)"
rm -f "$HOME_DIR"/Ftp/UploadDir/post*.zip "$HOME_DIR"/Ftp/UploadDir/stor*.zip

echo "-- 250 concurrent clients: /Check, /login, FTP download of 30 MB"
python3 - "$HTTP_PORT" "$FTP_PORT" "$HOME_DIR/Ftp/test30.bin" <<'PY'
import ftplib, hashlib, http.client, sys, threading
http_port, ftp_port, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
want = hashlib.md5(open(path, "rb").read()).hexdigest()
failures = []
def client(i):
    try:
        exam = "%04d" % i
        for target in ("/Check?user=" + exam, "/login?user=" + exam):
            c = http.client.HTTPConnection("127.0.0.1", http_port, timeout=120)
            c.request("GET", target)
            r = c.getresponse(); r.read(); c.close()
            assert r.status == 200, (target, r.status)
        digest = hashlib.md5()
        f = ftplib.FTP(); f.connect("127.0.0.1", ftp_port, timeout=300); f.login("anonymous", "x")
        f.retrbinary("RETR test30.bin&" + exam, digest.update, blocksize=1 << 16); f.quit()
        assert digest.hexdigest() == want, "corrupt download"
    except Exception as e:
        failures.append((i, repr(e)))
threads = [threading.Thread(target=client, args=(i,)) for i in range(1, 251)]
for t in threads: t.start()
for t in threads: t.join()
print("clients: 250   failed: %d" % len(failures))
for f in failures[:5]: print("  ", f)
PY
echo "server memory: now $(rss), peak $(awk '/VmHWM/ {print $2, $3}' "/proc/$SERVER_PID/status")"
echo quit >&3
wait "$SERVER_PID" 2>/dev/null || true

if [ "${BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  echo "-- CPU instructions per /Start request (callgrind, 4,000 requests over 10 connections)"
  mkfifo "$WORK/cg-in"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$WORK/cg.out" \
    "$SERVER_BIN" --home "$HOME_DIR" --threads 4 --bind 127.0.0.1 --broadcast 127.255.255.255 \
    --connections-per-address 0 --server-udp-port 0 --client-udp-port "$(free_port)" \
    --client-tcp-port "$(free_port)" < "$WORK/cg-in" > "$WORK/cg-out" 2>"$WORK/cg-err" &
  CG_PID=$!
  PIDS+=("$CG_PID")
  exec 4> "$WORK/cg-in"
  for _ in $(seq 300); do grep -q '^ready' "$WORK/cg-out" 2>/dev/null && break; sleep 0.1; done
  CG_PORT="$(grep '^ready' "$WORK/cg-out" | sed -E 's/.*http=([0-9]+).*/\1/')"
  python3 - "$CG_PORT" 200 <<'PY'
import http.client, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
for _ in range(count):  # warm up: the first requests pay for lazy set-up
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30); c.request("GET", "/Start")
    c.getresponse().read(); c.close()
PY
  callgrind_control -i on "$CG_PID" >/dev/null 2>&1
  python3 - "$CG_PORT" 4000 <<'PY'
import http.client, sys, threading
port, count = int(sys.argv[1]), int(sys.argv[2])
def client(n):
    for _ in range(n):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60); c.request("GET", "/Start")
        assert c.getresponse().read() == b""; c.close()
threads = [threading.Thread(target=client, args=(count // 10,)) for _ in range(10)]
for t in threads: t.start()
for t in threads: t.join()
PY
  callgrind_control -i off "$CG_PID" >/dev/null 2>&1
  echo quit >&4
  wait "$CG_PID" 2>/dev/null || true
  IR=$(callgrind_annotate "$WORK"/cg.out* 2>/dev/null | awk '/PROGRAM TOTALS/ && !ir {gsub(",", "", $1); ir = $1} END {print ir}')
  echo "instructions per /Start request: $(python3 -c "print(int($IR) // 4000)")  (issue's starting point: about 68,000)"
fi
