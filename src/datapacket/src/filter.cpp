// The filter expression: a small lexer, a recursive-descent parser that checks every field
// name and literal against the table, and an evaluator over one row of texts.

#include "lumora/datapacket/filter.h"

#include <cstdint>
#include <optional>

#include "ascii_text.h"

namespace lumora {

using datapacket_internal::EqualsIgnoreCase;
using datapacket_internal::ParseDecimal;

namespace {

// Deeper nesting than any real filter needs; the limit keeps hostile input from
// exhausting the stack of the parser or of the tree's destructor.
constexpr int kMaxDepth = 64;

enum class Tok { kEnd, kName, kText, kNumber, kOp, kOpen, kClose };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // name, literal text, digits or operator
  size_t pos = 0;    // 1-based character position, for messages
};

enum class CompareOp { kEq, kNe, kLt, kGt, kLe, kGe };

struct Operand {
  enum Kind { kField, kText, kNumber, kNull } kind = kNull;
  size_t field = 0;
  std::string text;
  int64_t number = 0;
};

}  // namespace

struct Filter::Node {
  enum Kind { kAnd, kOr, kNot, kCompare, kIsNull, kIsNotNull } kind = kAnd;
  std::vector<std::unique_ptr<Node>> children;
  CompareOp op = CompareOp::kEq;
  bool numeric = false;
  Operand left, right;
};

namespace {

using Node = Filter::Node;

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(std::string_view text, std::span<const FieldDef> fields) : text_(text), fields_(fields) {}

  std::unique_ptr<Node> ParseAll() {
    Advance();
    std::unique_ptr<Node> root = ParseOr(0);
    if (current_.kind != Tok::kEnd) Fail("unexpected " + Describe(current_));
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what, std::optional<size_t> pos = std::nullopt) {
    throw FilterError("filter \"" + std::string(text_) + "\": " + what + " at position " +
                      std::to_string(pos.value_or(current_.pos)));
  }

  static std::string Describe(const Token& token) {
    switch (token.kind) {
      case Tok::kEnd:
        return "end of filter";
      case Tok::kText:
        return "text '" + token.text + "'";
      default:
        return "\"" + token.text + "\"";
    }
  }

