#pragma once
// Query strings of the HTTP exam protocol. Pairs are separated by "&", each part is
// percent-decoded with "+" as a blank, and the values are GBK. A parameter is looked up by
// name ignoring letter case; the first match counts and a missing parameter is empty.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::protocol {

// Percent-decodes; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text, bool plus_as_blank);

// Percent-encodes every byte outside the unreserved set (letters, digits, "-._~").
std::string PercentEncode(std::string_view bytes);

// Splits a request target into its path and its query string (without the "?").
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target);

class QueryParameters {
 public:
  QueryParameters() = default;
  explicit QueryParameters(std::string_view query);

  // The value as UTF-8, control characters turned into blanks (CleanNetworkText). Throws
  // CodecError when the value is not valid GBK.
  std::string Get(std::string_view name) const;
  // The value's bytes as they came (GBK).
  std::string GetRaw(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  const std::string* Find(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Client side: the query text "name=value&..." with each UTF-8 value converted to GBK and
// percent-encoded. Throws CodecError for a character GBK cannot hold.
std::string BuildQuery(const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace lumora::protocol
