#!/usr/bin/env python3
"""Checks the package formats against tools nobody here wrote.

- The openssl command decrypts the ciphertext part of a test package (AES-128-CBC, zero IV)
  and verifies its signature (RSA-SHA256) with the signer's certificate.
- Python's hashlib recomputes the trailer digest and the answer signature digest.
- Python's zipfile opens an answer package with the password derived from its tail tag.
- With the build's demo authority, lumora-pkg verifies and decrypts its own packages, with
  the machine's clock set outside the certificates' validity by faketime, with a signer
  certificate that openssl made valid only in the past, and with a PKCS #12 file that
  `openssl pkcs12 -export -legacy` protected with RC2-40; every refusal names its cause.
"""
import argparse
import datetime
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

failures = []


def check(condition, label):
    if not condition:
        failures.append(label)
        print("FAIL:", label)


def run(*args, expect=0, stdin=None, env=None):
    proc = subprocess.run(args, capture_output=True, input=stdin, env=env)
    if proc.returncode != expect:
        check(False, f"{' '.join(args[0:2])} exited {proc.returncode}, wanted {expect}: "
                     f"{proc.stderr.decode(errors='replace').strip()}")
    return proc


def split_package(data):
    """Returns (ciphertext, signature, trailer fields, certificate text or None)."""
    end = len(data)
    cert = None
    text = data[-100:].split(b"\0", 1)[0]
    if b"CERTIFICATE=" in text:
        length = int(text[12:])
        cert = data[-100 - length:-100]
        end -= 100 + length
    trailer = data[end - 80:end]
    magic, n, n2, s = trailer[:8], *struct.unpack("<III", trailer[8:20])
    check(magic == b"NQMENCSG", "trailer magic")
    check(n == n2, "N stored twice")
    check(hashlib.md5(trailer[:64]).digest() == trailer[64:], "trailer digest is MD5 of 0-63")
    test_id = trailer[20:56].decode("ascii")
    date = struct.unpack("<d", trailer[56:64])[0]
    check(n + s + 80 == end, "N + S + 80 fills the package before its tail")
    return data[:n], data[n:n + s], test_id, date, cert


def test_package_peers(pkg, authority, work):
    key_file = os.path.join(work, "exam.key")
    phrases = os.path.join(work, "phrases")
    with open(phrases, "w") as f:
        f.write("first\nsecond\nthird\n")
    run(pkg, "create-key", key_file, "--pass-file", phrases)
    key = open(key_file).read()
    check(re.fullmatch(r"[0-9A-F]{64}", key) is not None, "key file holds 64 hex characters")
    check(key[32:] == hashlib.md5(bytes.fromhex(key[:32])).hexdigest().upper(),
          "check text is the hex digest of the key bytes")

    archive = os.path.join(work, "test.zip")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Information.xml", "<items/>" * 500)
        z.writestr("sound/1.mp3", os.urandom(20000))
    plain = buf.getvalue()
    with open(archive, "wb") as f:
        f.write(plain)

    password = os.path.join(authority, "password.txt")
    run(pkg, "encrypt", "--with-cert", archive, key_file, os.path.join(authority, "signer.p12"),
        "--password-file", password, "--date", "2026-12-20")
    data = open(archive, "rb").read()
    ciphertext, signature, test_id, date, cert = split_package(data)
    check(re.fullmatch(r"[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}", test_id) is not None,
          "test id is an upper-case GUID")
    days = (datetime.date(2026, 12, 20) - datetime.date(1899, 12, 30)).days
    check(date == float(days), "opening date as a day count")
    check(cert == open(os.path.join(authority, "signer.pem"), "rb").read(),
          "embedded certificate is the signer's")

    ct_file = os.path.join(work, "ct.bin")
    pt_file = os.path.join(work, "pt.bin")
    open(ct_file, "wb").write(ciphertext)
    run("openssl", "enc", "-d", "-aes-128-cbc", "-K", key[:32], "-iv", "0" * 32,
        "-in", ct_file, "-out", pt_file)
    check(open(pt_file, "rb").read() == plain + key[32:].encode(),
          "openssl decrypts to the archive followed by the check text")

    sig_file = os.path.join(work, "sig.bin")
    pub_file = os.path.join(work, "pub.pem")
    cert_file = os.path.join(work, "embedded.pem")
    open(sig_file, "wb").write(signature)
    open(cert_file, "wb").write(cert)
    pub = run("openssl", "x509", "-in", cert_file, "-pubkey", "-noout").stdout
    open(pub_file, "wb").write(pub)
    out = run("openssl", "dgst", "-sha256", "-verify", pub_file, "-signature", sig_file, pt_file)
    check(b"Verified OK" in out.stdout, "openssl verifies the signature")
    run("openssl", "verify", "-CAfile", os.path.join(authority, "ca1.pem"), cert_file)

    tampered = os.path.join(work, "tampered.bin")
    open(tampered, "wb").write(bytes([plain[0] ^ 1]) + plain[1:] + key[32:].encode())
    run("openssl", "dgst", "-sha256", "-verify", pub_file, "-signature", sig_file, tampered,
        expect=1)
    return key_file, test_id