  void Advance() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
    current_ = Token{};
    current_.pos = pos_ + 1;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (c == '\'') {
      current_.kind = Tok::kText;
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) Fail("unclosed quote", current_.pos);
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            current_.text += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        current_.text += text_[pos_++];
      }
    } else if (c == '[') {
      size_t close = text_.find(']', pos_ + 1);
      if (close == std::string_view::npos) Fail("unclosed \"[\"", current_.pos);
      current_.kind = Tok::kName;
      current_.text = text_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      if (current_.text.empty()) Fail("empty field name", current_.pos);
    } else if (IsDigit(c) ||
               ((c == '-' || c == '+') && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
      current_.kind = Tok::kNumber;
      current_.text += text_[pos_++];
      while (pos_ < text_.size() && IsDigit(text_[pos_])) current_.text += text_[pos_++];
      if (pos_ < text_.size() &&
          (IsNameChar(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
        Fail("malformed number", current_.pos);
      }
    } else if (IsNameStart(static_cast<unsigned char>(c))) {
      current_.kind = Tok::kName;
      while (pos_ < text_.size() && IsNameChar(static_cast<unsigned char>(text_[pos_]))) {
        current_.text += text_[pos_++];
      }
    } else if (c == '(' || c == ')') {
      current_.kind = c == '(' ? Tok::kOpen : Tok::kClose;
      current_.text = c;
      ++pos_;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      current_.kind = Tok::kOp;
      current_.text = c;
      ++pos_;
      if (pos_ < text_.size()) {
        const char d = text_[pos_];
        if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=') ||
            (c == '!' && d == '=')) {
          current_.text += d;
          ++pos_;
        }
      }
      if (current_.text == "!") Fail("unexpected \"!\"", current_.pos);
    } else {
      Fail(std::string("unexpected character \"") + c + "\"", current_.pos);
    }
  }

  bool AtKeyword(std::string_view word) const {
    return current_.kind == Tok::kName && EqualsIgnoreCase(current_.text, word);
  }

  std::unique_ptr<Node> ParseOr(int depth) {
    std::unique_ptr<Node> first = ParseAnd(depth);
    if (!AtKeyword("or")) return first;
    auto node = std::make_unique<Node>();
    node->kind = Node::kOr;
    node->children.push_back(std::move(first));
    while (AtKeyword("or")) {
      Advance();
      node->children.push_back(ParseAnd(depth));
    }
    return node;
  }

  std::unique_ptr<Node> ParseAnd(int depth) {
    std::unique_ptr<Node> first = ParseFactor(depth);
    if (!AtKeyword("and")) return first;
    auto node = std::make_unique<Node>();
    node->kind = Node::kAnd;
    node->children.push_back(std::move(first));
    while (AtKeyword("and")) {
      Advance();
      node->children.push_back(ParseFactor(depth));
    }
    return node;
  }

  std::unique_ptr<Node> ParseFactor(int depth) {
    if (depth >= kMaxDepth) Fail("nested too deeply");
    if (AtKeyword("not")) {
      Advance();
      auto node = std::make_unique<Node>();
      node->kind = Node::kNot;
      node->children.push_back(ParseFactor(depth + 1));
      return node;
    }
    if (current_.kind == Tok::kOpen) {
      Advance();
      std::unique_ptr<Node> inner = ParseOr(depth + 1);
      if (current_.kind != Tok::kClose) Fail("expected \")\" but found " + Describe(current_));
      Advance();
      return inner;
    }
    return ParseComparison();
  }

  Operand ParseOperand() {
    Operand operand;
    switch (current_.kind) {
      case Tok::kText:
        operand.kind = Operand::kText;
        operand.text = current_.text;
        break;
      case Tok::kNumber: {
        std::optional<int64_t> n = ParseDecimal(current_.text);
        if (!n) Fail("number out of range");
        operand.kind = Operand::kNumber;
        operand.number = *n;
        operand.text = current_.text;
        break;
      }
      case Tok::kName: {
        if (EqualsIgnoreCase(current_.text, "null")) {
          operand.kind = Operand::kNull;
          break;
        }
        static constexpr std::string_view kReserved[] = {"and", "or", "not", "is"};
        for (std::string_view word : kReserved) {
          if (EqualsIgnoreCase(current_.text, word)) Fail("unexpected \"" + current_.text + "\"");
        }
        operand.kind = Operand::kField;
        operand.field = FindField(current_.text);
        operand.text = current_.text;
        break;
      }
      default:
        Fail("expected a field or a value but found " + Describe(current_));
    }
    Advance();
    return operand;
  }

  size_t FindField(const std::string& name) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (EqualsIgnoreCase(fields_[i].name, name)) return i;
    }
    Fail("unknown field \"" + name + "\"");
  }

  bool IsNumericSide(const Operand& operand) const {
    return operand.kind == Operand::kNumber ||
           (operand.kind == Operand::kField && fields_[operand.field].IsInteger());
  }

  std::unique_ptr<Node> ParseComparison() {
    const size_t start = current_.pos;
    auto node = std::make_unique<Node>();
    node->left = ParseOperand();
    if (AtKeyword("is")) {
      Advance();
      bool negated = false;
      if (AtKeyword("not")) {
        negated = true;
        Advance();
      }
      if (!AtKeyword("null")) Fail("expected NULL after IS");
      Advance();
      if (node->left.kind != Operand::kField) Fail("IS NULL needs a field", start);
      node->kind = negated ? Node::kIsNotNull : Node::kIsNull;
      return node;
    }
    if (current_.kind != Tok::kOp) {
      Fail("expected a comparison operator but found " + Describe(current_));
    }
    const std::string op = current_.text;
    Advance();
    node->right = ParseOperand();
    node->kind = Node::kCompare;
    if (op == "=") {
      node->op = CompareOp::kEq;
    } else if (op == "<>" || op == "!=") {
      node->op = CompareOp::kNe;
    } else if (op == "<") {
      node->op = CompareOp::kLt;
    } else if (op == ">") {
      node->op = CompareOp::kGt;
    } else if (op == "<=") {
      node->op = CompareOp::kLe;
    } else {
      node->op = CompareOp::kGe;
    }

    // "Field = Null" and "Field <> Null" are the null tests of this syntax.
    const bool left_null = node->left.kind == Operand::kNull;
    const bool right_null = node->right.kind == Operand::kNull;
    if (left_null || right_null) {
      const Operand& other = left_null ? node->right : node->left;
      if (other.kind != Operand::kField) Fail("Null can only be compared with a field", start);
      if (node->op != CompareOp::kEq && node->op != CompareOp::kNe) {
        Fail("Null can only be tested with = or <>", start);
      }
      node->kind = node->op == CompareOp::kEq ? Node::kIsNull : Node::kIsNotNull;
      node->left = other;
      return node;
    }

    node->numeric = IsNumericSide(node->left) || IsNumericSide(node->right);
    if (node->numeric) {
      for (Operand* side : {&node->left, &node->right}) {
        if (side->kind != Operand::kText) continue;
        std::optional<int64_t> n = ParseDecimal(side->text);
        if (!n) Fail("'" + side->text + "' is not a number", start);
        side->kind = Operand::kNumber;
        side->number = *n;
      }
    }
    return node;
  }

  std::string_view text_;
  std::span<const FieldDef> fields_;
  size_t pos_ = 0;
  Token current_;
};

