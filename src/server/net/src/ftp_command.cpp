#include "lumora/server/net/ftp_command.h"

#include <charconv>
#include <unordered_map>

#include "lumora/protocol/ascii.h"

namespace lumora::server {
namespace {

constexpr std::size_t kMaxVerbLength = 4;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<int> ParseByteNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0 || value > 255) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<FtpCommandLine> ParseFtpCommandLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t blank = line.find(' ');
  const std::string_view verb = line.substr(0, blank);
  if (verb.empty() || verb.size() > kMaxVerbLength) return std::nullopt;
  for (const char c : verb) {
    if (!IsAsciiLetter(c)) return std::nullopt;
  }
  FtpCommandLine parsed;
  parsed.verb = std::string(verb);
  for (char& c : parsed.verb) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (blank != std::string_view::npos) parsed.argument = std::string(line.substr(blank + 1));
  return parsed;
}

std::optional<FtpHostPort> ParsePortArgument(std::string_view argument) {
  std::array<int, 6> numbers{};
  std::size_t index = 0;
  while (true) {
    const std::size_t comma = argument.find(',');
    if (index >= numbers.size()) return std::nullopt;
    const auto value = ParseByteNumber(argument.substr(0, comma));
    if (!value) return std::nullopt;
    numbers[index++] = *value;
    if (comma == std::string_view::npos) break;
    argument.remove_prefix(comma + 1);
  }
  if (index != numbers.size()) return std::nullopt;
  FtpHostPort where;
  for (std::size_t i = 0; i < 4; ++i) where.address[i] = static_cast<std::uint8_t>(numbers[i]);
  where.port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  return where;
}

std::string PassiveReply(const FtpHostPort& where) {
  std::string text = "227 Entering Passive Mode (";
  for (const auto octet : where.address) text += std::to_string(octet) + ",";
  text += std::to_string(where.port / 256) + "," + std::to_string(where.port % 256) + ").";
  return text;
}

bool IsAnonymousUser(std::string_view user) {
  using protocol::EqualsIgnoreCase;
  return EqualsIgnoreCase(user, "anonymous") || EqualsIgnoreCase(user, "ftp") ||
         EqualsIgnoreCase(user, "guest");
}

FtpVerb FtpVerbOf(std::string_view verb) {
  static const std::unordered_map<std::string_view, FtpVerb> kVerbs = {
      {"USER", FtpVerb::kUser}, {"PASS", FtpVerb::kPass}, {"SYST", FtpVerb::kSyst},
      {"PWD", FtpVerb::kPwd},   {"XPWD", FtpVerb::kPwd},  {"CWD", FtpVerb::kCwd},
      {"XCWD", FtpVerb::kCwd},  {"CDUP", FtpVerb::kCdup}, {"XCUP", FtpVerb::kCdup},
      {"TYPE", FtpVerb::kType}, {"MODE", FtpVerb::kMode}, {"STRU", FtpVerb::kStru},
      {"PORT", FtpVerb::kPort}, {"PASV", FtpVerb::kPasv}, {"RETR", FtpVerb::kRetr},
      {"STOR", FtpVerb::kStor}, {"APPE", FtpVerb::kAppe}, {"LIST", FtpVerb::kList},
      {"NLST", FtpVerb::kNlst}, {"NOOP", FtpVerb::kNoop}, {"QUIT", FtpVerb::kQuit},
      {"SIZE", FtpVerb::kSize},
  };
  const auto it = kVerbs.find(verb);
  return it == kVerbs.end() ? FtpVerb::kUnknown : it->second;
}

}  // namespace lumora::server
