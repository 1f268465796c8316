"""A whole sitting on one machine: a headless lumora-server in a fresh home, driven through
its console, and a room of booths played by lumora-sim. Shared by the whole-sitting test, the
demo and the benchmark.
"""
import fcntl
import os
import queue
import socket
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

POLL_COUNT_SUB = 11  # the candidate list's "calculated" column
ROSTER_FIELDS = ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc", "Status"]


# Lock files of the ports this process took, held until it ends.
_RESERVED_PORTS = []


def free_port(kind=socket.SOCK_STREAM):
    """A loopback port free now and reserved for this process until it ends: a port number
    the kernel hands out again to another test running at the same time (which would then
    hear this one's broadcasts, such as a console's exit-all when it shuts down) is skipped
    by that test, since the tests of whole sittings all take their ports here."""
    folder = os.path.join(tempfile.gettempdir(), "lumora-test-ports")
    os.makedirs(folder, exist_ok=True)
    while True:
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        lock = open(os.path.join(folder, str(port)), "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        _RESERVED_PORTS.append(lock)
        return port


class RoomPorts:
    """The UDP and TCP ports of one run on loopback, so that parallel runs never hear each
    other: the server listens on 127.0.0.1 and broadcasts to 127.255.255.255."""

    def __init__(self):
        self.server_udp = free_port(socket.SOCK_DGRAM)
        self.client_udp = free_port(socket.SOCK_DGRAM)
        self.client_tcp = free_port()

    def server_args(self):
        return ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255",
                "--server-udp-port", str(self.server_udp),
                "--client-udp-port", str(self.client_udp),
                "--client-tcp-port", str(self.client_tcp)]

    def sim_args(self):
        return ["--server-udp-port", str(self.server_udp),
                "--client-udp-port", str(self.client_udp), "--tcp-port", str(self.client_tcp)]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False, timeout=120,
                          **kwargs)


def exam_numbers(count):
    return ["%04d" % i for i in range(1, count + 1)]


def make_roster(path, count):
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name in ROSTER_FIELDS:
        ET.SubElement(fields, "FIELD", attrname=name, fieldtype="string",
                      WIDTH="100" if name in ("Zw_h", "Status") else "20")
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for number in exam_numbers(count):
        ET.SubElement(data, "ROW", Ks_h=number, Xm="考生" + number, Kc_h="01", Ss_h="01",
                      Cc_h="1")
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def make_package(pkg, authority, folder, name, phrases, keys_dir):
    """A test package made by the authority's tool, and its key file in the key store."""
    archive = os.path.join(folder, name + ".zip")
    with open(archive, "wb") as f:
        f.write(b"PK\x03\x04 demo test " + name.encode() * 4000)
    pass_file = os.path.join(folder, name + ".pass")
    with open(pass_file, "w") as f:
        f.write("\n".join(phrases) + "\n")
    key_file = os.path.join(keys_dir, name + ".key")
    result = run([pkg, "create-key", key_file, "--pass-file", pass_file])
    if result.returncode != 0:
        raise RuntimeError("create-key: " + result.stderr)
    result = run([pkg, "encrypt", archive, key_file, os.path.join(authority, "ca1.p12"),
                  "--password-file", os.path.join(authority, "password.txt")])
    if result.returncode != 0:
        raise RuntimeError("encrypt: " + result.stdout + result.stderr)
    return archive, key_file


