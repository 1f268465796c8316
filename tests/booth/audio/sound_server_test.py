"""Recording, microphone level and headphone volume through a real PulseAudio daemon of our
own (scripts/test-sound-server.sh), with Python's wave, sox and pactl as peers.
Usage: sound_server_test.py AUDIO_TOOL SERVER_SCRIPT"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import audio_fixtures as fx

TOOL = SCRIPT = None


class SoundServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.server_dir = os.path.join(cls.dir.name, "pulse")
        out = fx.run("bash", SCRIPT, "start", cls.server_dir).stdout
        cls.env = dict(os.environ, PULSE_SERVER=out.strip().split("=", 1)[1])
        cls.speech = fx.speech(os.path.join(cls.dir.name, "speech.wav"))

    @classmethod
    def tearDownClass(cls):
        fx.run("bash", SCRIPT, "stop", cls.server_dir)
        cls.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def tool(self, *args, env=None):
        return subprocess.run([TOOL, *args], capture_output=True, text=True,
                              env=env or self.env, timeout=60).stdout

    def pactl(self, *args):
        return fx.run("pactl", *args, env=self.env).stdout

    def start_recording(self, path, seconds):
        proc = subprocess.Popen([TOOL, "record", path, str(seconds)], stdout=subprocess.PIPE,
                                text=True, env=self.env)
        self.assertEqual(proc.stdout.readline().strip(), "start 100")
        return proc

    def speak(self, path):
        return subprocess.Popen(["paplay", "--device=booth_voice", path], env=self.env)

    def test_recorded_speech_holds_the_speech(self):
        out = self.path("answer.wav")
        rec = self.start_recording(out, 7)
        time.sleep(0.5)
        self.speak(self.speech).wait()
        result = dict(line.split() for line in rec.communicate()[0].splitlines())
        self.assertEqual(result["stop"], "100")
        self.assertGreater(int(result["peak"]), 4)
        with wave.open(out) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (1, 2, 16000))
            self.assertEqual(w.getnframes() * 2 % 8000, 0)
            self.assertGreaterEqual(w.getnframes(), 6 * 16000)
        self.assertEqual(self.tool("classify", out).split()[1], "0X7000")
        self.assertEqual(self.tool("voice", out).split()[1], "No")

    def test_recorded_silence_is_no_signal(self):
        out = self.path("silence.wav")
        rec = self.start_recording(out, 3)
        self.assertIn("stop 100", rec.communicate()[0])
        self.assertEqual(self.tool("classify", out).split()[1], "0X7001")

    def test_killed_recording_is_a_valid_wav(self):
        out = self.path("killed.wav")
        rec = self.start_recording(out, 60)
        speaker = self.speak(self.speech)
        time.sleep(3)
        rec.send_signal(signal.SIGKILL)
        rec.wait()
        rec.stdout.close()
        speaker.wait()
        with wave.open(out) as w:
            seconds = w.getnframes() / w.getframerate()
        self.assertGreaterEqual(seconds, 2.0)
        sox = float(fx.run("soxi", "-D", out).stdout)
        self.assertGreaterEqual(sox, 2.0)

    def test_microphone_removed_while_recording(self):
        out = self.path("removed.wav")
        module = next(line.split()[0] for line in self.pactl("list", "short", "modules")
                      .splitlines() if "module-remap-source" in line)
        rec = self.start_recording(out, 3)
        time.sleep(1)
        self.pactl("unload-module", module)
        try:
            stop = re.search(r"stop (-?\d+)", rec.communicate(timeout=30)[0]).group(1)
            # The server moves the stream to another source (100) or ends it (-11).
            self.assertIn(stop, ("100", "-11"))
            with wave.open(out) as w:
                self.assertGreater(w.getnframes(), 0)
        finally:
            self.pactl("load-module", "module-remap-source", "source_name=booth_mic",
                       "master=booth_voice.monitor")
            self.pactl("set-default-source", "booth_mic")

    def test_mic_level_and_headphone_slider(self):
        self.assertEqual(self.tool("mic", "50").strip(), "1")
        self.assertRegex(self.pactl("get-source-volume", "booth_mic"), r"/\s+50%")
        for position, percent in ((0, "100%"), (255, "0%"), (51, "80%")):
            with self.subTest(position=position):
                self.assertEqual(self.tool("slider", str(position)).strip(), "1")
                self.assertRegex(self.pactl("get-sink-volume", "booth_out"), r"/\s+" + percent)
                self.assertEqual(self.tool("read-slider").strip(), str(position))

    def test_no_sound_server(self):
        env = dict(self.env, PULSE_SERVER="unix:" + self.path("no-such-socket"))
        self.assertIn("start -100", self.tool("record", self.path("none.wav"), "1", env=env))
        self.assertEqual(self.tool("mic", "50", env=env).strip(), "0")
        self.assertEqual(self.tool("slider", "0", env=env).strip(), "0")
        self.assertEqual(self.tool("read-slider", env=env).strip(), "-1")

    def test_unsupported_rate(self):
        self.assertIn("start -100", self.tool("record", self.path("zero.wav"), "1", "0"))


if __name__ == "__main__":
    TOOL, SCRIPT = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
