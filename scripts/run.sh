#!/usr/bin/env bash
# What `make run` starts. It grows with the product: the newest runnable program wins.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
if [ -x "$bin/lumora-server" ]; then
  exec "$bin/lumora-server" "$@"
fi
echo "run: no program built yet" >&2
exit 1
