#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "lumora/common/text_codec.h"
#include "lumora/common/version.h"
#include "lumora/security/answer_archive.h"
#include "lumora/security/answer_package.h"
#include "lumora/security/crypto.h"
#include "lumora/security/des64.h"
#include "lumora/security/hex.h"
#include "lumora/security/key_tool.h"
#include "lumora/security/test_package.h"
#include "lumora/security/trust.h"
#include "secret_input.h"

namespace lumora::pkg {

namespace fs = std::filesystem;

namespace {

// Splits "--name value" options and "--flag" switches from positional arguments.
class ParsedArgs {
 public:
  ParsedArgs(const Args& args, const std::vector<std::string>& value_options,
             const std::vector<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a.rfind("--", 0) != 0 || a == "--") {
        positional_.push_back(a);
      } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        flags_.push_back(a);
      } else if (std::find(value_options.begin(), value_options.end(), a) != value_options.end() &&
                 i + 1 < args.size()) {
        values_.emplace_back(a, args[++i]);
      } else {
        error_ = "unknown or incomplete option " + a;
      }
    }
  }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(std::string_view flag) const {
    return std::find(flags_.begin(), flags_.end(), flag) != flags_.end();
  }
  std::optional<std::string> Value(std::string_view option) const {
    for (const auto& [name, value] : values_) {
      if (name == option) return value;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> positional_;
  std::vector<std::string> flags_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::string error_;
};

int Usage(const std::string& message) {
  std::cerr << "lumora-pkg: " << message << "\n(see lumora-pkg --help)\n";
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::cerr << "lumora-pkg: " << message << '\n';
  return kExitFailed;
}

// A key for decryption or verification: the 64-character form or its first 32 characters.
std::optional<std::string> LoadKey(const std::string& file) {
  std::string key;
  const std::string message = LoadReaderKeyFile(file, &key);
  if (!message.empty()) {
    std::cerr << "lumora-pkg: " << file << ": " << message << '\n';
    return std::nullopt;
  }
  return key;
}

std::optional<std::chrono::sys_days> ParseDate(const std::string& text) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%u-%u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                        std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

std::chrono::sys_days LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) /
                               local.tm_mday};
}

// "2026-12-14 09:30:05" for a day count (days since 30 December 1899, fractions = time).
std::string DayCountText(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3e6) return "(not a date)";
  const double whole = std::floor(days);
  const auto day = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30} +
                   std::chrono::days{static_cast<long>(whole)};
  const std::chrono::year_month_day ymd{day};
  auto seconds = static_cast<long>(std::lround((days - whole) * 86400.0));
  if (seconds >= 86400) seconds = 86399;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

}  // namespace

void PrintUsage() {
  std::cerr <<
      R"(usage: lumora-pkg COMMAND [ARGS]
  create-key KEYFILE [--pass-file F] [--salt-file F]
        derive a test key from three pass phrases (prompted, or lines 1-3 of F); write KEYFILE
  encrypt [--with-cert] ARCHIVE KEYFILE P12FILE [--password-file F] [--date YYYY-MM-DD]
        replace ARCHIVE by its test package, signed with the key in P12FILE
  decrypt PACKAGE KEYFILE [--output FILE]   (default output PACKAGE.dec)
  verify PACKAGE KEYFILE                    print the test id of a valid package
        (KEYFILE: the 64-character key or its first 32 characters)
  check-id PACKAGE TESTID                   does the package carry this test id?
  zip-password ID                           the zip password of an answer package id
  read-id-tail PACKAGE                      the package id and zip password of an answer package
  answer-info PACKAGE [--key-text T | --key-file F]
        the answer signature; with the key text, whether its digest is valid
  make-answer PACKAGE FILE... [--password] [--key-file F] [--signer NAME] [--test-id ID]
        make a signed answer package (for rehearsals and tests)
  des-encrypt TEXT KEY / des-decrypt HEX KEY   the hex DES cipher of check values
  check-audio FILE... [--threshold X | --mode GaoKao] [--json] [--waveform PNG W H]
        judge the recordings of WAV, .wov files and answer packages
  --version
lumora-pkg COMMAND --help shows the options of one command.
Passwords and pass phrases are read from files or prompted without echo; never shown.
Exit codes: 0 done, 1 failed, 2 wrong usage.
)";
}

