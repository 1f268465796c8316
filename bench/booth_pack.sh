#!/usr/bin/env bash
# Packaging of a 20-item answer set (20 x 30 s WAV of speech, 16-bit mono 16000 Hz) by the
# booth's Packager (size check, sound check, .wov conversion, zip, integrity test, MD5
# signature) next to the same steps done by command-line peers in sequence: opusenc for each
# recording (the settings of the booth's .wov), zip -6, unzip -t and openssl dgst -md5.
# The ratio is peer CPU time / ours (user + system: of the peer processes, of the booth's
# process; the steadier measure on a shared machine): above 1.00 means the booth is faster.
# Best of three. The sound check has no peer; the ratio is printed with it left out and with
# it counted.
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
. "$root/bench/bench_lib.sh"
bench_build "$build" booth_pack_bench
bench_legend
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$build/bench/booth_pack_bench" "$work" <<'PY'
import os, shutil, subprocess, sys
bench, work = sys.argv[1:3]
wavs = os.path.join(work, "wav")
os.makedirs(wavs)
voices = ["en", "en-us", "en+f3", "en+m3"]
text = ("I usually get up at seven and walk to school with my best friend. Last weekend we "
        "visited the science museum and learned about the planets.")
for i in range(1, 21):
    raw = os.path.join(work, "raw%d.wav" % i)
    subprocess.run(["espeak-ng", "-v", voices[i % 4], "-s", str(120 + 4 * i), "-w", raw, text],
                   check=True)
    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16",
                    os.path.join(wavs, "%02d.wav" % i), "repeat", "6", "trim", "0", "30"],
                   check=True)

runs = [line.split()[1:] for line in subprocess.run(
    [bench, wavs, os.path.join(work, "ours"), "3"], check=True, capture_output=True,
    text=True).stdout.splitlines()]
ours = min(float(total) for total, _, _, _ in runs)
check = min(float(c) for _, c, _, _ in runs)
ours_size = int(runs[0][2])

def cpu_of(args, cwd=None):
    proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed" % args[0])
    return usage.ru_utime + usage.ru_stime

def peer_run():
    out = os.path.join(work, "peer")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with open(os.path.join(out, "MoreInf.ini"), "w") as f:
        f.write("[UserInf]\nItemID=listening1.zip\nUserID=0001\n")
    with open(os.path.join(out, "ksda.xml"), "w") as f:
        f.write("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"></DATAPACKET>\n")
    took = 0.0
    names = ["MoreInf.ini", "ksda.xml"]
    for name in sorted(os.listdir(wavs)):
        wov = name[:-4] + ".wov"
        took += cpu_of(["opusenc", "--quiet", "--bitrate", "24", "--downmix-mono",
                        os.path.join(wavs, name), os.path.join(out, wov)])
        names.append(wov)
    took += cpu_of(["zip", "-q", "-6", "package.zip", *names], cwd=out)
    took += cpu_of(["unzip", "-tqq", "package.zip"], cwd=out)
    took += cpu_of(["openssl", "dgst", "-md5", "package.zip"], cwd=out)
    return took, os.path.getsize(os.path.join(out, "package.zip"))

peers = [peer_run() for _ in range(3)]
peer = min(t for t, _ in peers)
print("packaging, 20 x 30 s, CPU: ours %.3f s (sound check %.3f s of it, %d bytes)   "
      "opusenc+zip -6+unzip -t+openssl %.3f s (%d bytes)"
      % (ours, check, ours_size, peer, peers[0][1]))
print("ratio without the sound check (same steps): %.2f   with it: %.2f   (target >= 1.0)"
      % (peer / (ours - check), peer / ours))
PY
