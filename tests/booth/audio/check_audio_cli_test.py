"""lumora-pkg check-audio against the audio library's own calls (through audio_tool) on
generated recordings, ".wov" files and answer packages, and on bad input.
Usage: check_audio_cli_test.py LUMORA_PKG AUDIO_TOOL"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import audio_fixtures as fx

PKG = TOOL = None


def pkg(*args):
    return subprocess.run([PKG, "check-audio", *args], capture_output=True, text=True)


def library_verdict(path):
    """What the booth library itself says of a WAV file."""
    code = subprocess.run([TOOL, "classify", path], check=True, capture_output=True,
                          text=True).stdout.split()[1]
    weak = subprocess.run([TOOL, "voice", path], check=True, capture_output=True,
                          text=True).stdout.split()[1]
    rate, _, s = fx.read(path)
    buf = rate // 4
    levels = [int(np.abs(s[i:i + buf].astype(np.int64)).max()) * 100 // 32767
              for i in range(0, len(s), buf)]
    return [str(rate), f"{len(s) / rate:.2f}", str(max(levels, default=0)), code, weak]


class CheckAudioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        p = lambda name: os.path.join(d, name)
        speech = fx.speech(p("speech.wav"))
        _, _, s = fx.read(speech)
        cls.files = {
            "speech": speech,
            "silence": fx.synth(p("silence.wav"), 3, "sine", "0", "vol", "0"),
            "hiss": fx.synth(p("hiss.wav"), 3, "whitenoise", "vol", "0.05"),
            "tone": fx.synth(p("tone.wav"), 3, "sine", "440", "vol", "0.5"),
            "clipped": fx.write(p("clipped.wav"), np.clip(s.astype(np.int64) * 20, -32768, 32767)),
            "22050 samples": fx.write(p("short.wav"), s[:22050]),
        }
        cls.key = p("key.txt")
        with open(cls.key, "w") as f:
            f.write("answer-key-text\n")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_same_values_as_the_library(self):
        r = pkg(*self.files.values())
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), len(self.files))
        for (name, path), line in zip(self.files.items(), lines):
            with self.subTest(name):
                fields = line.split("\t")
                self.assertEqual(fields[0], path)
                self.assertEqual(fields[1:], library_verdict(path))
        self.assertEqual(lines[0].split("\t")[4:], ["0X7000", "No"])
        self.assertEqual(lines[1].split("\t")[3:], ["0", "0X7001", "Yes"])
        self.assertEqual(lines[4].split("\t")[3], "100")
        self.assertEqual(lines[5].split("\t")[5], "Yes")

    def test_threshold_and_json(self):
        speech = self.files["speech"]
        power = float(subprocess.run([TOOL, "voice", speech], check=True, capture_output=True,
                                     text=True).stdout.split()[0])
        for args, expected in ((["--threshold", str(power * 1.01)], "Yes"),
                               (["--threshold", str(power * 0.99)], "No"),
                               (["--mode", "GaoKao"], "No")):
            with self.subTest(args=args):
                out = json.loads(pkg(speech, "--json", *args).stdout)
                self.assertEqual(out["too_weak"], expected)
                self.assertEqual(out["name"], speech)
                self.assertEqual(out["sample_rate"], 16000)
                self.assertEqual(out["code"], "0X7000")

    def test_wov_and_packages(self):
        wov = self.path("speech.wov")
        subprocess.run([TOOL, "wov", self.files["speech"], wov], check=True, capture_output=True)
        members = [self.files["speech"], wov, self.files["silence"]]
        for password in (True, False):
            with self.subTest(password=password):
                package = self.path(f"answer-{password}.zip")
                if os.path.exists(package):
                    os.remove(package)
                subprocess.run([PKG, "make-answer", package, *members, "--key-file", self.key,
                                *(["--password"] if password else [])],
                               check=True, capture_output=True)
                r = pkg(package)
                self.assertEqual(r.returncode, 0, r.stderr)
                rows = [line.split("\t") for line in r.stdout.splitlines()]
                self.assertEqual([row[0] for row in rows],
                                 ["speech.wav", "speech.wov", "silence.wav"])
                self.assertEqual(rows[0][1:], library_verdict(self.files["speech"]))
                self.assertEqual(rows[2][1:], library_verdict(self.files["silence"]))
                # The decoded .wov: same rate, same length within Opus's padding, still speech.
                self.assertEqual(rows[1][1], "16000")
                self.assertAlmostEqual(float(rows[1][2]), float(rows[0][2]), delta=0.03)
                self.assertEqual(rows[1][4:], ["0X7000", "No"])

    def test_waveform_picture(self):
        png = self.path("wave.png")
        r = pkg(self.files["speech"], "--waveform", png, "133", "51")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (133, 51))

    def test_bad_input_is_named_and_fails(self):
        d = self.tmp.name
        with open(self.path("text.wav"), "w") as f:
            f.write("not a recording\n")
        with open(self.files["speech"], "rb") as f:
            wav = f.read()
        with open(self.path("cut.wav"), "wb") as f:
            f.write(wav[:30])
        with open(self.path("damaged.zip"), "wb") as f:
            f.write(b"PK\x03\x04" + os.urandom(300))
        with open(self.path("bad.wov"), "wb") as f:
            f.write(b"OggS" + os.urandom(200))
        # A package with a password whose tail tag is gone: its entries cannot be read.
        locked = self.path("locked.zip")
        subprocess.run([PKG, "make-answer", locked, self.files["speech"], "--key-file", self.key,
                        "--password"], check=True, capture_output=True)
        with open(locked, "rb+") as f:
            f.truncate(os.path.getsize(locked) - 16)
        for name in ("missing.wav", "text.wav", "cut.wav", "damaged.zip", "bad.wov",
                     "locked.zip"):
            with self.subTest(name):
                path = os.path.join(d, name)
                r = pkg(self.files["silence"], path)
                self.assertEqual(r.returncode, 1)
                self.assertIn(path, r.stderr)
                self.assertEqual(len(r.stdout.splitlines()), 1)  # the good file is still judged

    def test_usage_errors(self):
        for args in ([], ["--threshold", "x", "a.wav"], ["--bogus", "a.wav"],
                     ["--mode", "Other", "a.wav"], ["a.wav", "--waveform", "w.png", "0", "5"],
                     ["a.wav", "--threshold", "1", "--mode", "GaoKao"]):
            with self.subTest(args=args):
                self.assertEqual(pkg(*args).returncode, 2)


if __name__ == "__main__":
    PKG, TOOL = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
