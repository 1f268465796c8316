#!/usr/bin/env python3
"""1,100 idle connections, each from a loopback address of its own (so that no cap per address
helps), against a server started under a soft open-files limit of 1024: the booths' /Start
polls must still be answered (target: every one within 100 ms), and the server must not spin
on accept() errors.

Two runs: hard limit 8192 (the server raises its soft limit to it at start-up) and hard
limit 1024 (it cannot: out of descriptors, it closes its oldest connections that never sent a
request). Prints the /Start latencies, the ratio 100 ms / slowest poll (> 1 meets the target)
and the server's CPU seconds while the idle connections were held.

Usage: idle_connections.py PATH/TO/net_test_server
"""
import http.client
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

IDLE = 1100
POLLS = 40


def free_port():
    """A port nobody listens on: the booths' side is not used here."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_server(binary, home, hard):
    proc = subprocess.Popen(
        ["prlimit", f"--nofile=1024:{hard}", binary, "--home", home, "--bind", "127.0.0.1",
         "--broadcast", "127.255.255.255", "--server-udp-port", "0",
         "--client-udp-port", str(free_port()), "--client-tcp-port", str(free_port())],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = proc.stdout.readline().split()
    ports = dict(part.split("=") for part in ready[1:])
    return proc, int(ports["http"]), int(ports["ftp"])


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def poll_start(port):
    began = time.monotonic()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("GET", "/Start")
        answer = conn.getresponse().getheader("Start")
        conn.close()
    except OSError:
        answer = None
    return time.monotonic() - began, answer


def run(binary, hard):
    with tempfile.TemporaryDirectory(prefix="lumora-bench-idle-") as home:
        os.makedirs(os.path.join(home, "Data"))
        with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
            f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")
        os.makedirs(os.path.join(home, "Web"))
        os.makedirs(os.path.join(home, "Ftp", "UploadDir"))
        proc, http_port, ftp_port = start_server(binary, home, hard)
        idle = []
        try:
            for i in range(IDLE):
                s = socket.socket()
                s.settimeout(5)
                try:
                    s.bind((f"127.1.{i // 250}.{i % 250 + 1}", 0))
                    s.connect(("127.0.0.1", http_port if i % 2 == 0 else ftp_port))
                except OSError:
                    s.close()
                    continue
                idle.append(s)
            time.sleep(1)  # let the server accept what it can
            cpu_before = cpu_seconds(proc.pid)
            results = []
            threads = []
            for _ in range(POLLS):
                t = threading.Thread(target=lambda: results.append(poll_start(http_port)))
                t.start()
                threads.append(t)
                time.sleep(0.05)
            for t in threads:
                t.join()
            time.sleep(2)
            cpu = cpu_seconds(proc.pid) - cpu_before
        finally:
            for s in idle:
                s.close()
            proc.stdin.write("quit\n")
            proc.stdin.flush()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
    latencies = sorted(r[0] for r in results)
    answered = sum(1 for r in results if r[1] in ("OK", "NO"))
    return latencies, answered, cpu


def main():
    binary = sys.argv[1]
    print("ratio = our speed / peer speed (> 1 is faster); here the peer is the 100 ms target")
    for hard in (8192, 1024):
        latencies, answered, cpu = run(binary, hard)
        print(f"hard limit {hard}: {IDLE} idle connections, /Start answered {answered}/{POLLS}, "
              f"median {statistics.median(latencies):.3f} s, max {latencies[-1]:.3f} s "
              f"(target < 100 ms: ratio {0.1 / max(latencies[-1], 1e-4):.2f}), "
              f"server CPU while held {cpu:.2f} s")


if __name__ == "__main__":
    main()
