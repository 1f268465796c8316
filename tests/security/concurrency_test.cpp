// The cipher and digest calls keep all state per call or per context: many threads at once
// must each get the single-threaded answer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lumora/security/crypto.h"
#include "lumora/security/des64.h"
#include "lumora/security/hex.h"

namespace lumora {
namespace {

TEST(SecurityConcurrency, ThreadsGetTheSingleThreadedResults) {
  const std::string key = "ab\x80\x80\x80\x80\x80\x80";
  const std::string expected_des = DesEncryptHex("20260001", key);
  std::uint8_t md5[kDigestLength];
  JY_md(AsBytes("exam room"), md5);
  const std::string expected_md5 = BytesToHex(std::span<const std::uint8_t>(md5, kDigestLength));

  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread uses its own key too, so shared round keys would show up as mismatches.
      const std::string own_key = std::string(7, static_cast<char>('a' + t)) + "\x80";
      const std::string own = DesEncryptHex("20260001", own_key);
      for (int i = 0; i < 200; ++i) {
        if (DesEncryptHex("20260001", key) != expected_des) ++wrong[t];
        if (DesDecryptHex(own, own_key) != "20260001") ++wrong[t];
        std::uint8_t out[kDigestLength];
        DigestHandle ctx = JY_MD_Init();
        int length = 0;
        JY_MD_Update(ctx.get(), AsBytes("exam "));
        JY_MD_Update(ctx.get(), AsBytes("room"));
        JY_MD_Final(ctx.get(), out, &length);
        if (BytesToHex(std::span<const std::uint8_t>(out, kDigestLength)) != expected_md5) {
          ++wrong[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace lumora
