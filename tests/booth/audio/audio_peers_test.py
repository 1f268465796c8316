"""The audio library held against tools nobody here wrote: numpy's FFT for CheckVoice,
opusdec for ".wov", lame for MP3, Python's wave; and the speech classifier on a corpus of
generated speech and non-speech. Usage: audio_peers_test.py AUDIO_TOOL"""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import audio_fixtures as fx

TOOL = None


def tool(*args):
    return subprocess.run([TOOL, *args], check=True, capture_output=True, text=True).stdout


def voice_band_power_reference(path):
    """CheckVoice's computation with numpy: raw samples, first 22050 zeroed, transform over the
    largest length without a prime factor above 1021, scaled by 1/N, three spike passes."""
    with open(path, "rb") as f:
        data = f.read()
    rate = int.from_bytes(data[24:28], "little")
    n = (len(data) - 44) // 2
    s = np.frombuffer(data[44:44 + 2 * n], dtype="<i2").astype(np.float64)
    s[s == -32768] = -32767
    s[:22050] = 0

    def smooth(m):
        for p in range(2, 1022):
            while m % p == 0:
                m //= p
        return m <= 1021
    m = n
    while m > 1 and not smooth(m):
        m -= 1
    spectrum = np.fft.fft(s[:m]) / n
    bins = (n - 1) // 2 + 1
    k = np.arange(bins)
    power = np.abs(spectrum[:bins]) ** 2
    power[k * rate / n < 10] = 0
    for _ in range(3):
        for start in range(0, bins - 1023, 1024):
            block = power[start:start + 1024]
            block[block > 10 * block.mean()] = 0
    f = k * rate / n
    band = power[(f > 220) & (f < 1100)]
    return band.mean() if band.size else 0.0


class CheckVoiceTest(unittest.TestCase):
    def test_matches_numpy(self):
        with tempfile.TemporaryDirectory() as d:
            files = {
                "speech": fx.speech(os.path.join(d, "speech.wav")),
                "silence": fx.synth(os.path.join(d, "silence.wav"), 4, "sine", "0", "vol", "0"),
                "tone 440": fx.synth(os.path.join(d, "tone.wav"), 4, "sine", "440", "vol", "0.3"),
                "noise": fx.synth(os.path.join(d, "noise.wav"), 4.1, "whitenoise", "vol", "0.2"),
                # 1031 × 67 samples: a prime above 1021, so the shorter transform is used.
                "odd length": fx.write(os.path.join(d, "odd.wav"), np.random.default_rng(3)
                                       .integers(-3000, 3000, 1031 * 67)),
            }
            for name, path in files.items():
                with self.subTest(name):
                    ours = float(tool("voice", path).split()[0])
                    ref = voice_band_power_reference(path)
                    self.assertAlmostEqual(ours, ref, delta=1e-3 * max(ref, 1e-3))

    def test_too_weak_for_quiet_speech(self):
        with tempfile.TemporaryDirectory() as d:
            rows = [("normal level", 1.0, "1.0", "No"), ("normal level, GaoKao", 1.0, "0.8", "No"),
                    ("very low level", 0.01, "1.0", "Yes"), ("very low, GaoKao", 0.01, "0.8", "Yes")]
            for name, volume, threshold, expected in rows:
                with self.subTest(name):
                    path = fx.speech(os.path.join(d, "s.wav"), volume=volume)
                    self.assertEqual(tool("voice", path, threshold).split()[1], expected)


class ClassifierTest(unittest.TestCase):
    def test_generated_corpus(self):
        with tempfile.TemporaryDirectory() as d:
            p = lambda name: os.path.join(d, name)
            speech = []
            for voice, speed in [("en", 120), ("en-us", 175), ("en+f3", 150), ("en+m3", 200),
                                 ("en-gb-x-rp", 140)]:
                clean = fx.speech(p(f"{voice}-{speed}.wav"), voice, speed)
                speech.append((f"speech {voice} {speed}", clean, "clean"))
                for snr in (20, 10, 0):
                    speech.append((f"speech {voice} {speed} snr {snr}",
                                   fx.mix_noise(p(f"{voice}-{speed}-{snr}.wav"), clean, snr,
                                                seed=snr), snr))
            other = [
                ("silence", fx.synth(p("silence.wav"), 5, "sine", "0", "vol", "0"), "silence"),
                ("quiet hiss", fx.synth(p("qhiss.wav"), 5, "whitenoise", "vol", "0.002"), "hiss"),
                ("hiss", fx.synth(p("hiss.wav"), 5, "whitenoise", "vol", "0.05"), "hiss"),
                ("pink noise", fx.synth(p("pink.wav"), 5, "pinknoise", "vol", "0.2"), "hiss"),
                ("hum 50 Hz", fx.synth(p("hum.wav"), 5, "sine", "50", "vol", "0.3"), "hum"),
                ("hum with harmonics", fx.synth(p("humh.wav"), 5, "sine", "50", "sine", "100",
                                                "sine", "150", "remix", "1-3", "vol", "0.2"),
                 "hum"),
                ("tone 440", fx.synth(p("t440.wav"), 5, "sine", "440", "vol", "0.3"), "tone"),
                ("chord", fx.synth(p("chord.wav"), 5, "sine", "220", "sine", "277", "sine",
                                   "330", "remix", "1-3", "vol", "0.2"), "tone"),
                ("square 150", fx.synth(p("sq.wav"), 5, "square", "150", "vol", "0.2"), "tone"),
                ("clicks", self.clicks(p("clicks.wav")), "clicks"),
                ("beeps", self.beeps(p("beeps.wav")), "tone"),
            ]
            table = {}
            for name, path, kind in speech + other:
                code = tool("classify", path).split()[1]
                table.setdefault(kind, {}).setdefault(code, 0)
                table[kind][code] += 1
                with self.subTest(name):
                    if kind in ("clean", 20):
                        self.assertEqual(code, "0X7000")
                    elif kind in ("silence", "hum", "hiss", "tone", "clicks"):
                        self.assertIn(code, ("0X7001", "0X7007"))
                    if kind == "silence":
                        self.assertEqual(code, "0X7001")
                    if kind == 10:  # "above 10 dB" must not be lost; 10 dB itself we expect too
                        self.assertEqual(code, "0X7000")
            print("\nclassifier confusion (rows: kind of file; columns: code)")
            for kind, codes in table.items():
                print(f"  {str(kind):8} " + "  ".join(f"{c}:{n}" for c, n in sorted(codes.items())))

    @staticmethod
    def clicks(path):
        s = np.zeros(fx.RATE * 5)
        for k in range(0, len(s) - 20, int(fx.RATE * 0.3)):
            s[k:k + 20] = 20000 * np.where(np.arange(20) % 2, -1, 1) * (1 - np.arange(20) / 20)
        return fx.write(path, s)

    @staticmethod
    def beeps(path):
        t = np.arange(int(fx.RATE * 0.2)) / fx.RATE
        beep = np.concatenate([8000 * np.sin(2 * np.pi * 1000 * t), np.zeros(int(fx.RATE * 0.3))])
        return fx.write(path, np.tile(beep, 10))


