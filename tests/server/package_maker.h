#pragma once
// Test packages signed by the build's demo authority (which the build trusts), with their key
// files, for the loading tests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "lumora/security/test_package.h"
#include "lumora/security/trust.h"
#include "server_fixture.h"

namespace lumora::server::testing {

inline bool CanMakePackages() {
#ifdef LUMORA_DEMO_AUTHORITY_DIR
  return TrustsDemoAuthority();
#else
  return false;
#endif
}

// A 64-character test key that differs per seed.
inline std::string TestKey(char seed) {
  std::string key(64, '0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = "0123456789ABCDEF"[(i + seed) % 16];
  return key;
}

// Makes `file` a test package under `key`; returns false when the authority is missing.
inline bool MakePackage(const std::filesystem::path& file, const std::string& key) {
#ifdef LUMORA_DEMO_AUTHORITY_DIR
  const std::filesystem::path authority = LUMORA_DEMO_AUTHORITY_DIR;
  std::string password;
  std::ifstream(authority / "password.txt") >> password;
  WriteFile(file, "PK-test-archive-" + file.filename().string() + std::string(3000, 'x'));
  return EncryptTestPackage(file, key, authority / "ca1.p12", password,
                            std::chrono::sys_days{std::chrono::year{2011} / 3 / 2}) ==
         kTestPackageOk;
#else
  (void)file;
  (void)key;
  return false;
#endif
}

inline void WriteKeyFile(const std::filesystem::path& file, const std::string& key) {
  WriteFile(file, key + "\r\n");
}

}  // namespace lumora::server::testing