def demo_authority_flow(pkg, demo, work, key_file):
    archive = os.path.join(work, "demo.zip")
    content = os.urandom(50000)
    open(archive, "wb").write(content)
    run(pkg, "encrypt", archive, key_file, os.path.join(demo, "ca1.p12"),
        "--password-file", os.path.join(demo, "password.txt"))
    test_id = run(pkg, "verify", archive, key_file).stdout.decode().strip()
    check(len(test_id) == 36, "verify prints the test id")
    run(pkg, "check-id", archive, test_id)
    run(pkg, "check-id", archive, test_id.lower(), expect=1)
    run(pkg, "decrypt", archive, key_file)
    key = open(key_file).read()
    check(open(archive + ".dec", "rb").read() == content + key[32:].encode(),
          "decrypt writes the archive and the check text")
    other_key = os.path.join(work, "other.key")
    open(other_key, "w").write("0" * 64)
    run(pkg, "decrypt", archive, other_key, "--output", os.path.join(work, "wrong.dec"), expect=1)
    check(not os.path.exists(os.path.join(work, "wrong.dec")), "no output with a wrong key")
    version = run(pkg, "--version").stdout.decode()
    check("DEMO authority" in version, "--version names the demo authority")


def demo_authority_causes_and_clocks(pkg, demo, stranger, work, key_file):
    """Checks issuer and signature only, never dates; names the cause of every refusal."""
    password = os.path.join(demo, "password.txt")
    pass_arg = "file:" + password
    # openssl reads -passin and -passout naming one file as two lines of it: give it two.
    password_out = os.path.join(work, "password-out.txt")
    shutil.copy(password, password_out)
    key = open(key_file).read()

    def make(name, p12, *extra, password_file=password):
        archive = os.path.join(work, name)
        open(archive, "wb").write(os.urandom(7000))
        run(pkg, "encrypt", *extra, archive, key_file, p12, "--password-file", password_file)
        return archive

    signed = make("dated.zip", os.path.join(demo, "signer.p12"), "--with-cert")
    # The demo certificates are valid for ten years from the build; the clock is moved out.
    for when in ["2020-01-01 12:00:00", "2090-06-01 12:00:00"]:
        # faketime preloads its library ahead of the sanitizer runtime of an ASan build.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                   ":verify_asan_link_order=0")
        out = run("faketime", when, pkg, "verify", signed, key_file, env=env)
        check(len(out.stdout.decode().strip()) == 36, f"verify with the clock at {when}")

    # A signer certificate that expired long ago, issued by CA 1 (openssl run in the past).
    old = os.path.join(work, "old")
    os.makedirs(old)
    for args in (
        ["openssl", "req", "-new", "-key", os.path.join(demo, "signer.key"), "-passin", pass_arg,
         "-subj", "/O=Lumora Demo/CN=Expired Signer", "-out", os.path.join(old, "req.csr")],
        ["faketime", "2015-01-01 00:00:00", "openssl", "x509", "-req", "-in",
         os.path.join(old, "req.csr"), "-CA", os.path.join(demo, "ca1.pem"), "-CAkey",
         os.path.join(demo, "ca1.key"), "-passin", pass_arg, "-set_serial", "7", "-days", "30",
         "-sha256", "-out", os.path.join(old, "expired.pem")],
        # The old way: certificates under RC2-40, as older Windows exports are.
        ["openssl", "pkcs12", "-export", "-legacy", "-inkey", os.path.join(demo, "signer.key"),
         "-passin", pass_arg, "-in", os.path.join(old, "expired.pem"),
         "-passout", "file:" + password_out,
         "-out", os.path.join(old, "legacy.p12")]):
        run(*args)
    info = run("openssl", "pkcs12", "-info", "-legacy", "-noout", "-in",
               os.path.join(old, "legacy.p12"), "-passin", pass_arg)
    check(b"pbeWithSHA1And40BitRC2-CBC" in info.stdout + info.stderr,
          "the PKCS #12 file is protected with RC2-40")
    # OpenSSL 3.0 loses 32 bytes in UI_UTIL_wrap_read_pem_callback while it reads the key
    # taken from such a file; for this one call the ASan build's leak check is told so (the
    # fast unwinder sees no further than libcrypto).
    suppressions = os.path.join(work, "lsan.supp")
    open(suppressions, "w").write("leak:libcrypto.so\n")
    saved = os.environ.get("LSAN_OPTIONS")
    os.environ["LSAN_OPTIONS"] = (saved or "") + ":suppressions=" + suppressions
    expired = make("expired.zip", os.path.join(old, "legacy.p12"), "--with-cert")
    if saved is None:
        del os.environ["LSAN_OPTIONS"]
    else:
        os.environ["LSAN_OPTIONS"] = saved
    run(pkg, "verify", expired, key_file)
    run(pkg, "decrypt", expired, key_file, "--output", os.path.join(work, "expired.dec"))

    # The 32-character key form reads as well as the full key.
    short_key = os.path.join(work, "short.key")
    open(short_key, "w").write(key[:32] + "\n")
    run(pkg, "verify", signed, short_key)
    run(pkg, "decrypt", signed, short_key, "--output", os.path.join(work, "short.dec"))

    wrong_key = os.path.join(work, "wrong.key")
    open(wrong_key, "w").write("0123456789ABCDEF" * 4)
    stranger_pkg = make("stranger.zip", os.path.join(stranger, "signer.p12"), "--with-cert",
                        password_file=os.path.join(stranger, "password.txt"))
    data = open(signed, "rb").read()
    damaged_trailer = os.path.join(work, "damaged-trailer.zip")
    cert_tail = int(data[-100:].split(b"\0", 1)[0][12:]) + 100
    at = len(data) - cert_tail - 10
    open(damaged_trailer, "wb").write(data[:at] + bytes([data[at] ^ 1]) + data[at + 1:])
    damaged_content = os.path.join(work, "damaged-content.zip")
    open(damaged_content, "wb").write(data[:100] + bytes([data[100] ^ 1]) + data[101:])
    for label, package, key_path, code, cause in [
            ("wrong key", signed, wrong_key, -100, "wrong key"),
            ("unknown issuer", stranger_pkg, key_file, -100, "unknown issuer"),
            ("bad signature", damaged_content, key_file, -100, "bad signature"),
            ("damaged trailer", damaged_trailer, key_file, -3, "damaged trailer")]:
        for command in (["verify"], ["decrypt", "--output", os.path.join(work, "x.dec")]):
            out = run(pkg, command[0], package, key_path, *command[1:], expect=1)
            text = out.stderr.decode()
            check(f" {code} (" in text and cause in text,
                  f"{command[0]} names the cause ({label}): {text.strip()}")

    # Refused encryptions name their cause too; the archive is left as it was.
    wrong_password = os.path.join(work, "wrong-password.txt")
    open(wrong_password, "w").write("not the password\n")
    plain = os.path.join(work, "plain.zip")
    open(plain, "wb").write(b"PK unchanged")
    for label, archive, password_file, cause in [
            ("wrong PKCS #12 password", plain, wrong_password, "wrong password"),
            ("missing archive", os.path.join(work, "absent.zip"), password,
             "archive missing")]:
        out = run(pkg, "encrypt", archive, key_file, os.path.join(demo, "ca1.p12"),
                  "--password-file", password_file, expect=1)
        text = out.stderr.decode()
        check(cause in text, f"encrypt names the cause ({label}): {text.strip()}")
    check(open(plain, "rb").read() == b"PK unchanged", "a refused encryption keeps the archive")


