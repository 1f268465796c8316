#pragma once
// Filters in the client data-set syntax the system uses, for example
//   Cc_h='1' and (Status<>'考试完毕' or Status=Null)      FileType=0
// Grammar (keywords and field names without regard to letter case):
//   expr       := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | '(' expr ')' | comparison
//   comparison := operand op operand            op: = <> != < > <= >=
//               | operand IS [NOT] NULL
//   operand    := field | [field name] | 'text' (inner quotes doubled) | integer | NULL
// Text comparison is exact (byte for byte, letter case significant). When either side is an
// integer field or an integer literal, both sides compare as numbers; an empty value is null:
// "Field=Null" holds for it, and a numeric comparison with it never holds. Anything else
// (unknown field, stray token, unclosed quote or bracket) is a FilterError, never "match all".

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/datapacket/data_packet.h"

namespace lumora {

// Always DataPacketErrc::kBadFilter.
class FilterError : public DataPacketError {
 public:
  explicit FilterError(const std::string& message)
      : DataPacketError(DataPacketErrc::kBadFilter, message) {}
};

// CatchDataPacketError for a filter expression's failures alone: any other DataPacketError
// passes through.
template <typename Body>
auto CatchFilterError(Body&& body) {
  return CatchAsFailure<FilterError>(std::forward<Body>(body));
}

class Filter {
 public:
  // Compiles the expression against the table's fields. Throws FilterError.
  static Filter Compile(std::string_view expression, std::span<const FieldDef> fields);

  ~Filter();
  Filter(Filter&&) noexcept;
  Filter& operator=(Filter&&) noexcept;

  // `values` is one row, one text per field in the order the filter was compiled against
  // (a row of another length throws FilterError).
  bool Matches(const std::vector<std::string>& values) const;
  const std::string& Text() const { return text_; }

  struct Node;  // compiled expression tree (internal)

 private:
  Filter(std::string text, size_t field_count, std::unique_ptr<Node> root);
  std::string text_;
  size_t field_count_ = 0;
  std::unique_ptr<Node> root_;
};

// The text as a filter literal: in single quotes, inner quotes doubled ("O'Neil" -> 'O''Neil').
std::string QuoteFilterLiteral(std::string_view text);

}  // namespace lumora
