#pragma once
// The exam authority's test-key tool: derives a test key from three pass phrases, saves and
// loads key files, and makes and checks test packages with the current key. Window-free; the
// tool window and the command-line tool both drive this class. The key itself is never
// written to the log.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/security/trust.h"

namespace lumora {

// The fixed 16-character text mixed into every derived key (a setting; this is its default).
inline constexpr std::string_view kDefaultKeySalt = "LumoraTestKey-v1";

// MD5-chain key derivation: t = p1 + p2 + p3 + salt; d1 = MD5(t); d2 = MD5(d1); d3 = MD5(d2);
// key = HEX(d2) + HEX(d3), upper case. The texts are UTF-8 and enter t as their GBK bytes (as
// on the authority's Windows machines). Empty when the derivation fails, or when a character
// has no GBK form.
std::string CreateTestKey(std::string_view p1, std::string_view p2, std::string_view p3,
                          std::string_view salt = kDefaultKeySalt);

// A key file holds the 64-character key on its first line. Both return an empty text on
// success, else the message to show: "file open error" or (loading) "no a valid ley".
// Saving refuses a key that is not 64 characters ("no a valid ley"); the file is created
// readable by its owner only.
std::string SaveKeyFile(const std::filesystem::path& file, std::string_view key);
std::string LoadKeyFile(const std::filesystem::path& file, std::string* key);
// For decryption and verification, which use only characters 1-32: also accepts a first line
// of exactly those 32 characters.
std::string LoadReaderKeyFile(const std::filesystem::path& file, std::string* key);

class TestKeyTool {
 public:
  explicit TestKeyTool(std::string salt = std::string(kDefaultKeySalt));

  const std::string& key() const { return key_; }
  bool has_key() const { return !key_.empty(); }
  // The tool's log, one entry per line, as the window shows it.
  const std::vector<std::string>& log() const { return log_; }

  void CreateKey(std::string_view p1, std::string_view p2, std::string_view p3);
  // Empty on success, else the message (see SaveKeyFile / LoadKeyFile).
  std::string SaveKey(const std::filesystem::path& file);
  std::string LoadKey(const std::filesystem::path& file);

  // Encrypt and sign (plain form, or with the signer's certificate). Returns the package
  // code, or 0 when a field is missing: then `message` holds "还没有加密密钥,创建或装载",
  // "p12 签名密钥和口令不能空" or "试题文件？" and nothing was run.
  int Encrypt(const std::filesystem::path& archive, const std::filesystem::path& p12_file,
              std::string_view p12_password, std::chrono::sys_days opening_date,
              std::string* message);
  int EncryptWithCert(const std::filesystem::path& archive, const std::filesystem::path& p12_file,
                      std::string_view p12_password, std::chrono::sys_days opening_date,
                      std::string* message);
  // Decrypts `package` into `package` + ".dec" with the current key.
  int Decrypt(const std::filesystem::path& package,
              const TrustedCertificates& trusted = BuiltInCertificates());

 private:
  int RunEncrypt(bool with_cert, const std::filesystem::path& archive,
                 const std::filesystem::path& p12_file, std::string_view p12_password,
                 std::chrono::sys_days opening_date, std::string* message);

  std::string salt_;
  std::string key_;
  std::vector<std::string> log_;
};

}  // namespace lumora