int VersionCommand() {
  std::cout << "lumora-pkg " << LUMORA_VERSION << '\n';
  const TrustedCertificates& trusted = BuiltInCertificates();
  if (TrustsDemoAuthority()) {
    std::cout << "Trusts the DEMO authority generated by this build (not for real exams)";
#ifdef LUMORA_DEMO_AUTHORITY_DIR
    std::cout << ": " << LUMORA_DEMO_AUTHORITY_DIR;
#endif
    std::cout << '\n';
  } else {
    std::cout << "Trusts the certificates chosen when it was built\n";
  }
  std::cout << "  certificate 1: " << CertificateSubject(trusted.cert1) << '\n'
            << "  certificate 2: " << CertificateSubject(trusted.cert2) << '\n';
  return kExitOk;
}

int CreateKeyCommand(const Args& args) {
  const ParsedArgs p(args, {"--pass-file", "--salt-file"}, {});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() != 1) return Usage("create-key needs KEYFILE");
  std::vector<std::string> phrases;
  if (auto file = p.Value("--pass-file")) {
    auto lines = ReadSecretLines(*file);
    if (!lines) return Failed("cannot read " + *file);
    if (lines->size() < 3) return Failed(*file + " must hold three pass phrases, one a line");
    phrases.assign(lines->begin(), lines->begin() + 3);
    for (auto& line : *lines) Wipe(line);
  } else {
    for (int i = 1; i <= 3; ++i) {
      auto phrase = PromptSecret("pass phrase " + std::to_string(i) + ": ");
      if (!phrase) return Failed("no pass phrase given");
      phrases.push_back(std::move(*phrase));
    }
  }
  std::string salt(kDefaultKeySalt);
  if (auto file = p.Value("--salt-file")) {
    auto text = ReadSecretFile(*file);
    if (!text) return Failed("cannot read " + *file);
    salt = std::move(*text);
  }
  TestKeyTool tool(salt);
  tool.CreateKey(phrases[0], phrases[1], phrases[2]);
  for (auto& phrase : phrases) Wipe(phrase);
  Wipe(salt);
  if (!tool.has_key()) {
    return Failed("key not created (a pass phrase holds a character that GBK cannot hold)");
  }
  const std::string message = tool.SaveKey(p.positional()[0]);
  if (!message.empty()) return Failed(p.positional()[0] + ": " + message);
  std::cout << "key written: " << p.positional()[0] << '\n';
  return kExitOk;
}

int EncryptCommand(const Args& args) {
  const ParsedArgs p(args, {"--password-file", "--date"}, {"--with-cert"});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() != 3) return Usage("encrypt needs ARCHIVE KEYFILE P12FILE");
  const std::string& archive = p.positional()[0];
  std::chrono::sys_days date = LocalToday();
  if (auto text = p.Value("--date")) {
    auto parsed = ParseDate(*text);
    if (!parsed) return Usage("--date wants YYYY-MM-DD, not " + *text);
    date = *parsed;
  }
  TestKeyTool tool;
  const std::string message = tool.LoadKey(p.positional()[1]);
  if (!message.empty()) return Failed(p.positional()[1] + ": " + message);
  std::optional<std::string> password;
  if (auto file = p.Value("--password-file")) {
    password = ReadSecretFile(*file);
    if (!password) return Failed("cannot read " + *file);
  } else {
    password = PromptSecret("PKCS #12 password: ");
    if (!password) return Failed("no password given");
  }
  std::string refusal;
  const int code = p.Has("--with-cert")
                       ? tool.EncryptWithCert(archive, p.positional()[2], *password, date, &refusal)
                       : tool.Encrypt(archive, p.positional()[2], *password, date, &refusal);
  Wipe(*password);
  if (!refusal.empty()) return Failed(refusal);
  for (const auto& line : tool.log()) std::cout << line << '\n';
  if (code != kTestPackageOk) return Failed("encrypt: " + std::string(EncryptCodeText(code)));
  return kExitOk;
}

