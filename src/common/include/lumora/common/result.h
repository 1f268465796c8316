#pragma once
// How the libraries report a failure to their callers.
//
// Each library names its failures in one enum, `<Library>Errc`, and gives every value a short
// English text through an `ErrcText(<Library>Errc)` overload beside it (found by argument-
// dependent lookup, so generic code can describe any library's failure). A failure always
// travels as its code together with its cause: the system's own words (the file, the peer,
// errno's text) that say what really happened.
//
// A failure the caller is expected to handle comes back in a `Result<T, Errc>` (a value or a
// `Failure`); `Status<Errc>` is the form without a value. A failure that unwinds through layers
// that cannot do anything about it is thrown as the library's typed error, which carries the
// same code and cause (see ArchiveError). Integer codes that callers or a peer rely on, and the
// proctor's Chinese messages, are made from the code only at the edges that show or send them;
// the cause goes to the diagnostic log, never to a peer, because it may name the server's paths.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumora {

template <typename Errc>
struct Failure {
  Errc code;
  std::string cause;
};

template <typename Errc>
Failure<Errc> Fail(Errc code, std::string cause) {
  return Failure<Errc>{code, std::move(cause)};
}

// "<code's text>: <cause>", or the code's text alone when there is no cause.
template <typename Errc>
std::string DescribeFailure(const Failure<Errc>& failure) {
  std::string text(ErrcText(failure.code));
  if (!failure.cause.empty()) {
    text += ": ";
    text += failure.cause;
  }
  return text;
}

// Asking a Result for what it does not hold is a programming error, reported as one instead of
// reading a variant that holds the other alternative.
[[noreturn]] inline void ThrowResultMisuse(std::string_view what) {
  throw std::logic_error(std::string(what));
}

template <typename T, typename Errc>
class [[nodiscard]] Result {
 public:
  using ErrorCode = Errc;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure<Errc> failure)                                          // NOLINT: implicit
      : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(Checked(true)); }
  const T& value() const& { return std::get<0>(Checked(true)); }
  T&& value() && { return std::move(std::get<0>(Checked(true))); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Failure<Errc>& failure() const { return std::get<1>(Checked(false)); }
  Errc code() const { return failure().code; }
  const std::string& cause() const { return failure().cause; }
  std::string Describe() const { return DescribeFailure(failure()); }

 private:
  const std::variant<T, Failure<Errc>>& Checked(bool want_value) const {
    if (ok() != want_value) {
      ThrowResultMisuse(want_value ? "value() of a failed Result" : "failure() of a good Result");
    }
    return state_;
  }
  std::variant<T, Failure<Errc>>& Checked(bool want_value) {
    std::as_const(*this).Checked(want_value);
    return state_;
  }

  std::variant<T, Failure<Errc>> state_;
};

template <typename Errc>
class [[nodiscard]] Result<void, Errc> {
 public:
  using ErrorCode = Errc;

  Result() = default;                                              // success
  Result(Failure<Errc> failure) : failure_(std::move(failure)) {}  // NOLINT: implicit

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Failure<Errc>& failure() const {
    if (ok()) ThrowResultMisuse("failure() of a good Result");
    return *failure_;
  }
  Errc code() const { return failure().code; }
  const std::string& cause() const { return failure().cause; }
  std::string Describe() const { return DescribeFailure(failure()); }

 private:
  std::optional<Failure<Errc>> failure_;
};

template <typename Errc>
using Status = Result<void, Errc>;

// The edge between a library that throws its typed error (`Error`, with `code()` and `what()`)
// and a caller that handles failures as values: runs `body` and hands back what it returns, or
// the `Error` it threw as a Failure with the same code and the error's own words as the cause.
// Any other exception passes through. Each library names its own form (CatchArchiveError, ...).
template <typename Error, typename Body>
auto CatchAsFailure(Body&& body)
    -> Result<std::invoke_result_t<Body&>, decltype(std::declval<const Error&>().code())> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (const Error& error) {
    return Fail(error.code(), std::string(error.what()));
  }
}

}  // namespace lumora
