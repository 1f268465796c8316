#!/usr/bin/env bash
# Prepares the console's demo home on first use (make run): the build's demo exam (made by
# scripts/demo_exam.py under the build's demo authority) beside the home with its key in the
# home's key store, a roster of 40 candidates and a Parameters.ini with free HTTP and FTP
# ports that announces the booth's own version and lets the demo exam's answer packages pass
# the upload size check. Its README.txt says which settings a school changes for a real
# sitting. Does nothing when the home is already there.
# Usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
demo=${2:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
# A home made before the demo exam or before these settings existed is made again.
if [ -f "$demo/ready" ] && grep -q 'demo-exam sitting-settings' "$demo/ready"; then
  exit 0
fi

pkg="$build/bin/lumora-pkg"
authority="$build/demo-authority"
exam="$build/demo-exam"
if [ ! -x "$pkg" ]; then
  echo "prepare-demo-home: $pkg is missing; build it first" >&2
  exit 1
fi
bash "$root/scripts/make-demo-authority.sh" "$authority"
# The build makes the demo exam (target demo-exam); a build tree from before it gets one here.
if [ ! -f "$exam/demo-exam.zip" ] || [ ! -f "$exam/demo-exam.key" ]; then
  python3 "$root/scripts/demo_exam.py" "$pkg" "$authority" "$exam"
fi
# The booth's version, so that the demo's candidates see no upgrade message.
version=""
if [ -x "$build/bin/lumora-booth" ]; then
  version=$("$build/bin/lumora-booth" --version | grep -o '[0-9][0-9]*\.[0-9][0-9]*' | head -n 1)
fi

rm -rf "$demo"
mkdir -p "$demo"
python3 - "$root" "$demo" "$exam" "$version" <<'PY'
import os
import shutil
import sys

root, demo, exam, version = sys.argv[1:5]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run

# The smallest answer package the console lets a booth upload: the default (102400 bytes) is
# for a real exam with many recordings; the demo exam's package (one 10-second recording, an
# answer page) is about 40 KB. 10240 is the booth's own minimum.
CHECK_ZIP_SIZE = 10240
home = os.path.join(demo, "home")
keys, http_port = sitting_run.make_home(
    home, "[Client]\r\nWorkDisk=1\r\n[Version]\r\nClient=%s\r\n[Upload]\r\nCheckZipSize=%d\r\n"
    % (version, CHECK_ZIP_SIZE), file_server="FTP")
packages = os.path.join(demo, "packages")
os.makedirs(packages)
test = shutil.copy(os.path.join(exam, "demo-exam.zip"), packages)
shutil.copy(os.path.join(exam, "demo-exam.key"), keys)
roster = os.path.join(demo, "KS0101.xml")
sitting_run.make_roster(roster, 40)
SCHOOL_NOTE = """
Settings of this demo home, in %(ini)s, and what a school changes for a real sitting:
- [Server] HttpPort, FtpPort: free ports of this machine here. In the exam room 80 and 21
  (grant the right to bind them: sudo setcap cap_net_bind_service=+ep on lumora-server), or
  ports of the school's choice; the booths are started with ServerIP=CONSOLE-ADDRESS:HTTPPORT.
- [Server] FileServer: FTP here; FTP or HTTP, the channel the booths upload by.
- [Upload] CheckZipSize: %(check_zip_size)d here, since the demo exam's answer package is about
  40 KB. A real exam keeps the default 102400 or the size its authority names: the smallest
  answer package a booth may upload ("答案包大小检测不能通过" below it).
- [Client] WorkDisk: 1 (drive C:) here; the drive the candidate machines work on.
- [Version] Client: %(version)s here, the version of this build's booth. In the room the version
  of the booths installed there (lumora-booth --version); a booth of another version shows
  the upgrade message at login.
- [Server] AdminPassword: not set here, so the built-in default. A school sets its own in
  系统设置 (the booths' equipment check uses it).
- [Setting] PackTo, Photo: not set here (the folders beside the home); where the packed
  answers and the candidates' photos are kept.
- [Official] Password, PkgPassword: not set here (off); as the exam authority prescribes.
- make run keeps the room on loopback (--bind 127.0.0.1 --broadcast 127.255.255.255 and
  ports of its own). In the room the console runs without these options, on the LAN with the
  default ports 2222 (UDP), 3333 (the booths' UDP) and 9000 (the booths' TCP).
"""
with open(os.path.join(demo, "README.txt"), "w", encoding="utf-8") as f:
    f.write("Lumora demo home: %s\n" % home)
    f.write("Test packages (装入试题): %s\n" % test)
    f.write("Roster (导入考生): %s\n" % roster)
    f.write("Candidate exam numbers: 0001 to 0040\n")
    f.write("HTTP port of the demo home: %d\n" % http_port)
    f.write(SCHOOL_NOTE % {"ini": os.path.join(home, "Data", "Parameters.ini"),
                           "check_zip_size": CHECK_ZIP_SIZE, "version": version or "(empty)"})
PY
echo 'demo-exam sitting-settings' > "$demo/ready"
