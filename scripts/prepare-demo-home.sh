#!/usr/bin/env bash
# Prepares the console's demo home on first use (make run): the build's demo exam (made by
# scripts/demo_exam.py under the build's demo authority) beside the home with its key in the
# home's key store, a roster of 40 candidates and a Parameters.ini with free HTTP and FTP
# ports that announces the booth's own version. Does nothing when the home is already there.
# Usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
demo=${2:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
# A home made before the demo exam existed is made again.
if [ -f "$demo/ready" ] && grep -q demo-exam "$demo/ready"; then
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

home = os.path.join(demo, "home")
keys, http_port = sitting_run.make_home(
    home, "[Client]\r\nWorkDisk=1\r\n[Version]\r\nClient=%s\r\n" % version, file_server="FTP")
packages = os.path.join(demo, "packages")
os.makedirs(packages)
test = shutil.copy(os.path.join(exam, "demo-exam.zip"), packages)
shutil.copy(os.path.join(exam, "demo-exam.key"), keys)
roster = os.path.join(demo, "KS0101.xml")
sitting_run.make_roster(roster, 40)
with open(os.path.join(demo, "README.txt"), "w", encoding="utf-8") as f:
    f.write("Lumora demo home: %s\n" % home)
    f.write("Test packages (装入试题): %s\n" % test)
    f.write("Roster (导入考生): %s\n" % roster)
    f.write("Candidate exam numbers: 0001 to 0040\n")
    f.write("HTTP port of the demo home: %d\n" % http_port)
PY
echo demo-exam > "$demo/ready"