class Console:
    """lumora-server --headless with its standard input and output as pipes."""

    def __init__(self, server, home, log, extra_args=(), env=None):
        """`home` None: the console's own default home (as installed programs find it)."""
        self.lines = queue.Queue()
        self.log = log
        home_args = [] if home is None else ["--home", home]
        self.process = subprocess.Popen([server, "--headless", *home_args, *extra_args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.log.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, command):
        self.log.append("> " + command)
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def expect(self, prefix, timeout=60):
        """Lines up to the first that starts with `prefix`; raises on a console error."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no line %r in time; got %r" % (prefix, seen))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("the server ended; got %r" % seen)
            seen.append(line)
            if line.startswith(prefix):
                return seen
            if line.startswith("error:"):
                raise RuntimeError("console error: %r" % seen)

    def quit(self):
        self.send("quit")
        self.process.stdin.close()
        return self.process.wait(timeout=60)

    def end_and_quit(self):
        """Ends the sitting, quits, and returns the packed zip's path; the console must end
        without a failed command."""
        self.send("end --yes")
        lines = self.expect("packed:")
        assert self.quit() == 0, "the console reported a failed command or a fault"
        return lines[-1].split("packed: ", 1)[1]

    # As a context: a failure inside kills the server and prints its console.
    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.process.kill()
            print("\n".join(self.log))
        return False


def make_home(home, ini_tail="", file_server=None):
    """A fresh server home: the key store, the web folder with a page, and a Parameters.ini on
    two free ports ([Server] with FileServer when `file_server` is given, then `ini_tail`,
    which may go on in [Server]); returns (key store folder, http port)."""
    keys = os.path.join(home, "Data", "Keys")
    os.makedirs(keys)
    os.makedirs(os.path.join(home, "Web"))
    with open(os.path.join(home, "Web", "index.html"), "w") as f:
        f.write("<html><body>Lumora</body></html>\n")
    http_port, ftp_port = free_port(), free_port()
    server = "[Server]\r\nHttpPort=%d\r\nFtpPort=%d\r\n" % (http_port, ftp_port)
    if file_server:
        server += "FileServer=%s\r\n" % file_server
    with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
        f.write((server + ini_tail).encode("gbk"))
    return keys, http_port


def prepare_home(home, pkg, authority, booths, ini_extra=""):
    """A fresh server home with two test packages, their keys and a roster; returns
    (roster path, [test package paths], {test file name: key text}, http port)."""
    keys, http_port = make_home(home, ini_extra, file_server="FTP")
    pick = os.path.join(home, "..", "packages")
    os.makedirs(pick, exist_ok=True)
    tests, keys_by_name = [], {}
    for name, phrases in (("listening1", ["a", "b", "c"]), ("listening2", ["d", "e", "f"])):
        archive, key_file = make_package(pkg, authority, pick, name, phrases, keys)
        tests.append(archive)
        with open(key_file) as f:
            keys_by_name[os.path.basename(archive)] = f.readline().strip()
    roster = os.path.join(home, "..", "KS0101.xml")
    make_roster(roster, booths)
    return roster, tests, keys_by_name, http_port


def open_sitting(console, roster, tests):
    """Loads the tests, imports the roster and allows login; returns the loaded test names in
    load order."""
    console.send("load-tests " + " ".join('"%s"' % t for t in tests))
    console.send('import-roster "%s"' % roster)
    lines = console.expect("imported")
    loaded = [line.split()[1] for line in lines if line.startswith("loaded ")]
    console.send("allow-login --yes")
    console.expect("login allowed")
    return loaded


def room_rows(console):
    """The server's candidate list: {exam number: tab-separated fields} (caption, the 16
    sub-items, the icon)."""
    console.send("rows")
    console.send("state")
    lines = console.expect("TestsLoaded=")
    rows = {}
    for line in lines:
        fields = line.split("\t")
        if len(fields) == 18:
            rows[fields[0]] = fields
    return rows


def wait_for_polled_room(console, booths, timeout=30):
    """Waits until the server's own status poll has heard every booth and returns the rows:
    the poll-count column is set only by a status record, and state 3 (waiting) shows as
    icon 2."""
    deadline = time.monotonic() + timeout
    while True:
        rows = room_rows(console)
        heard = {n: r for n, r in rows.items() if r[1 + POLL_COUNT_SUB] != "" and r[17] == "2"}
        if len(heard) == booths:
            return rows
        if time.monotonic() > deadline:
            raise AssertionError("the poll heard %d of %d booths: %r" % (len(heard), booths, rows))
        time.sleep(0.5)