class ConversionPeersTest(unittest.TestCase):
    def test_wov_decodes_with_opusdec(self):
        """opusdec at the recording's rate gives its samples back: for rates Opus codes as they
        are, exactly as many, lined up with the input (look-ahead and end padding cut off by the
        header's pre-skip and the last granule position); for others, as long within Opus's
        padding. opusinfo finds the stream sound."""
        with tempfile.TemporaryDirectory() as d:
            for rate, channels, exact in ((16000, 1, True), (11025, 1, False), (8000, 1, True),
                                          (48000, 2, True)):
                with self.subTest(rate=rate, channels=channels):
                    wav = os.path.join(d, f"a{rate}.wav")
                    fx.run("sox", fx.speech(os.path.join(d, "s.wav")), "-r", str(rate),
                           "-c", str(channels), wav)
                    wov = os.path.join(d, "a.wov")
                    self.assertEqual(tool("wov", wav, wov).strip(), "1")
                    out = os.path.join(d, "dec.wav")
                    fx.run("opusdec", "--rate", str(rate), wov, out)
                    _, _, s_in = fx.read(wav)
                    s_in = s_in.reshape(-1, channels).mean(axis=1)
                    r_out, ch, s_out = fx.read(out)
                    self.assertEqual(ch, 1)
                    self.assertEqual(r_out, rate)
                    if exact:
                        self.assertEqual(len(s_out), len(s_in))
                        # The decoded speech sits where the input had it, within the tenth of a
                        # millisecond by which Opus's speech coder itself shifts it.
                        window = rate // 100
                        x = s_in.astype(np.float64)
                        y = s_out.astype(np.float64)
                        lags = range(-window, window + 1)
                        best = max(lags, key=lambda k: np.dot(x[window:-window],
                                                              y[window + k:len(y) - window + k]))
                        self.assertLessEqual(abs(best), rate // 10000 + 1)
                    else:
                        self.assertLess(abs(len(s_out) - len(s_in)), rate * 0.03)
                    info = fx.run("opusinfo", wov).stdout
                    self.assertIn("Channels: 1", info)
                    self.assertIn(f"Original sample rate: {rate} Hz", info)
                    self.assertNotIn("WARNING", info.upper())

    def test_mp3_decodes_with_lame_and_carries_crc(self):
        with tempfile.TemporaryDirectory() as d:
            for rate, stereo in ((16000, False), (8000, False), (44100, True)):
                with self.subTest(rate=rate, stereo=stereo):
                    wav = os.path.join(d, "a.wav")
                    fx.run("sox", fx.speech(os.path.join(d, "s.wav")), "-r", str(rate),
                           "-c", "2" if stereo else "1", wav)
                    mp3 = os.path.join(d, "a.mp3")
                    self.assertEqual(tool("mp3", wav, mp3).strip(), "100")
                    with open(mp3, "rb") as f:
                        data = f.read()
                    i = 0
                    while data[i:i + 3] == b"ID3":
                        i += 10 + ((data[i + 6] << 21) | (data[i + 7] << 14) |
                                   (data[i + 8] << 7) | data[i + 9])
                    self.assertEqual(data[i], 0xFF)
                    self.assertEqual(data[i + 1] & 0xE0, 0xE0)  # frame sync
                    self.assertEqual(data[i + 1] & 0x01, 0, "protection bit: CRC present")
                    self.assertEqual(data[i + 3] >> 6, 3, "channel mode: mono")
                    self.assertTrue(data[i + 3] & 0x08, "copyright")
                    self.assertTrue(data[i + 3] & 0x04, "original")
                    out = os.path.join(d, "dec.wav")
                    fx.run("lame", "--quiet", "--decode", mp3, out)
                    _, ch, s_out = fx.read(out)
                    _, _, s_in = fx.read(wav)
                    self.assertEqual(ch, 1)
                    frames_in = len(s_in) // (2 if stereo else 1)
                    self.assertLess(abs(len(s_out) - frames_in), 2 * 1152 + rate * 0.05)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
