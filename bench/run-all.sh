#!/usr/bin/env bash
# Runs every benchmark script in bench/; each prints ratios against its named peer. A script
# that does not build or run is named at the end and makes the whole run fail.
set -uo pipefail
cd "$(dirname "$0")"
failed=()
for script in ./*.sh; do
  case "$(basename "$script")" in
    run-all.sh | bench_lib.sh) continue ;;
  esac
  echo "== $script"
  bash "$script"
  code=$?
  if [ $code -ne 0 ]; then
    echo "!! $script FAILED (exit $code)" >&2
    failed+=("$script (exit $code)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo >&2
  echo "!! ${#failed[@]} benchmark script(s) failed:" >&2
  printf '!!   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all benchmark scripts ran"
