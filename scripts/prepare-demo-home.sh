#!/usr/bin/env bash
# Prepares the console's demo home on first use (make run): the build's demo authority, two
# test packages made with lumora-pkg whose keys are in the home's key store, a roster of 40
# candidates and a Parameters.ini with free HTTP and FTP ports. Does nothing when the home is
# already there. The pieces are the ones the demo and the whole-sitting tests use.
# Usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
demo=${2:?usage: prepare-demo-home.sh BUILD_DIR DEMO_DIR}
[ -f "$demo/ready" ] && exit 0

pkg="$build/bin/lumora-pkg"
authority="$build/demo-authority"
if [ ! -x "$pkg" ]; then
  echo "prepare-demo-home: $pkg is missing; build it first" >&2
  exit 1
fi
bash "$root/scripts/make-demo-authority.sh" "$authority"

rm -rf "$demo"
mkdir -p "$demo"
python3 - "$root" "$demo" "$pkg" "$authority" <<'PY'
import os
import sys

root, demo, pkg, authority = sys.argv[1:5]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run

home = os.path.join(demo, "home")
roster, tests, _keys, http_port = sitting_run.prepare_home(home, pkg, authority, 40)
roster = os.path.normpath(roster)
tests = [os.path.normpath(t) for t in tests]
with open(os.path.join(demo, "README.txt"), "w", encoding="utf-8") as f:
    f.write("Lumora demo home: %s\n" % home)
    f.write("Test packages (装入试题): %s\n" % " ".join(tests))
    f.write("Roster (导入考生): %s\n" % roster)
    f.write("HTTP port of the demo home: %d\n" % http_port)
PY
touch "$demo/ready"
