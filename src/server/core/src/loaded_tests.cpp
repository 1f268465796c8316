/*
 * Keeps the loaded tests and the signing key for concurrent use, and finds the key file of a
 * package. Readers get a shared, unchangeable set; each change swaps in a new one under the mutex,
 * so a set already handed out stays as it was.
 */
#include "lumora/server/core/loaded_tests.h"

#include "lumora/security/key_tool.h"

namespace lumora::server {
std::string LoadedTestListText(const LoadedTestSet& tests) {
  std::string text = "\r\r";
  for (std::size_t i = 0; i < tests.size(); ++i) {
    text += std::to_string(i + 1) + " : " + tests[i].file_name + "\r";
  }
  text += "\r";
  return text;
}

LoadedTestStore::LoadedTestStore(std::string default_sign_key)
    : tests_(std::make_shared<const LoadedTestSet>()), signing_key_(std::move(default_sign_key)) {}

std::shared_ptr<const LoadedTestSet> LoadedTestStore::Get() const {
  std::lock_guard lock(mutex_);
  return tests_;
}

void LoadedTestStore::Set(LoadedTestSet tests) {
  auto next = std::make_shared<const LoadedTestSet>(std::move(tests));
  std::lock_guard lock(mutex_);
  // The last test's key signs from now on; an empty set leaves the former key in place, as Clear
  // does.
  if (!next->empty()) signing_key_ = next->back().key;
  tests_ = std::move(next);
}

void LoadedTestStore::Append(LoadedTest test) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<LoadedTestSet>(*tests_);
  // The key is copied before the test is moved away.
  signing_key_ = test.key;
  next->push_back(std::move(test));
  tests_ = std::move(next);
}

void LoadedTestStore::Clear() {
  std::lock_guard lock(mutex_);
  tests_ = std::make_shared<const LoadedTestSet>();
}

std::string LoadedTestStore::SigningKey() const {
  std::lock_guard lock(mutex_);
  return signing_key_;
}

std::optional<std::string> FolderKeyStore::ReadKeyFile(const std::filesystem::path& file) {
  std::string key;
  // An empty return from LoadKeyFile means success.
  if (!LoadKeyFile(file, &key).empty()) return std::nullopt;
  return key;
}

// For "a.zip" looks for "a.key", first in the key folder, then beside the package.
std::optional<std::string> FolderKeyStore::KeyFor(const std::filesystem::path& package) const {
  std::filesystem::path name = package.filename();
  name.replace_extension(".key");
  if (auto key = ReadKeyFile(folder_ / name)) return key;
  return ReadKeyFile(package.parent_path() / name);
}

}  // namespace lumora::server
