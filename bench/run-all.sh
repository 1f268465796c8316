#!/usr/bin/env bash
# Runs every benchmark script in bench/; each prints ratios against its named peer.
set -uo pipefail
cd "$(dirname "$0")"
status=0
for script in ./*.sh; do
  [ "$(basename "$script")" = run-all.sh ] && continue
  echo "== $script"
  bash "$script" || status=1
done
exit $status
