#include "lumora/security/key_tool.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "lumora/common/text_codec.h"
#include "lumora/security/crypto.h"
#include "lumora/security/hex.h"
#include "lumora/security/test_package.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

constexpr char kFileOpenError[] = "file open error";
constexpr char kNotAValidKey[] = "no a valid ley";
constexpr char kNoKey[] = "还没有加密密钥,创建或装载";
constexpr char kNoP12[] = "p12 签名密钥和口令不能空";
constexpr char kNoArchive[] = "试题文件？";

// The bytes a pass phrase stands for: its GBK form, as the authority's Windows tool hashes
// it, so that the same phrases give the same key there and here. Text that is not UTF-8 is
// taken as GBK already; false when a character has no GBK form.
bool AppendPhraseBytes(std::string_view phrase, std::string* text) {
  if (!IsValidUtf8(phrase)) {
    text->append(phrase);
    return true;
  }
  try {
    std::string gbk = Utf8ToGbk(phrase);
    text->append(gbk);
    OPENSSL_cleanse(gbk.data(), gbk.size());
    return true;
  } catch (const CodecError&) {
    return false;
  }
}

}  // namespace

std::string CreateTestKey(std::string_view p1, std::string_view p2, std::string_view p3,
                          std::string_view salt) {
  std::string text;
  text.reserve(2 * (p1.size() + p2.size() + p3.size() + salt.size()));
  bool converted = true;
  for (std::string_view part : {p1, p2, p3, salt}) {
    converted = converted && AppendPhraseBytes(part, &text);
  }
  if (!converted) {
    OPENSSL_cleanse(text.data(), text.size());
    return {};
  }
  std::array<std::uint8_t, kDigestLength> d1{};
  std::array<std::uint8_t, kDigestLength> d2{};
  std::array<std::uint8_t, kDigestLength> d3{};
  const bool ok =
      JY_md(AsBytes(text), d1.data()) > 0 && JY_md(d1, d2.data()) > 0 && JY_md(d2, d3.data()) > 0;
  OPENSSL_cleanse(text.data(), text.size());
  OPENSSL_cleanse(d1.data(), d1.size());
  if (!ok) return {};
  std::string key = BytesToHex(d2) + BytesToHex(d3);
  if (key.size() != kTestKeyLength) return {};
  return key;
}

std::string SaveKeyFile(const fs::path& file, std::string_view key) {
  if (key.size() != kTestKeyLength) return kNotAValidKey;
  // The key opens every package made with it: keep the file private to its owner.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return kFileOpenError;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < key.size()) {
    const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  ok = (::close(fd) == 0) && ok;
  return ok ? std::string() : std::string(kFileOpenError);
}

namespace {

std::string LoadKeyLine(const fs::path& file, std::string* key, bool short_form_too) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return kFileOpenError;
  std::string line;
  std::getline(in, line);
  if (in.bad()) return kFileOpenError;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool short_form = short_form_too && line.size() == kTestKeyCipherChars;
  if (line.size() != kTestKeyLength && !short_form) {
    OPENSSL_cleanse(line.data(), line.size());
    return kNotAValidKey;
  }
  *key = std::move(line);
  return {};
}

}  // namespace

std::string LoadKeyFile(const fs::path& file, std::string* key) {
  return LoadKeyLine(file, key, false);
}

std::string LoadReaderKeyFile(const fs::path& file, std::string* key) {
  return LoadKeyLine(file, key, true);
}

TestKeyTool::TestKeyTool(std::string salt) : salt_(std::move(salt)) { Crypt_start(); }

void TestKeyTool::CreateKey(std::string_view p1, std::string_view p2, std::string_view p3) {
  key_ = CreateTestKey(p1, p2, p3, salt_);
  log_.push_back(key_.empty() ? "密钥创建失败" : "已创建当次考试密钥");
}

std::string TestKeyTool::SaveKey(const fs::path& file) {
  std::string message = SaveKeyFile(file, key_);
  if (message.empty()) log_.push_back("密钥已保存: " + file.string());
  return message;
}

std::string TestKeyTool::LoadKey(const fs::path& file) {
  std::string loaded;
  std::string message = LoadKeyFile(file, &loaded);
  if (message.empty()) {
    key_ = std::move(loaded);
    log_.push_back("已装入密钥: " + file.string());
  }
  return message;
}

int TestKeyTool::Encrypt(const fs::path& archive, const fs::path& p12_file,
                         std::string_view p12_password, std::chrono::sys_days opening_date,
                         std::string* message) {
  return RunEncrypt(false, archive, p12_file, p12_password, opening_date, message);
}

int TestKeyTool::EncryptWithCert(const fs::path& archive, const fs::path& p12_file,
                                 std::string_view p12_password, std::chrono::sys_days opening_date,
                                 std::string* message) {
  return RunEncrypt(true, archive, p12_file, p12_password, opening_date, message);
}

int TestKeyTool::RunEncrypt(bool with_cert, const fs::path& archive, const fs::path& p12_file,
                            std::string_view p12_password, std::chrono::sys_days opening_date,
                            std::string* message) {
  message->clear();
  if (key_.empty()) {
    *message = kNoKey;
    return 0;
  }
  if (p12_file.empty() || p12_password.empty()) {
    *message = kNoP12;
    return 0;
  }
  if (archive.empty()) {
    *message = kNoArchive;
    return 0;
  }
  const int code =
      with_cert ? EncryptTestPackageWithCert(archive, key_, p12_file, p12_password, opening_date)
                : EncryptTestPackage(archive, key_, p12_file, p12_password, opening_date);
  log_.clear();
  const bool ok = code == kTestPackageOk;
  if (with_cert) {
    log_.push_back(ok ? std::string("文件加密正确") : "文件加密错误，代码:" + std::to_string(code));
  } else {
    log_.push_back(ok ? archive.string() + " , 文件加密正确"
                      : archive.string() + ", 文件加密错误，代码:" + std::to_string(code));
  }
  return code;
}

int TestKeyTool::Decrypt(const fs::path& package, const TrustedCertificates& trusted) {
  const fs::path output = package.string() + ".dec";
  std::string check_text;
  PackageFault fault = PackageFault::kNone;
  const int code = DecryptTestPackage(package, output, key_, &check_text, trusted, &fault);
  OPENSSL_cleanse(check_text.data(), check_text.size());
  if (code == kTestPackageOk) {
    log_.push_back("解密验证正确，输出文件: " + output.string());
  } else {
    log_.push_back("解密错误，代码 " + std::to_string(code));
    log_.push_back("原因: " + std::string(PackageFaultMessage(fault)));
  }
  return code;
}

}  // namespace lumora
