#!/usr/bin/env bash
# The booth's audio against peers in the same run, on generated recordings:
#   CheckVoice on 60 s vs numpy's FFT doing the same power spectrum   (target ratio >= 1.0)
#   MP3 of a 60 s answer vs the lame command, same settings           (target >= 0.9)
#   .wov of a 60 s answer vs opusenc                                   (target >= 0.9)
#   speech/non-speech accuracy of check_wav_process vs WebRTC's VAD    (ours at least as good)
#   recorder CPU per recorded second through a private PulseAudio daemon (target < 1 %)
# A ratio is peer CPU time / our CPU time: above 1.00 means we are faster. Best of three runs.
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
bash "$root/scripts/install-deps.sh" --bench
. "$root/bench/bench_lib.sh"
bench_build "$build" audio_tool webrtc_vad_bench
bench_legend
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-audio.XXXXXX")
trap 'bash "$root/scripts/test-sound-server.sh" stop "$work/pulse"; rm -rf "$work"' EXIT
/usr/bin/python3 - "$build" "$work" "$root" <<'PY'
import os, subprocess, sys, time
build, work, root = sys.argv[1:4]
sys.path.insert(0, os.path.join(root, "tests/booth/audio"))
import numpy as np
import audio_fixtures as fx
sys.argv = [sys.argv[0]]
import audio_peers_test as ref

tool = os.path.join(build, "tests/audio_tool")
vad = os.path.join(build, "bench/webrtc_vad_bench")
p = lambda name: os.path.join(work, name)

# CPU time (user + system), the steadier measure on a shared machine: of the child for the
# commands, of this process for numpy. Best of three.
def cpu_of(args):
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{args[0]} failed")
    return usage.ru_utime + usage.ru_stime

def best(fn, runs=3):
    return min(fn() for _ in range(runs))

def run(*args):
    return cpu_of(args)

def in_process(fn):
    def timed():
        t = time.process_time(); fn(); return time.process_time() - t
    return timed

# A 60 s answer: speech of several sentences over quiet room noise.
parts = []
for i, voice in enumerate(["en", "en-us", "en+f3", "en+m3"] * 3):
    parts.append(fx.speech(p(f"part{i}.wav"), voice, 150))
run("sox", *parts, p("joined.wav"))
run("sox", p("joined.wav"), p("long.wav"), "pad", "0", "60", "trim", "0", "60")
fx.mix_noise(p("answer.wav"), p("long.wav"), 25, seed=7)
answer = p("answer.wav")

ours = best(lambda: run(tool, "voice", answer))
peer = best(in_process(lambda: ref.voice_band_power_reference(answer)))
print(f"CheckVoice, 60 s:        ours {ours:.3f} s   numpy {peer:.3f} s   ratio {peer / ours:.2f}")

ours = best(lambda: run(tool, "mp3", answer, p("a.mp3")))
peer = best(lambda: run("lame", "--quiet", "-m", "m", "-p", "-c", "--cbr", answer, p("b.mp3")))
print(f"MP3, 60 s:               ours {ours:.3f} s   lame  {peer:.3f} s   ratio {peer / ours:.2f}")

ours = best(lambda: run(tool, "wov", answer, p("a.wov")))
peer = best(lambda: run("opusenc", "--quiet", "--bitrate", "24", "--downmix-mono", answer,
                        p("b.opus")))
print(f".wov, 60 s:              ours {ours:.3f} s   opusenc {peer:.3f} s ratio {peer / ours:.2f}")

# Speech vs non-speech on a generated corpus.
files = []
for voice, speed in [("en", 120), ("en-us", 175), ("en+f3", 150), ("en+m3", 200),
                     ("en-gb-x-rp", 140), ("en+f2", 160)]:
    clean = fx.speech(p(f"{voice}{speed}.wav"), voice, speed)
    files.append((clean, True))
    for snr in (20, 10, 5):
        files.append((fx.mix_noise(p(f"{voice}{speed}-{snr}.wav"), clean, snr, seed=snr), True))
for name, effect in [("silence", ["sine", "0", "vol", "0"]),
                     ("qhiss", ["whitenoise", "vol", "0.002"]),
                     ("hiss", ["whitenoise", "vol", "0.05"]), ("pink", ["pinknoise", "vol", "0.2"]),
                     ("brown", ["brownnoise", "vol", "0.2"]), ("hum", ["sine", "50", "vol", "0.3"]),
                     ("hum3", ["sine", "50", "sine", "100", "sine", "150", "remix", "1-3"]),
                     ("t440", ["sine", "440", "vol", "0.3"]), ("t200", ["sine", "200", "vol", "0.3"]),
                     ("chord", ["sine", "220", "sine", "277", "sine", "330", "remix", "1-3"]),
                     ("square", ["square", "150", "vol", "0.2"])]:
    files.append((fx.synth(p(name + ".wav"), 5, *effect), False))
files.append((ref.ClassifierTest.clicks(p("clicks.wav")), False))
files.append((ref.ClassifierTest.beeps(p("beeps.wav")), False))
paths = [f for f, _ in files]
ours_out = subprocess.run([tool, "classify", *paths], check=True, capture_output=True,
                          text=True).stdout.splitlines()
vad_out = subprocess.run([vad, *paths], check=True, capture_output=True,
                         text=True).stdout.splitlines()
ours_ok = sum((line.split()[1] == "0X7000") == is_speech
              for line, (_, is_speech) in zip(ours_out, files))
vad_ok = sum((line.split()[1] == "speech") == is_speech
             for line, (_, is_speech) in zip(vad_out, files))
print(f"speech/non-speech, {len(files)} files: ours {ours_ok}/{len(files)}   "
      f"WebRTC VAD {vad_ok}/{len(files)}   ratio {ours_ok / max(vad_ok, 1):.2f}")

# Recorder CPU: 20 s through the private daemon while speech plays.
out = subprocess.run(["bash", os.path.join(root, "scripts/test-sound-server.sh"), "start",
                      p("pulse")], check=True, capture_output=True, text=True).stdout
env = dict(os.environ, PULSE_SERVER=out.strip().split("=", 1)[1])
player = subprocess.Popen(["paplay", "--device=booth_voice", answer], env=env)
recorder = subprocess.Popen([tool, "record", p("rec.wav"), "20"], stdout=subprocess.DEVNULL,
                            env=env)
_, status, usage = os.wait4(recorder.pid, 0)
recorder.returncode = os.waitstatus_to_exitcode(status)
player.kill(); player.wait()
cpu = usage.ru_utime + usage.ru_stime
print(f"recorder CPU: {cpu:.3f} s for 20 s recorded   {cpu / 20 * 100:.2f} % of one core "
      "(target below 1 %)")
PY
