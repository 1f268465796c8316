# Shared by the bench scripts (sourced, never run): building what a script needs so that a
# build error stops it with the compiler's words, and the one way every ratio is read.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build BUILD_DIR TARGET...: configures BUILD_DIR when it has no build yet and builds
# the targets; a failure prints the end of the build's output and ends the calling script.
bench_build() {
  local build=$1
  shift
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/lumora-bench-build.XXXXXX")
  if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    if ! cmake -S "$bench_root" -B "$build" -G Ninja >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      rm -f "$log"
      echo "bench: configuring $build failed" >&2
      exit 1
    fi
  fi
  if ! cmake --build "$build" --target "$@" -j4 >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    rm -f "$log"
    echo "bench: building $* in $build failed" >&2
    exit 1
  fi
  rm -f "$log"
}

# Every ratio a bench prints is read this way.
bench_legend() { echo "ratio = our speed / peer speed (> 1 is faster)"; }
