#include "help.h"

#include <algorithm>
#include <iostream>
#include <string_view>

namespace lumora::pkg {
namespace {

struct CommandHelp {
  std::string_view command;
  std::string_view text;
};

constexpr std::string_view kExitCodes = "Exit codes: 0 done, 1 failed, 2 wrong usage.\n";

constexpr CommandHelp kHelp[] = {
    {"create-key", R"(usage: lumora-pkg create-key KEYFILE [--pass-file F] [--salt-file F]
Derives a test key from three pass phrases and writes it (64 hex characters) to KEYFILE,
readable by its owner only. The phrases enter the key as their GBK bytes.
  --pass-file F   read the three pass phrases from lines 1-3 of F (else they are prompted)
  --salt-file F   the fixed text mixed into the key, from the first line of F
)"},
    {"encrypt",
     R"(usage: lumora-pkg encrypt [--with-cert] ARCHIVE KEYFILE P12FILE [--password-file F]
                          [--date YYYY-MM-DD]
Replaces ARCHIVE by its test package, encrypted with the 64-character key in KEYFILE and
signed with the private key in P12FILE (PKCS #12, old RC2-40 exports included).
  --with-cert         append the signer's certificate (the extended form)
  --password-file F   the PKCS #12 password from the first line of F (else it is prompted)
  --date YYYY-MM-DD   the opening date stored in the trailer (default: today)
)"},
    {"decrypt", R"(usage: lumora-pkg decrypt PACKAGE KEYFILE [--output FILE]
Decrypts and verifies a test package; writes the test archive followed by its 32 check
characters to FILE (default PACKAGE.dec). KEYFILE holds the 64-character key or its first 32
characters. A refusal prints the code and its cause (wrong key, bad signature, unknown
issuer, damaged trailer, ...). Certificates are checked for issuer and signature only.
  --output FILE   where the plaintext goes
)"},
    {"verify", R"(usage: lumora-pkg verify PACKAGE KEYFILE
Decrypts and verifies a test package without writing anything and prints its test id.
KEYFILE holds the 64-character key or its first 32 characters. A refusal prints the code and
its cause.
)"},
    {"check-id", R"(usage: lumora-pkg check-id PACKAGE TESTID
Tells whether the trailer of a test package holds TESTID (compared case-sensitively).
)"},
    {"zip-password", R"(usage: lumora-pkg zip-password ID
Prints the 9-character zip password of an answer package id.
)"},
    {"read-id-tail", R"(usage: lumora-pkg read-id-tail PACKAGE
Prints the package id of an answer package, read from its tail tag, and its zip password.
)"},
    {"answer-info", R"(usage: lumora-pkg answer-info PACKAGE [--key-text T | --key-file F]
Prints the answer signature of an answer package: signing time, signer, test id, digest and
tail tag. With the key text, also whether the digest is valid (exit code 1 when it is not).
A test's 64-character key checks the console's zip of a sitting (signed with the whole key)
and a booth's answer package (signed with the key's check text, characters 33 to 64) alike.
  --key-text T   the key text the package was signed with, or the test's key
  --key-file F   the key text from the first line of F (a test's key file)
)"},
    {"make-answer", R"(usage: lumora-pkg make-answer PACKAGE FILE... [--password] [--key-file F]
                              [--signer NAME] [--test-id ID]
Makes a signed answer package of the files, for rehearsals and tests.
  --password      encrypt the entries and append the package tail tag
  --key-file F    the key text of the signature, from the first line of F
  --signer NAME   the signer name (stored as GBK, cut to 20 bytes at a whole character)
  --test-id ID    the test id (at most 36 bytes)
)"},
    {"check-audio",
     R"(usage: lumora-pkg check-audio FILE... [--threshold X | --mode GaoKao] [--json]
                               [--waveform FILE.png WIDTH HEIGHT]
Judges recordings with the booth's own checks. FILE is a WAV file, a ".wov" file or an answer
package (".zip", opened with the password of its tail tag). One tab-separated line per
recording: name (package:entry inside a package), sample rate, seconds, peak level (0-100,
over quarter-second buffers), the sound check's code (0X7000 speech, 0X7001 no signal, 0X7007
no voice, 0X70E0-0X70E2 unreadable) and the voice check ("Yes" when the voice is too weak).
  --threshold X   the voice check's threshold (default 1.0)
  --mode GaoKao   the stricter equipment check's threshold, 0.8
  --json          one JSON object per recording instead
  --waveform FILE.png WIDTH HEIGHT   also draw the first recording's level graph, as the booth
Exit code 1 when any file or recording could not be read (each named on standard error).
)"},
    {"des-encrypt", R"(usage: lumora-pkg des-encrypt TEXT KEY
Prints the hex DES cipher text of TEXT under KEY (both taken as GBK).
)"},
    {"des-decrypt", R"(usage: lumora-pkg des-decrypt HEX KEY
Prints the text that the hex DES cipher text HEX holds under KEY.
)"},
};

}  // namespace

bool AsksForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

bool PrintCommandHelp(const std::string& command) {
  for (const CommandHelp& help : kHelp) {
    if (help.command == command) {
      std::cout << help.text << kExitCodes;
      return true;
    }
  }
  return false;
}

}  // namespace lumora::pkg