def command_line_peers(pkg, work):
    """Texts entering fixed formats are GBK; every subcommand has its help."""
    phrases = os.path.join(work, "chinese-phrases")
    salt = os.path.join(work, "salt")
    open(phrases, "w", encoding="utf-8").write("考试\n密钥\nxyz\n")
    open(salt, "w").write("SALT-0123456789a\n")
    key_file = os.path.join(work, "chinese.key")
    run(pkg, "create-key", key_file, "--pass-file", phrases, "--salt-file", salt)
    t = ("考试" + "密钥" + "xyz").encode("gbk") + b"SALT-0123456789a"
    d2 = hashlib.md5(hashlib.md5(t).digest()).digest()
    expected = (d2.hex() + hashlib.md5(d2).hexdigest()).upper()
    check(open(key_file).read() == expected, "create-key hashes the GBK bytes of the phrases")
    check(expected.startswith("44FAEEFC"), "published vector of the GBK form")

    body = os.path.join(work, "a.mp3")
    open(body, "wb").write(os.urandom(1000))
    package = os.path.join(work, "signer.zip")
    signer = "考生甲乙丙丁戊己庚辛"  # ten characters: 20 GBK bytes, 30 UTF-8 bytes
    run(pkg, "make-answer", package, body, "--signer", signer + "壬")
    sig = open(package, "rb").read()[-80:]
    check(sig[8:28] == signer.encode("gbk"), "signer name is GBK cut at a whole character")
    info = run(pkg, "answer-info", package).stdout.decode()
    check(f"signer: {signer}\n" in info, "answer-info shows the signer name")

    for command in ["create-key", "encrypt", "decrypt", "verify", "check-id", "zip-password",
                    "read-id-tail", "answer-info", "make-answer", "des-encrypt", "des-decrypt"]:
        out = run(pkg, command, "--help").stdout.decode()
        check(out.startswith(f"usage: lumora-pkg {command}") and "Exit codes" in out,
              f"{command} --help")


