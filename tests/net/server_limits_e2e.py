#!/usr/bin/env python3
"""The services under the open-files limit, with raw sockets as idle or hostile clients: the
server raises its soft limit to the hard one, and when it does run out of descriptors its
accept loops pause instead of spinning, and serve again as soon as descriptors free up.

Usage: server_limits_e2e.py PATH/TO/net_test_server
"""
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else None
IDLE = 100


def free_port():
    """A port nobody listens on: the booths' side is not used here."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class LimitedServer:
    def __init__(self, soft, hard):
        self.tmp = tempfile.TemporaryDirectory(prefix="lumora-limits-e2e-")
        home = self.tmp.name
        os.makedirs(os.path.join(home, "Data"))
        with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
            f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")
        os.makedirs(os.path.join(home, "Web"))
        os.makedirs(os.path.join(home, "Ftp", "UploadDir"))
        self.proc = subprocess.Popen(
            ["prlimit", f"--nofile={soft}:{hard}", SERVER, "--home", home, "--bind",
             "127.0.0.1", "--broadcast", "127.255.255.255", "--server-udp-port", "0",
             "--client-udp-port", str(free_port()), "--client-tcp-port", str(free_port())],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == "ready", ready
        ports = dict(part.split("=") for part in ready[1:])
        self.http, self.ftp = int(ports["http"]), int(ports["ftp"])

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def soft_limit(self):
        with open(f"/proc/{self.proc.pid}/limits") as f:
            for line in f:
                if line.startswith("Max open files"):
                    return int(line.split()[3])
        return None

    def stop(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.tmp.cleanup()


def idle_connections(ports, count):
    sockets = []
    for i in range(count):
        s = socket.socket()
        s.connect(("127.0.0.1", ports[i % len(ports)]))
        sockets.append(s)
    return sockets


def start_poll(port, timeout):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    conn.request("GET", "/Start")
    answer = conn.getresponse().getheader("Start")
    conn.close()
    return answer


class ServerLimitsTest(unittest.TestCase):
    def test_soft_limit_is_raised_and_booths_are_served_past_it(self):
        server = LimitedServer(64, 4096)
        idle = []
        try:
            self.assertEqual(server.soft_limit(), 4096)
            idle = idle_connections((server.http, server.ftp), IDLE)
            began = time.monotonic()
            self.assertEqual(start_poll(server.http, timeout=5), "NO")
            self.assertLess(time.monotonic() - began, 2)
        finally:
            for s in idle:
                s.close()
            server.stop()

    # A sanitizer's runtime needs descriptors of its own (UBSan's memory probe opens a pipe):
    # with none left it reports objects it cannot inspect as invalid and stops the server.
    @unittest.skipIf(os.environ.get("LUMORA_SANITIZE"),
                     "a sanitizer runtime cannot run out of descriptors with the server")
    def test_out_of_descriptors_pauses_accepting_and_recovers(self):
        server = LimitedServer(64, 64)  # cannot be raised
        idle = []
        try:
            idle = idle_connections((server.http,), IDLE)
            time.sleep(0.5)
            before = server.cpu_seconds()
            time.sleep(2)
            # A busy accept loop burns a whole CPU; the pauses leave it nearly idle.
            self.assertLess(server.cpu_seconds() - before, 0.5)
            for s in idle[:60]:
                s.close()
            idle = idle[60:]
            # The idle connections the server had accepted are still open; the ones it
            # could not accept went away, and a booth is served again within moments.
            self.assertEqual(start_poll(server.http, timeout=5), "NO")
        finally:
            for s in idle:
                s.close()
            server.stop()


if __name__ == "__main__":
    unittest.main()
