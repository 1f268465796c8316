#!/usr/bin/env bash
# Packing speed of lumora_archive against Info-ZIP `zip -6` on the same files: 200 files of
# 2 MB of incompressible data, the same files named "*.zip" like the answer packages that a
# sitting's archive holds (zip stores those without trying), and 200 files of 2 MB of 16-bit
# mono WAV like the recordings. Like is compared with like: the incompressible data is stored
# by both sides (lumora level 0, zip -0); the "*.zip" set is stored by zip by its names and
# judged chunk by chunk by lumora at level 6 (it ends as stored blocks); the WAV set is
# deflated by both at level 6. Each side runs three times on warm files, interleaved; the best
# wall-clock and CPU (user + system) times are compared as speed ratios (zip's time over
# ours). On a busy machine the CPU ratio is the steadier one.
#   LUMORA_BUILD=<build folder> (default: build)   BENCH_FILES=<count> (default: 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
tool=$build/tests/archive_tool
. "$root/bench/bench_lib.sh"
bench_build "$build" archive_tool
bench_legend
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$tool" "$work" "${BENCH_FILES:-200}" <<'PY'
import array, math, os, random, struct, subprocess, sys, time

tool, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
size = 2 * 1024 * 1024

def make_sets():
    sets = {}
    rnd = os.path.join(work, "random"); os.makedirs(rnd)
    for i in range(count):
        with open(os.path.join(rnd, f"{i:04d}.bin"), "wb") as f:
            f.write(os.urandom(size))
    sets["incompressible, both store"] = (rnd, "0")
    # The same bytes named like answer packages: zip stores "*.zip" without trying deflate.
    pkg = os.path.join(work, "packages"); os.makedirs(pkg)
    for i in range(count):
        os.link(os.path.join(rnd, f"{i:04d}.bin"), os.path.join(pkg, f"{i:04d}.zip"))
    sets["answer packages (.zip)"] = (pkg, "6")
    # Speech-like audio: a few drifting tones under an envelope, with noise and pauses.
    rng = random.Random(1)
    n = 3 * 1024 * 1024
    samples = array.array("h", bytes(2 * n))
    phase = [0.0, 0.0, 0.0]
    freq = [180.0, 420.0, 900.0]
    for t in range(n):
        if t % 4000 == 0:
            freq = [f * rng.uniform(0.9, 1.1) for f in freq]
            amp = 0 if rng.random() < 0.2 else rng.uniform(1500, 6000)
        v = 0.0
        for k in range(3):
            phase[k] += 2 * math.pi * freq[k] / 16000
            v += math.sin(phase[k]) / (k + 1)
        samples[t] = max(-32768, min(32767, int(amp * v + rng.gauss(0, 60))))
    pcm = samples.tobytes()
    wav = os.path.join(work, "wav"); os.makedirs(wav)
    body = size - 44
    for i in range(count):
        start = (i * 7919 * 2) % (len(pcm) - body)
        header = (b"RIFF" + struct.pack("<I", 36 + body) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16) + b"data" +
                  struct.pack("<I", body))
        with open(os.path.join(wav, f"{i:04d}.wav"), "wb") as f:
            f.write(header + pcm[start:start + body])
    sets["WAV, both deflate"] = (wav, "6")
    return sets

def timed(command, output):
    """Wall time and CPU time (user + system) of one run, and the archive's size."""
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed")
    return wall, usage.ru_utime + usage.ru_stime, os.path.getsize(output)

def compare(ours_cmd, ours_zip, theirs_cmd, theirs_zip):
    """Best of three for each side, the runs interleaved so that both see the same load."""
    ours, theirs = [], []
    for _ in range(3):
        theirs.append(timed(theirs_cmd, theirs_zip))
        ours.append(timed(ours_cmd, ours_zip))
    best = lambda runs, i: min(r[i] for r in runs)
    return [best(ours, i) for i in range(3)], [best(theirs, i) for i in range(3)]

print(f"lumora_archive vs Info-ZIP zip: {count} files of 2 MB per set, best of 3")
for name, (folder, level) in make_sets().items():
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    for f in files:  # warm the page cache for both sides
        with open(f, "rb") as h:
            h.read()
    for password in ["", "12345678Q"]:
        pw_zip = ["-P", password] if password else []
        ours_zip = os.path.join(work, "ours.zip")
        theirs_zip = os.path.join(work, "theirs.zip")
        (ow, oc, osize), (tw, tc, tsize) = compare(
            [tool, "pack", ours_zip, "-L", level, *pw_zip, *files], ours_zip,
            ["zip", "-q", "-" + level, "-j", *pw_zip, theirs_zip, *files], theirs_zip)
        label = name + (" with password" if password else "")
        print(f"{label:40s} wall: zip -{level} {tw:6.2f} s lumora {ow:6.2f} s ratio {tw / ow:5.2f} | "
              f"cpu: zip -{level} {tc:6.2f} s lumora {oc:6.2f} s ratio {tc / oc:5.2f} | "
              f"size ratio {osize / tsize:5.3f}")
PY
