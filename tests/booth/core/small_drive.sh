#!/bin/sh
# Runs a test program with LUMORA_SMALL_DRIVE naming a 2 MiB file system of its own: a tmpfs
# mounted in a private mount namespace (a user namespace when not root), so a full disk is a
# real one and nothing outside the test sees it. Exits 77 (skipped) where no namespace can be
# made.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumora-small-drive.XXXXXX") || exit 1
trap 'rmdir "$dir"' EXIT
run='mount -t tmpfs -o size=2m lumora-small "$0" && LUMORA_SMALL_DRIVE="$0" "$@"'
if unshare -m true 2>/dev/null; then
  unshare -m sh -c "$run" "$dir" "$@"
elif unshare -Urm true 2>/dev/null; then
  unshare -Urm sh -c "$run" "$dir" "$@"
else
  echo "small_drive.sh: no private mount namespace on this machine" >&2
  exit 77
fi