int DecryptCommand(const Args& args) {
  const ParsedArgs p(args, {"--output"}, {});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() != 2) return Usage("decrypt needs PACKAGE KEYFILE");
  auto key = LoadKey(p.positional()[1]);
  if (!key) return kExitFailed;
  const std::string output = p.Value("--output").value_or(p.positional()[0] + ".dec");
  std::string check_text;
  PackageFault fault = PackageFault::kNone;
  const int code = DecryptTestPackage(p.positional()[0], output, *key, &check_text,
                                      BuiltInCertificates(), &fault);
  Wipe(*key);
  Wipe(check_text);
  if (code != kTestPackageOk) {
    return Failed("解密错误，代码 " + std::to_string(code) + " (" +
                  std::string(PackageFaultText(fault)) + ")");
  }
  std::cout << "decrypted and verified: " << output << '\n';
  return kExitOk;
}

int VerifyCommand(const Args& args) {
  const ParsedArgs p(args, {}, {});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() != 2) return Usage("verify needs PACKAGE KEYFILE");
  auto key = LoadKey(p.positional()[1]);
  if (!key) return kExitFailed;
  std::string test_id;
  PackageFault fault = PackageFault::kNone;
  const int code =
      VerifyTestPackage(p.positional()[0], *key, &test_id, BuiltInCertificates(), &fault);
  Wipe(*key);
  if (code != kTestPackageOk) {
    return Failed("verify: code " + std::to_string(code) + " (" +
                  std::string(PackageFaultText(fault)) + ")");
  }
  std::cout << test_id << '\n';
  return kExitOk;
}

int CheckIdCommand(const Args& args) {
  if (args.size() != 2) return Usage("check-id needs PACKAGE TESTID");
  PackageFault fault = PackageFault::kNone;
  const int code = CheckTestPackageId(args[0], args[1], &fault);
  if (code != kTestPackageIdOk) {
    return Failed("check-id: code " + std::to_string(code) + " (" +
                  std::string(PackageFaultText(fault)) + ")");
  }
  std::cout << "test id matches\n";
  return kExitOk;
}

int ZipPasswordCommand(const Args& args) {
  if (args.size() != 1) return Usage("zip-password needs ID");
  std::cout << ZipPasswordOf(args[0]) << '\n';
  return kExitOk;
}

int ReadIdTailCommand(const Args& args) {
  if (args.size() != 1) return Usage("read-id-tail needs PACKAGE");
  const PackageId id = ReadIdTail(args[0]);
  if (id.id.empty()) return Failed(args[0] + ": no package tail tag read");
  std::cout << "id: " << id.id << "\npassword: " << id.password << '\n';
  return kExitOk;
}

