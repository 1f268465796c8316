#!/usr/bin/env bash
# Network services against well-known peers on loopback, printed as ratios:
#   1. /Start and /Check answered per second vs nginx serving a small static file, both with
#      "Connection: close", same load generator (wrk), same run   (target >= 0.8)
#   2. FTP RETR of a 64 MB file by curl vs vsftpd                   (target >= 0.9)
#   3. 250 concurrent clients each doing /Check, /login and an FTP download of a 30 MB test;
#      all must succeed; the server's peak memory is printed.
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
"$SERVER_BIN" --home "$HOME_DIR" --bind 127.0.0.1 --broadcast 127.255.255.255 \
  --server-udp-port 0 --client-udp-port "$(free_port)" --client-tcp-port "$(free_port)" \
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
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $WORK/nginx;
  proxy_temp_path $WORK/nginx;
  fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx;
  scgi_temp_path $WORK/nginx;
  server { listen 127.0.0.1:$NGINX_PORT; root $HOME_DIR/Web; }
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
write_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
xferlog_enable=NO
CONF
vsftpd "$WORK/vsftpd.conf" &
PIDS+=("$!")
sleep 1

rps() { wrk -t2 -c50 -d"${1}" -H 'Connection: close' "$2" | awk '/Requests\/sec/ {print $2}'; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b if b else 0))" "$1" "$2"; }

echo "-- HTTP: requests per second, Connection: close (wrk -t2 -c50)"
NGINX_RPS="$(rps 10s "http://127.0.0.1:$NGINX_PORT/small.html")"
START_RPS="$(rps 10s "http://127.0.0.1:$HTTP_PORT/Start")"
CHECK_RPS="$(rps 10s "http://127.0.0.1:$HTTP_PORT/Check?user=0001")"
echo "nginx small file: $NGINX_RPS   /Start: $START_RPS   /Check: $CHECK_RPS"
echo "ratio /Start vs nginx: $(ratio "$START_RPS" "$NGINX_RPS")  (target >= 0.8)"
echo "ratio /Check vs nginx: $(ratio "$CHECK_RPS" "$NGINX_RPS")  (target >= 0.8)"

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
echo "ratio lumora vs vsftpd: $(ratio "$OURS" "$THEIRS")  (target >= 0.9)"
chmod 755 "$HOME_DIR/Ftp"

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
echo "server peak memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$SERVER_PID/status")"
echo quit >&3
