"""A private X server (Xvfb) for tests and benchmarks that need a real display.

Xvfb picks a free display number itself and writes it to a pipe (-displayfd), so parallel
runs never race for one; it listens on no TCP port.
"""
import os
import subprocess


def start_xvfb(screen="1024x768x24"):
    """Starts Xvfb; returns (process, display name such as ":3")."""
    read, write = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    try:
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                process.kill()
                process.wait()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    finally:
        os.close(read)
    return process, ":" + number.decode().strip()
