#!/usr/bin/env python3
"""Holds the archive layer against zip tools nobody here wrote: Python's zipfile and
Info-ZIP's zip and unzip, in both directions, with and without passwords."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

TOOL = None  # path of archive_tool, from the command line

CONTENTS = {
    "MoreInf.ini": b"[UserInf]\r\nUserID=0101\r\n",
    "empty.txt": b"",
    "\u8bbf\u95ee\u670d\u52a1\u5668\u65e5\u5fd7-http.txt": b"GET /Check?user=0101\r\n" * 5000,
    "0101.zip": random.Random(1).randbytes(400_000),
    "answer.wav": b"RIFF" + bytes(range(256)) * 4000,
    "\U0001F600 note.txt": b"a name GBK cannot hold",
}


def run(*args, check=True):
    result = subprocess.run([TOOL, *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"archive_tool {args} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def stored_name(info):
    """zipfile decodes names without the UTF-8 flag as cp437; ours are GBK then."""
    if info.flag_bits & 0x800:
        return info.filename
    return info.filename.encode("cp437").decode("gbk")


class Peers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lumora-zip-peers-")
        self.src = os.path.join(self.dir, "src")
        os.makedirs(self.src)
        for name, data in CONTENTS.items():
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def pack(self, zip_name, password=""):
        path = os.path.join(self.dir, zip_name)
        args = ["pack", path] + (["-P", password] if password else [])
        out = run(*args, *[os.path.join(self.src, n) for n in CONTENTS]).stdout
        self.assertIn(f"ADDED {len(CONTENTS)}", out)
        return path

    def test_our_archives_are_read_by_zipfile_and_unzip(self):
        for password in ["", "12345678Q"]:
            for tail in [b"", b"0123456789ABCDEF0123456789ABCDEF"]:
                with self.subTest(password=password, tail=len(tail)):
                    path = self.pack(f"ours-{len(password)}-{len(tail)}.zip", password)
                    with open(path, "ab") as f:
                        f.write(tail)
                    pwd = password.encode() or None
                    with zipfile.ZipFile(path) as z:
                        infos = z.infolist()
                        self.assertEqual([stored_name(i) for i in infos], list(CONTENTS))
                        for info in infos:
                            self.assertEqual(bool(info.flag_bits & 1), bool(password))
                            self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                            self.assertEqual(z.read(info, pwd=pwd), CONTENTS[stored_name(info)])
                        z.setpassword(pwd)
                        self.assertIsNone(z.testzip())
                    # The Chinese name is GBK without the UTF-8 flag, as Windows tools write it.
                    self.assertFalse(infos[2].flag_bits & 0x800)
                    self.assertTrue(infos[5].flag_bits & 0x800)
                    unzip_args = ["-P", password] if password else []
                    t = subprocess.run(["unzip", "-t", *unzip_args, path], capture_output=True)
                    # unzip warns (code 1) about the bytes after the archive but tests every entry.
                    self.assertIn(t.returncode, (0, 1) if tail else (0,), t.stdout)
                    self.assertIn(b"No errors detected", t.stdout)
                    out = os.path.join(self.dir, f"unzip-{len(password)}-{len(tail)}")
                    subprocess.run(["unzip", "-q", *unzip_args, "-d", out, path], capture_output=True)
                    for name in ["MoreInf.ini", "empty.txt", "0101.zip", "answer.wav"]:
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), CONTENTS[name], name)

    def test_archives_from_zipfile_are_read(self):
        path = os.path.join(self.dir, "python.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("Information.xml", b"<DATAPACKET/>" * 300, zipfile.ZIP_DEFLATED)
            z.writestr("sound/", b"")
            z.writestr("sound/\u7b2c\u4e00\u9898.mp3", random.Random(2).randbytes(70000),
                       zipfile.ZIP_STORED)
            z.writestr("sound/b.mp3", b"ID3" * 9000, zipfile.ZIP_DEFLATED)
        with open(path, "ab") as f:
            f.write(b"F" * 32)  # a decrypted test archive carries its 32 check characters
        listing = run("list", path).stdout.splitlines()
        self.assertEqual([line.split("\t")[0] for line in listing],
                         ["Information.xml", "sound/", "sound/\u7b2c\u4e00\u9898.mp3", "sound/b.mp3"])
        run("test", path)
        out = os.path.join(self.dir, "out")
        self.assertIn("EXTRACTED 4", run("extract", path, out).stdout)
        with zipfile.ZipFile(path) as z:
            for name in ["Information.xml", "sound/\u7b2c\u4e00\u9898.mp3", "sound/b.mp3"]:
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), z.read(name), name)
        sel = os.path.join(self.dir, "sel")
        self.assertIn("EXTRACTED 1", run("extract", path, sel, "-i", "INFORMATION.XML").stdout)
        self.assertEqual(os.listdir(sel), ["Information.xml"])

    def test_info_zip_password_archives_are_read(self):
        path = os.path.join(self.dir, "infozip.zip")
        names = ["MoreInf.ini", "0101.zip", "answer.wav"]
        # The format's password check is one byte: a wrong password passes it for 1 entry in
        # 256 (zip draws each encryption header at random) and then reads as damaged data or a
        # bad CRC. An archive that lets the test's wrong password through that way is made anew
        # (at most three times: a reader that never tells a wrong password still fails below).
        for _ in range(4):
            if os.path.exists(path):
                os.remove(path)
            subprocess.run(["zip", "-q", "-j", "-P", "87654321H", path,
                            *[os.path.join(self.src, n) for n in names]], check=True)
            tested = run("test", path, "-P", "87654321G", check=False).stdout
            if tested.count("[wrong password]") == len(names):
                break
        with open(path, "ab") as f:
            f.write(random.Random(3).randbytes(80) + b"87654321-8.1    ")
        with zipfile.ZipFile(path) as z:
            # Info-ZIP streams encrypted entries: the check byte comes from the file time.
            self.assertTrue(all(i.flag_bits & 0x9 == 0x9 for i in z.infolist()))
        run("test", path, "-P", "87654321H")
        for args, code in [(["-P", "87654321G"], "[wrong password]"), ([], "[password required]")]:
            with self.subTest(args=args):
                result = run("test", path, *args, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.count(code), len(names), result.stdout)
        out = os.path.join(self.dir, "out")
        run("extract", path, out, "-P", "87654321H")
        for name in names:
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), CONTENTS[name], name)

    def test_a_damaged_byte_fails_here_and_in_unzip(self):
        for password in ["", "12345678Q"]:
            with self.subTest(password=password):
                path = self.pack(f"damaged-{len(password)}.zip", password)
                with zipfile.ZipFile(path) as z:
                    info = z.getinfo("0101.zip")
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                data[info.header_offset + 30 + len("0101.zip") + 200_000] ^= 0x01
                with open(path, "wb") as f:
                    f.write(data)
                unzip_args = ["-P", password] if password else []
                self.assertNotEqual(subprocess.run(["unzip", "-t", *unzip_args, path],
                                                   capture_output=True).returncode, 0)
                result = run("test", path, *unzip_args, check=False)
                self.assertEqual(result.returncode, 1)
                failures = [l for l in result.stdout.splitlines() if l.startswith("FAIL")]
                self.assertEqual(len(failures), 1, result.stdout)
                self.assertTrue(failures[0].startswith("FAIL 0101.zip ["), failures[0])

    def test_zip64_archives_of_info_zip_and_zipfile_are_read(self):
        lines = "".join(f"{i}\n" for i in range(1, 3001)).encode()
        text = os.path.join(self.dir, "lines.txt")
        with open(text, "wb") as f:
            f.write(lines)
        # Info-ZIP streaming standard input writes a Zip64 end record and locator.
        streamed = os.path.join(self.dir, "streamed.zip")
        subprocess.run(f"seq 1 3000 | zip -q -P secret {streamed} -", shell=True, check=True)
        # -fz puts every size and offset into Zip64 extra fields behind 0xffffffff.
        forced = os.path.join(self.dir, "forced.zip")
        subprocess.run(["zip", "-q", "-j", "-fz", forced, text], check=True)
        # zipfile: Zip64 extra fields on request, and a Zip64 end for more than 65,535 entries.
        py64 = os.path.join(self.dir, "py64.zip")
        with zipfile.ZipFile(py64, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("lines.txt", "w", force_zip64=True) as f:
                f.write(lines)
        crowded = os.path.join(self.dir, "crowded.zip")
        with zipfile.ZipFile(crowded, "w") as z:
            for i in range(70_000):
                z.writestr(f"{i}.txt", str(i))
        cases = [(streamed, "-", "secret", 1), (forced, "lines.txt", "", 1),
                 (py64, "lines.txt", "", 1), (crowded, "69999.txt", "", 70_000)]
        answer_tail = random.Random(4).randbytes(80) + b"12345678-8.1    "
        for path, name, password, count in cases:
            # Listing 70,000 entries twice says nothing new.
            for tail in [b""] + ([answer_tail] if count == 1 else []):
                with self.subTest(archive=os.path.basename(path), tail=len(tail)):
                    copy = path + ".copy.zip"
                    with open(path, "rb") as f, open(copy, "wb") as g:
                        g.write(f.read() + tail)
                    pw = ["-P", password] if password else []
                    listing = run("list", copy).stdout.splitlines()
                    self.assertEqual(len(listing), count)
                    run("test", copy, *pw)
                    out = os.path.join(self.dir, "out-" + os.path.basename(path) + str(len(tail)))
                    self.assertIn("EXTRACTED 1", run("extract", copy, out, *pw, name).stdout)
                    expected = lines if count == 1 else b"69999"
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), expected)

    def test_many_entries_get_a_zip64_end(self):
        # 65,536 entries do not fit the end record's 16-bit count.
        folder = os.path.join(self.dir, "many")
        os.makedirs(folder)
        paths = []
        for i in range(65_536):
            paths.append(os.path.join(folder, f"{i}.txt"))
            with open(paths[-1], "w") as f:
                f.write(str(i))
        listfile = os.path.join(self.dir, "list.txt")
        with open(listfile, "w") as f:
            f.write("\n".join(paths) + "\n")
        path = os.path.join(self.dir, "many.zip")
        self.assertIn("ADDED 65536", run("pack", path, "-@", listfile).stdout)
        with open(path, "rb") as f:
            data = f.read()
        end = len(data) - 22
        locator = end - 20
        self.assertEqual(data[locator:locator + 4], b"PK\x06\x07")
        record = struct.unpack("<Q", data[locator + 8:locator + 16])[0]
        self.assertEqual(data[record:record + 4], b"PK\x06\x06")
        self.assertEqual(struct.unpack("<QQ", data[record + 24:record + 40]), (65_536, 65_536))
        with zipfile.ZipFile(path) as z:
            self.assertEqual(len(z.infolist()), 65_536)
            self.assertEqual(z.read("65535.txt"), b"65535")
            self.assertIsNone(z.testzip())
        t = subprocess.run(["unzip", "-tq", path], capture_output=True)
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
        self.assertEqual(len(run("list", path).stdout.splitlines()), 65_536)
        run("test", path)

    @unittest.skipUnless(os.environ.get("LUMORA_LARGE_ARCHIVES"),
                         "writes and reads 4.4 GB of data; set LUMORA_LARGE_ARCHIVES=1")
    def test_an_entry_over_4_gib_gets_zip64_fields(self):
        big = os.path.join(self.dir, "big.bin")
        with open(big, "wb") as f:
            f.truncate(4_400_000_000)
            f.seek(0, 2)
            f.write(b"end")
        path = os.path.join(self.dir, "big.zip")
        self.assertIn("ADDED 2", run("pack", path, os.path.join(self.src, "MoreInf.ini"), big).stdout)
        t = subprocess.run(["unzip", "-tq", path], capture_output=True)
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
        with zipfile.ZipFile(path) as z:
            self.assertEqual(z.getinfo("big.bin").file_size, 4_400_000_003)
        self.assertIn("big.bin\t4400000003", run("list", path).stdout)
        run("test", path)

    def test_names_leaving_the_target_are_refused(self):
        path = os.path.join(self.dir, "evil.zip")
        hostile = ["../evil1.txt", "..\\evil2.txt", "/tmp/lumora-evil3.txt", "C:\\evil4.txt",
                   "ok/../../evil5.txt"]
        with zipfile.ZipFile(path, "w") as z:
            for name in hostile:
                info = zipfile.ZipInfo("x")
                info.filename = name  # set after construction: ZipInfo would clean it
                z.writestr(info, b"evil")
            z.writestr("ok/fine.txt", b"fine")
        target = os.path.join(self.dir, "a", "target")
        result = run("extract", path, target, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("EXTRACTED 1", result.stdout)
        self.assertEqual(result.stdout.count("[unsafe entry name]"), len(hostile), result.stdout)
        written = sorted(os.path.relpath(os.path.join(r, f), self.dir)
                         for r, _, fs in os.walk(self.dir) for f in fs if not r.startswith(self.src))
        self.assertEqual(written, ["a/target/ok/fine.txt", "evil.zip"])
        self.assertFalse(os.path.exists("/tmp/lumora-evil3.txt"))

    def test_gbk_names_carry_their_unicode_path_for_the_usual_tools(self):
        path = self.pack("names.zip")
        gbk_names = [n for n in CONTENTS if not n.isascii() and n != "\U0001F600 note.txt"]
        # The name fields keep their GBK bytes; local and central headers both carry 0x7075
        # with the name's CRC-32 and its UTF-8 form.
        with open(path, "rb") as f:
            data = f.read()
        for name in gbk_names:
            gbk, utf8 = name.encode("gbk"), name.encode("utf-8")
            field = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(gbk)) + utf8
            self.assertEqual(data.count(field), 2, name)
        with zipfile.ZipFile(path, metadata_encoding="gbk") as z:
            names = [i.filename for i in z.infolist()]
            self.assertEqual(names[:5], list(CONTENTS)[:5])
            for info in z.infolist():
                self.assertEqual(z.read(info), CONTENTS[info.filename])
        # What unzip, 7-Zip and libarchive show, without being told any code page.
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for tool in (["unzip", "-l", path], ["7z", "l", path], ["bsdtar", "tf", path]):
            with self.subTest(tool=tool[0]):
                shown = subprocess.run(tool, capture_output=True, env=env, check=True).stdout
                for name in gbk_names:
                    self.assertIn(name.encode("utf-8"), shown, shown.decode("utf-8", "replace"))

    def test_a_unicode_path_is_taken_only_while_it_matches_the_name(self):
        # A tool that renames an entry without updating its 0x7075 field leaves a stale one,
        # which readers must ignore: the CRC-32 says so.
        for crc_matches, expected in [(True, "\u7b2c\u4e00\u9898.mp3"), (False, "\u7b2c\u4e8c.mp3")]:
            with self.subTest(crc_matches=crc_matches):
                stored = "\u7b2c\u4e8c.mp3".encode("gbk")
                unicode_name = expected.encode("utf-8") if crc_matches else "\u7b2c\u4e00.mp3".encode()
                crc = zlib.crc32(stored) if crc_matches else zlib.crc32(b"other")
                placeholder = b"A" * (len(stored) - 4) + b".mp3"
                info = zipfile.ZipInfo(placeholder.decode())
                info.extra = struct.pack("<HHBI", 0x7075, 5 + len(unicode_name), 1, crc) + unicode_name
                path = os.path.join(self.dir, f"stale-{crc_matches}.zip")
                with zipfile.ZipFile(path, "w") as z:
                    z.writestr(info, b"mp3")
                # The GBK bytes in both name fields, without the UTF-8 flag.
                with open(path, "rb") as f:
                    data = f.read()
                with open(path, "wb") as f:
                    f.write(data.replace(placeholder, stored))
                listing = run("list", path).stdout.splitlines()
                self.assertEqual([line.split("\t")[0] for line in listing], [expected])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
