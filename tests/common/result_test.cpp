#include "lumora/common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lumora {
namespace {

enum class SampleErrc { kMissing, kBroken };

std::string_view ErrcText(SampleErrc code) {
  return code == SampleErrc::kMissing ? "missing" : "broken";
}

Result<std::unique_ptr<int>, SampleErrc> Open(bool good) {
  if (!good) return Fail(SampleErrc::kBroken, "/srv/a.xml: bad header");
  return std::make_unique<int>(7);
}

TEST(ResultTest, CarriesAValueOrTheCodeWithItsCause) {
  auto good = Open(true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(**good, 7);
  std::unique_ptr<int> moved = std::move(good).value();  // move-only values come out whole
  EXPECT_EQ(*moved, 7);

  auto bad = Open(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.code(), SampleErrc::kBroken);
  EXPECT_EQ(bad.cause(), "/srv/a.xml: bad header");
  EXPECT_EQ(bad.Describe(), "broken: /srv/a.xml: bad header");
}

TEST(ResultTest, StatusWithoutValue) {
  Status<SampleErrc> done;
  EXPECT_TRUE(done.ok());
  Status<SampleErrc> failed = Fail(SampleErrc::kMissing, "");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.Describe(), "missing");  // no cause: the code's text alone
}

TEST(ResultTest, AskingForWhatIsNotThereThrowsInsteadOfReadingGarbage) {
  auto bad = Open(false);
  EXPECT_THROW(bad.value(), std::logic_error);
  auto good = Open(true);
  EXPECT_THROW(good.failure(), std::logic_error);
  Status<SampleErrc> done;
  EXPECT_THROW(done.code(), std::logic_error);
}

// A library's typed error, as each library declares its own.
class SampleError : public std::runtime_error {
 public:
  SampleError(SampleErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  SampleErrc code() const { return code_; }

 private:
  SampleErrc code_;
};

TEST(ResultTest, TheEdgeTurnsTheTypedErrorIntoAFailureAndLetsOthersThrough) {
  const auto value = CatchAsFailure<SampleError>([] { return std::make_unique<int>(3); });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(**value, 3);

  const auto failed = CatchAsFailure<SampleError>(
      []() -> int { throw SampleError(SampleErrc::kMissing, "/srv/b.xml: no such file"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), SampleErrc::kMissing);
  EXPECT_EQ(failed.Describe(), "missing: /srv/b.xml: no such file");

  int ran = 0;
  const Status<SampleErrc> done = CatchAsFailure<SampleError>([&] { ++ran; });
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(ran, 1);
  // Only the library's own error is a failure: anything else is not its to describe.
  EXPECT_THROW((void)CatchAsFailure<SampleError>([] { throw std::out_of_range("x"); }),
               std::out_of_range);
}

}  // namespace
}  // namespace lumora
