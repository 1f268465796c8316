"""Audio made at test time for the audio tests: speech from espeak-ng, noise and tones from
sox, all 16-bit mono WAV."""
import os
import subprocess
import wave

import numpy as np

RATE = 16000
TEXT = ("The candidate reads the passage aloud and answers the question "
        "about the weekend trip to the museum.")


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def speech(path, voice="en", speed=150, volume=1.0, text=TEXT):
    raw = path + ".espeak.wav"
    run("espeak-ng", "-v", voice, "-s", str(speed), "-w", raw, text)
    run("sox", raw, "-r", str(RATE), "-c", "1", "-b", "16", path, "vol", str(volume))
    os.remove(raw)
    return path


def synth(path, seconds, *effect):
    run("sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", str(seconds),
        *effect)
    return path


def read(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return w.getframerate(), w.getnchannels(), np.frombuffer(frames, dtype="<i2")


def write(path, samples, rate=RATE):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())
    return path


def mix_noise(path, speech_path, snr_db, seed):
    """Speech with white noise added at `snr_db` (speech RMS over noise RMS)."""
    _, _, s = read(speech_path)
    s = s.astype(np.float64)
    noise = np.random.default_rng(seed).standard_normal(len(s))
    gain = np.sqrt(np.mean(s ** 2)) / 10 ** (snr_db / 20)
    return write(path, np.clip(s + noise * gain, -32768, 32767))
