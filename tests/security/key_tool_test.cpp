#include "lumora/security/key_tool.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "authority.h"
#include "common/test_folder.h"
#include "lumora/security/hex.h"
#include "lumora/security/test_package.h"
#include "package_fixture.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

constexpr auto kDate = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20};

std::string Md5(const std::string& data) {
  std::uint8_t out[16];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), 16);
}

std::string UpperHex(const std::string& bytes) {
  return BytesToHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(CreateTestKey, IsTheDigestChainOfThePhrasesAndTheFixedText) {
  const std::string d2 =
      Md5(Md5("alpha"
              "beta"
              "gamma"
              "LumoraTestKey-v1"));
  const std::string expected = UpperHex(d2) + UpperHex(Md5(d2));
  EXPECT_EQ(CreateTestKey("alpha", "beta", "gamma"), expected);
  EXPECT_EQ(expected, "DF60CD1B8A77DF49F1CA8F8E09279EC7A151E97893AA3C09E66A1516AB0788B5");
  // The check text is the hex of the digest of the 16 key bytes.
  std::vector<std::uint8_t> key_bytes;
  ASSERT_EQ(HexToBytes(expected.substr(0, 32), &key_bytes), 16);
  EXPECT_EQ(expected.substr(32), UpperHex(Md5(std::string(key_bytes.begin(), key_bytes.end()))));
}

TEST(CreateTestKey, EveryInputCharacterMatters) {
  const std::string base = CreateTestKey("alpha", "beta", "gamma");
  EXPECT_EQ(CreateTestKey("alpha", "beta", "gamma"), base);
  const struct {
    const char* label;
    std::string p1, p2, p3, salt;
  } rows[] = {
      {"phrase 1", "alphA", "beta", "gamma", std::string(kDefaultKeySalt)},
      {"phrase 2", "alpha", "betb", "gamma", std::string(kDefaultKeySalt)},
      {"phrase 3", "alpha", "beta", "Gamma", std::string(kDefaultKeySalt)},
      {"fixed text", "alpha", "beta", "gamma", "LumoraTestKey-v2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string key = CreateTestKey(row.p1, row.p2, row.p3, row.salt);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_NE(key, base);
  }
}

// The authority's Windows tool hashes the pass phrases as GBK bytes; the same phrases must
// give the same key here (published vector: its GBK form, computed with Python's hashlib).
TEST(CreateTestKey, ChinesePhrasesEnterAsGbk) {
  const struct {
    const char* label;
    std::string p1, p2, p3;
    std::string key;
  } rows[] = {
      {"Chinese phrases", "考试", "密钥", "xyz",
       "44FAEEFC35BAB7EBB9B3F498541AF2C5C17C899E212A32EFCAA70B9CB2861CB5"},
      {"ASCII phrases are unchanged", "alpha", "beta", "gamma",
       UpperHex(Md5(Md5("alphabetagammaSALT-0123456789a"))) +
           UpperHex(Md5(Md5(Md5("alphabetagammaSALT-0123456789a"))))},
      {"a character GBK cannot hold", "考试😀", "密钥", "xyz", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(CreateTestKey(row.p1, row.p2, row.p3, "SALT-0123456789a"), row.key);
  }
}

TEST(KeyFile, ReadersAcceptTheShortForm) {
  TestFolder folder;
  const std::string key = CreateTestKey("a", "b", "c");
  const fs::path file = folder.path() / "exam.key";
  const struct {
    const char* label;
    std::string content;
    std::string reader_message;
    std::string tool_message;
  } rows[] = {
      {"64 characters", key, "", ""},
      {"first 32 characters", key.substr(0, 32) + "\r\n", "", "no a valid ley"},
      {"31 characters", key.substr(0, 31), "no a valid ley", "no a valid ley"},
      {"33 characters", key.substr(0, 33), "no a valid ley", "no a valid ley"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(file, row.content);
    std::string got;
    EXPECT_EQ(LoadReaderKeyFile(file, &got), row.reader_message);
    if (row.reader_message.empty()) {
      EXPECT_EQ(got, row.content.substr(0, row.content.find('\r')));
    }
    EXPECT_EQ(LoadKeyFile(file, &got), row.tool_message);
  }
}

TEST(KeyFile, SaveAndLoad) {
  TestFolder folder;
  const std::string key = CreateTestKey("a", "b", "c");
  const fs::path file = folder.path() / "exam.key";
  ASSERT_EQ(SaveKeyFile(file, key), "");
  EXPECT_EQ(ReadFile(file), key);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string loaded;
  EXPECT_EQ(LoadKeyFile(file, &loaded), "");
  EXPECT_EQ(loaded, key);

  EXPECT_EQ(SaveKeyFile(folder.path() / "short.key", key.substr(1)), "no a valid ley");
  EXPECT_FALSE(fs::exists(folder.path() / "short.key"));
  EXPECT_EQ(SaveKeyFile(folder.path() / "no" / "x.key", key), "file open error");

  const struct {
    const char* label;
    std::string content;
    std::string message;
    std::string key;
  } rows[] = {
      {"key and more lines", key + "\r\nsecond line\n", "", key},
      {"key with LF", key + "\n", "", key},
      {"63 characters", key.substr(1) + "\n", "no a valid ley", ""},
      {"65 characters", key + "0", "no a valid ley", ""},
      {"empty file", "", "no a valid ley", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(file, row.content);
    std::string got = "unchanged";
    EXPECT_EQ(LoadKeyFile(file, &got), row.message);
    EXPECT_EQ(got, row.message.empty() ? row.key : "unchanged");
  }
  std::string got;
  EXPECT_EQ(LoadKeyFile(folder.path() / "missing.key", &got), "file open error");
}

class KeyToolFlow : public ::testing::Test {
 protected:
  bool LogMentionsKey() const {
    for (const auto& line : tool_.log()) {
      if (!tool_.key().empty() && (line.find(tool_.key().substr(0, 32)) != std::string::npos ||
                                   line.find(tool_.key().substr(32)) != std::string::npos)) {
        return true;
      }
    }
    return false;
  }

  testing::Authority a_ = testing::AuthorityA();
  TestFolder folder_;
  fs::path archive_ = folder_.path() / "test.zip";
  TestKeyTool tool_;
};

TEST_F(KeyToolFlow, RefusesToRunWithoutTheFields) {
  std::string message;
  EXPECT_EQ(tool_.Encrypt(archive_, a_.ca1_p12(), a_.password(), kDate, &message), 0);
  EXPECT_EQ(message, "还没有加密密钥,创建或装载");
  tool_.CreateKey("a", "b", "c");
  const struct {
    const char* label;
    fs::path archive, p12;
    std::string password, message;
  } rows[] = {
      {"no PKCS #12 file", archive_, "", a_.password(), "p12 签名密钥和口令不能空"},
      {"no password", archive_, a_.ca1_p12(), "", "p12 签名密钥和口令不能空"},
      {"no archive", "", a_.ca1_p12(), a_.password(), "试题文件？"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(tool_.EncryptWithCert(row.archive, row.p12, row.password, kDate, &message), 0);
    EXPECT_EQ(message, row.message);
  }
}

TEST_F(KeyToolFlow, EncryptDecryptAndTheLog) {
  tool_.CreateKey("alpha", "beta", "gamma");
  ASSERT_TRUE(tool_.has_key());
  const fs::path key_file = folder_.path() / "exam.key";
  ASSERT_EQ(tool_.SaveKey(key_file), "");
  TestKeyTool other;
  ASSERT_EQ(other.LoadKey(key_file), "");
  EXPECT_EQ(other.key(), tool_.key());

  std::string message;
  WriteFile(archive_, "archive one");
  EXPECT_EQ(tool_.Encrypt(archive_, a_.ca1_p12(), a_.password(), kDate, &message), kTestPackageOk);
  ASSERT_EQ(tool_.log().size(), 1u) << "encrypting clears the log first";
  EXPECT_EQ(tool_.log()[0], archive_.string() + " , 文件加密正确");

  WriteFile(archive_, "archive two");
  EXPECT_EQ(tool_.EncryptWithCert(archive_, a_.signer_p12(), a_.password(), kDate, &message),
            kTestPackageOk);
  EXPECT_EQ(tool_.log(), std::vector<std::string>{"文件加密正确"});
  EXPECT_EQ(tool_.Decrypt(archive_, a_.trusted()), kTestPackageOk);
  EXPECT_EQ(ReadFile(archive_.string() + ".dec"), "archive two" + tool_.key().substr(32));
  EXPECT_NE(tool_.log().back().find(archive_.string() + ".dec"), std::string::npos);

  WriteFile(archive_, "archive three");
  EXPECT_EQ(tool_.Encrypt(archive_, a_.ca1_p12(), "wrong", kDate, &message), -3);
  EXPECT_EQ(tool_.log(), std::vector<std::string>{archive_.string() + ", 文件加密错误，代码:-3"});
  EXPECT_EQ(tool_.EncryptWithCert(archive_, a_.ca1_p12(), "wrong", kDate, &message), -3);
  EXPECT_EQ(tool_.log(), std::vector<std::string>{"文件加密错误，代码:-3"});
  EXPECT_EQ(tool_.Decrypt(archive_, a_.trusted()), -3);
  const std::vector<std::string> refused(tool_.log().end() - 2, tool_.log().end());
  EXPECT_EQ(refused, (std::vector<std::string>{"解密错误，代码 -3", "原因: 文件太短，不是试题包"}));
  EXPECT_FALSE(LogMentionsKey());
}

}  // namespace
}  // namespace lumora