def answer_package_peers(pkg, work):
    check(run(pkg, "zip-password", "12345678").stdout.decode().strip() == "62840628Z",
          "zip-password")
    files = []
    for name, body in (("1.mp3", os.urandom(30000)), ("MoreInf.ini", b"[Info]\r\nKs_h=1\r\n")):
        path = os.path.join(work, name)
        open(path, "wb").write(body)
        files.append((path, name, body))
    key_text = os.path.join(work, "check.txt")
    open(key_text, "w").write("A151E97893AA3C09E66A1516AB0788B5")
    package = os.path.join(work, "20260001.zip")
    out = run(pkg, "make-answer", package, *[f[0] for f in files], "--password",
              "--key-file", key_text, "--signer", "20260001", "--test-id", "T" * 36)
    made_id = re.search(r"id: (\d{8})", out.stdout.decode())
    check(made_id is not None, "make-answer reports the package id")

    tail = run(pkg, "read-id-tail", package).stdout.decode()
    m = re.search(r"id: (\d{8})\npassword: (\d{8}[A-Z])", tail)
    check(m is not None, "read-id-tail prints id and password")
    if not m:
        return
    check(made_id is not None and m.group(1) == made_id.group(1), "tail tag holds the id")
    data = open(package, "rb").read()
    check(re.fullmatch(rb"\d{8}-\d+\.\d+ *", data[-16:]) is not None, "tail tag layout")
    with zipfile.ZipFile(package) as z:
        z.setpassword(m.group(2).encode())
        for _, name, body in files:
            check(z.read(name) == body, f"zipfile reads {name} with the derived password")
            check(z.getinfo(name).flag_bits & 1, f"{name} is encrypted")
    # The answer signature digest, recomputed with hashlib from the layout alone.
    sig = data[-96:-16]
    archive = data[:-96]
    check(hashlib.md5(archive + sig[:64] + b"A151E97893AA3C09E66A1516AB0788B5").digest()
          == sig[64:], "answer signature digest input")
    check(sig[8:28] == b"20260001" + b"\0" * 12, "signer name field")
    run(pkg, "answer-info", package, "--key-file", key_text)
    run(pkg, "answer-info", package, "--key-text", "wrong", expect=1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pkg", required=True)
    parser.add_argument("--authority", required=True)
    parser.add_argument("--demo-authority")
    parser.add_argument("--stranger", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        key_file, _ = test_package_peers(args.pkg, args.authority, work)
        if args.demo_authority:
            demo_authority_flow(args.pkg, args.demo_authority, work, key_file)
            demo_authority_causes_and_clocks(args.pkg, args.demo_authority, args.stranger, work,
                                             key_file)
        answer_package_peers(args.pkg, work)
        command_line_peers(args.pkg, work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all peer checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
