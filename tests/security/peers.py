#!/usr/bin/env python3
"""Checks the package formats against tools nobody here wrote.

- The openssl command decrypts the ciphertext part of a test package (AES-128-CBC, zero IV)
  and verifies its signature (RSA-SHA256) with the signer's certificate.
- Python's hashlib recomputes the trailer digest and the answer signature digest.
- Python's zipfile opens an answer package with the password derived from its tail tag.
- With the build's demo authority, lumora-pkg verifies and decrypts its own packages.
"""
import argparse
import datetime
import hashlib
import io
import os
import re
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


def run(*args, expect=0, stdin=None):
    proc = subprocess.run(args, capture_output=True, input=stdin)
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
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        key_file, _ = test_package_peers(args.pkg, args.authority, work)
        if args.demo_authority:
            demo_authority_flow(args.pkg, args.demo_authority, work, key_file)
        answer_package_peers(args.pkg, work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all peer checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