std::string_view TextOf(const Operand& operand, const std::vector<std::string>& values) {
  return operand.kind == Operand::kField ? std::string_view(values[operand.field])
                                         : std::string_view(operand.text);
}

std::optional<int64_t> NumberOf(const Operand& operand, const std::vector<std::string>& values) {
  if (operand.kind == Operand::kNumber) return operand.number;
  return ParseDecimal(values[operand.field]);  // empty (null) or non-numeric: no value
}

template <typename T>
bool Compare(CompareOp op, const T& a, const T& b) {
  switch (op) {
    case CompareOp::kEq:
      return a == b;
    case CompareOp::kNe:
      return a != b;
    case CompareOp::kLt:
      return a < b;
    case CompareOp::kGt:
      return a > b;
    case CompareOp::kLe:
      return a <= b;
    case CompareOp::kGe:
      return a >= b;
  }
  return false;
}

bool Evaluate(const Node& node, const std::vector<std::string>& values) {
  switch (node.kind) {
    case Node::kAnd:
      for (const auto& child : node.children) {
        if (!Evaluate(*child, values)) return false;
      }
      return true;
    case Node::kOr:
      for (const auto& child : node.children) {
        if (Evaluate(*child, values)) return true;
      }
      return false;
    case Node::kNot:
      return !Evaluate(*node.children.front(), values);
    case Node::kIsNull:
      return values[node.left.field].empty();
    case Node::kIsNotNull:
      return !values[node.left.field].empty();
    case Node::kCompare:
      if (node.numeric) {
        std::optional<int64_t> a = NumberOf(node.left, values);
        std::optional<int64_t> b = NumberOf(node.right, values);
        return a && b && Compare(node.op, *a, *b);
      }
      return Compare(node.op, TextOf(node.left, values), TextOf(node.right, values));
  }
  return false;
}

}  // namespace

Filter::Filter(std::string text, size_t field_count, std::unique_ptr<Node> root)
    : text_(std::move(text)), field_count_(field_count), root_(std::move(root)) {}
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

Filter Filter::Compile(std::string_view expression, std::span<const FieldDef> fields) {
  Parser parser(expression, fields);
  std::unique_ptr<Node> root = parser.ParseAll();
  return Filter(std::string(expression), fields.size(), std::move(root));
}

bool Filter::Matches(const std::vector<std::string>& values) const {
  if (values.size() != field_count_) {
    throw FilterError("filter \"" + text_ + "\" was made for a table of another shape");
  }
  return Evaluate(*root_, values);
}

std::string QuoteFilterLiteral(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

}  // namespace lumora
