#pragma once
// "答案包解密": reads the entries of a password-protected answer package with the password of
// its own id tail and extracts the ticked ones. The password is never shown or logged.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {
class ZipReader;
}

namespace lumora::server {

class Prompts;

inline constexpr std::string_view kAskEncryptedFile = "请选择加密文件！";
inline constexpr std::string_view kAskExportFolder = "请指定导出目录！";
inline constexpr std::string_view kDecryptReadError = "读取错误，可能是该答案包未加密。";
// "导出 %d 个文件 "
std::string ExtractedCountText(int count);

class PackageDecryptor {
 public:
  PackageDecryptor();
  ~PackageDecryptor();
  PackageDecryptor(const PackageDecryptor&) = delete;
  PackageDecryptor& operator=(const PackageDecryptor&) = delete;

  // "读取↑": checks the file and the folder, reads the package's directory with the password
  // of its id tail. A package without an id tail, or one that cannot be read, shows the read
  // error and leaves the list empty. Returns true when the entries were read.
  bool Read(const std::filesystem::path& package, const std::filesystem::path& folder,
            Prompts& prompts);
  // The entry names in archive order (the list of the window).
  const std::vector<std::string>& Entries() const { return entries_; }
  // "导出": extracts the entries at the ticked positions into the folder of the last read and
  // shows the number extracted. With an empty list nothing happens and -1 is returned.
  int Extract(const std::vector<std::size_t>& ticked, Prompts& prompts);

 private:
  std::unique_ptr<ZipReader> reader_;
  std::filesystem::path folder_;
  std::vector<std::string> entries_;
};

}  // namespace lumora::server