int AnswerInfoCommand(const Args& args) {
  const ParsedArgs p(args, {"--key-text", "--key-file"}, {});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() != 1) return Usage("answer-info needs PACKAGE");
  const std::string& package = p.positional()[0];
  const auto signature = ReadAnswerSignature(package);
  if (!signature) return Failed(package + ": no zip archive followed by an answer signature");
  std::cout << "archive bytes: " << signature->archive_length << '\n'
            << "signed at: " << DayCountText(signature->signing_time) << " ("
            << signature->signing_time << ")\n"
            << "signer: " << signature->signer_name << '\n'
            << "test id: " << signature->test_id << '\n'
            << "digest: " << BytesToHex(signature->digest) << '\n'
            << "tail tag: " << (signature->has_id_tail ? "\"" + signature->id_tail + "\"" : "none")
            << '\n';
  std::optional<std::string> key_text = p.Value("--key-text");
  if (auto file = p.Value("--key-file")) {
    key_text = ReadSecretFile(*file);
    if (!key_text) return Failed("cannot read " + *file);
  }
  if (!key_text) return kExitOk;
  // The console signs a sitting's zip with the whole test key, a booth its answers with the
  // key's check text (characters 33 to 64): a test key checks both kinds.
  bool valid = AnswerDigestMatches(package, *signature, *key_text);
  bool by_check_text = false;
  if (!valid && key_text->size() == kTestKeyLength) {
    by_check_text = AnswerDigestMatches(package, *signature,
                                        std::string_view(*key_text).substr(kTestKeyCipherChars));
    valid = by_check_text;
  }
  Wipe(*key_text);
  std::cout << "digest with key text: " << (valid ? "valid" : "NOT valid")
            << (by_check_text ? " (signed with the key's check text, as a booth signs)" : "")
            << '\n';
  return valid ? kExitOk : kExitFailed;
}

int MakeAnswerCommand(const Args& args) {
  const ParsedArgs p(args, {"--key-file", "--signer", "--test-id"}, {"--password"});
  if (!p.error().empty()) return Usage(p.error());
  if (p.positional().size() < 2) return Usage("make-answer needs PACKAGE and at least one FILE");
  AnswerPackageJob job;
  job.use_password = p.Has("--password");
  job.signer_name = p.Value("--signer").value_or("");
  job.test_id = p.Value("--test-id").value_or("");
  job.version = std::to_string(LUMORA_VERSION_MAJOR) + "." + std::to_string(LUMORA_VERSION_MINOR);
  if (auto file = p.Value("--key-file")) {
    auto key = ReadSecretFile(*file);
    if (!key) return Failed("cannot read " + *file);
    job.key_text = std::move(*key);
  }
  for (std::size_t i = 1; i < p.positional().size(); ++i) {
    const fs::path file = p.positional()[i];
    job.files.push_back({file, file.filename().string()});
  }
  const AnswerPackageResult result = MakeAnswerPackage(p.positional()[0], job);
  Wipe(job.key_text);
  for (const auto& skipped : result.zip.skipped) {
    std::cerr << "lumora-pkg: left out " << skipped.path.string() << ": " << skipped.reason << '\n';
  }
  // Written again without password, signature and tail: still a package, but say why.
  if (result.failure && result.failure->code == SecurityErrc::kTailNotAppended) {
    std::cerr << "lumora-pkg: " << DescribeFailure(*result.failure) << '\n';
  }
  if (result.sign_code < 0) {
    return Failed("answer signature failed, code " + std::to_string(result.sign_code));
  }
  std::cout << "entries: " << result.zip.added << '\n';
  if (result.password_used) std::cout << "id: " << result.id.id << '\n';
  return result.zip.skipped.empty() ? kExitOk : kExitFailed;
}

int DesEncryptCommand(const Args& args) {
  if (args.size() != 2) return Usage("des-encrypt needs TEXT KEY");
  std::cout << DesEncryptHex(Utf8ToGbk(args[0]), Utf8ToGbk(args[1])) << '\n';
  return kExitOk;
}

int DesDecryptCommand(const Args& args) {
  if (args.size() != 2) return Usage("des-decrypt needs HEX KEY");
  const auto decrypted = CatchDesError([&] { return DesDecryptHex(args[0], Utf8ToGbk(args[1])); });
  if (!decrypted) {
    std::cerr << "lumora-pkg: " << decrypted.cause() << '\n';
    return kExitFailed;
  }
  const std::string& plain = *decrypted;
  try {
    std::cout << GbkToUtf8(plain) << '\n';
  } catch (const CodecError&) {
    std::cout << "(not GBK text) " << BytesToHex(AsBytes(plain)) << '\n';
  }
  return kExitOk;
}

}  // namespace lumora::pkg
