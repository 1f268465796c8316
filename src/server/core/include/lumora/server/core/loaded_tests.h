#pragma once
// The loaded test packages of the exam and the key store they were checked with.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora::server {

struct LoadedTest {
  std::string file_name;  // as it lies in the "Ftp" folder
  std::string test_id;    // 36-character GUID text
  std::string key;        // the 64-character test key (secret: never logged or shown)
};

using LoadedTestSet = std::vector<LoadedTest>;

// The list text shown in messages: CR CR, then "n : name" CR per entry, then one more CR.
std::string LoadedTestListText(const LoadedTestSet& tests);

// The set as the services read it: replaced as a whole by a load on the proctor's thread, read
// by the HTTP and UDP threads as snapshots.
class LoadedTestStore {
 public:
  explicit LoadedTestStore(std::string default_sign_key);
  std::shared_ptr<const LoadedTestSet> Get() const;
  void Set(LoadedTestSet tests);
  // Appends one entry; its key becomes the signing key.
  void Append(LoadedTest test);
  void Clear();  // empties the set; the signing key stays
  // The key of the last loaded test, or the default before any load.
  std::string SigningKey() const;

 private:
  mutable std::mutex mutex_;  // guards tests_ and signing_key_
  std::shared_ptr<const LoadedTestSet> tests_;
  std::string signing_key_;
};

// Yields the test key of a package, or nothing when the package is not accepted for this exam.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::optional<std::string> KeyFor(const std::filesystem::path& package) const = 0;
};

// Key files named after the package ("a.zip" -> "a.key") whose first line is the
// 64-character test key, looked up in the key-store folder and then beside the package.
class FolderKeyStore : public KeyStore {
 public:
  explicit FolderKeyStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::string> KeyFor(const std::filesystem::path& package) const override;

  // Reads a key file: the first line (CR LF or LF), which must be 64 hexadecimal characters.
  static std::optional<std::string> ReadKeyFile(const std::filesystem::path& file);

 private:
  std::filesystem::path folder_;
};

}  // namespace lumora::server
