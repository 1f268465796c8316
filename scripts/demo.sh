#!/usr/bin/env bash
# make demo: a whole sitting on this machine. A fresh demo home gets two test packages made
# with lumora-pkg under the build's demo authority, their keys and a roster of 40 candidates;
# the headless server allows login, 40 booths played by lumora-sim log in, download, wait,
# take the exam and upload (one never uploads, one reports a failed recording), answering the
# server's UDP status poll on loopback ports of the demo's own; the server starts and ends the
# sitting, and the packed zip is shown.
# Usage: demo.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for program in lumora-server lumora-sim lumora-pkg; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "demo: $build/bin/$program is missing; build it first (make demo does)" >&2
    exit 1
  fi
done
authority="$build/demo-authority"
if [ ! -f "$authority/complete" ]; then
  echo "demo: no demo authority in $authority (configure the build with the demo authority)" >&2
  exit 1
fi

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"

python3 - "$root" "$build" "$demo" "$authority" <<'PY'
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

root, build, demo, authority = sys.argv[1:5]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run

bin_dir = os.path.join(build, "bin")
server, sim, pkg = (os.path.join(bin_dir, p) for p in ("lumora-server", "lumora-sim", "lumora-pkg"))
home = os.path.join(demo, "home")
booths = 40
roster, tests, keys, http_port = sitting_run.prepare_home(
    home, pkg, authority, booths, "[Upload]\r\nMode=10\r\nInterval=0\r\n")
log = []
room_ports = sitting_run.RoomPorts()
console = sitting_run.Console(server, home, log, room_ports.server_args())
try:
    print("demo home:", home)
    loaded = sitting_run.open_sitting(console, roster, tests)
    print("login allowed on http port", http_port)
    room = subprocess.Popen([sim, "--http-port", str(http_port), "--booths", str(booths),
                             "--roster", roster, "--first-address", "127.0.0.10",
                             "--upload", "mixed", "--never-upload", "1", "--record-fail", "1",
                             "--start-poll-ms", "500"] + room_ports.sim_args(),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in room.stdout:
        print("  sim:", line.rstrip())
        if line.startswith("all booths waiting"):
            break
    sitting_run.wait_for_polled_room(console, booths)
    print("the server's status poll hears all %d booths" % booths)
    console.send("start --yes")
    console.expect("exam started")
    print("exam started")
    rest, _ = room.communicate(timeout=300)
    for line in rest.splitlines():
        print("  sim:", line)
    console.send("end --yes")
    console.expect("packed:")
    console.quit()
except BaseException:
    console.process.kill()
    print("\n".join(log))
    raise

zip_path = next(l.split("packed: ", 1)[1] for l in log if l.startswith("packed: "))
print()
print("The answers of the sitting are packed to:")
print("  " + zip_path)
print("It holds:")
for line in log[log.index(next(l for l in log if l.startswith("packed: "))) + 1:]:
    if not line.startswith("  "):
        break
    print("  " + line.strip())
key_dir = os.path.join(home, "Data", "Keys")
def key_file(test_name):
    return os.path.join(key_dir, os.path.splitext(test_name)[0] + ".key")
verified = True
def answer_info(package, test_name):
    global verified
    info = sitting_run.run([pkg, "answer-info", package, "--key-file", key_file(test_name)])
    for line in info.stdout.splitlines():
        print("  " + line)
    verified = verified and info.returncode == 0
print("Its answer signature (lumora-pkg answer-info --key-file, the key of %s, the test loaded"
      " last):" % loaded[-1])
answer_info(zip_path, loaded[-1])
with zipfile.ZipFile(zip_path) as packed:
    tested = packed.testzip() is None
    print("Python's zipfile tests it:", "ok" if tested else "FAILED")
    verified = verified and tested
    # A booth's own package inside it, signed with the check text of the booth's test.
    base = os.path.splitext(os.path.basename(zip_path))[0]
    export = ET.fromstring(packed.read(base + ".xml"))
    number, test_name = next((r.get("Ks_h"), r.get("Kt_mc")) for r in export.iter("ROW")
                             if r.get("Status") == "考试完毕")
    inner = os.path.join(demo, number + ".zip")
    with open(inner, "wb") as f:
        f.write(packed.read(number + ".zip"))
print("The answer package of %s inside it (answer-info --key-file, the key of %s):"
      % (number, test_name))
answer_info(inner, test_name)
if not verified:
    sys.exit("demo: the packed answers do not verify")
PY
