#include "lumora/protocol/http_command.h"

#include <array>
#include <utility>

#include "lumora/protocol/ascii.h"

namespace lumora::protocol {
namespace {

constexpr std::array<std::pair<HttpCommand, std::string_view>, 21> kCommandPaths{{
    {HttpCommand::kFreeUser, "/FreeUser"},
    {HttpCommand::kCheck, "/Check"},
    {HttpCommand::kLogin, "/login"},
    {HttpCommand::kImage, "/Image"},
    {HttpCommand::kTestFile, "/TestFile"},
    {HttpCommand::kWorkDisk, "/WorkDisk"},
    {HttpCommand::kGetFtpPort, "/GetFTPPort"},
    {HttpCommand::kGetTqInfo, "/GetTQInfo"},
    {HttpCommand::kGetTestKey, "/GetTestKey"},
    {HttpCommand::kShowMicAdjustHint, "/ShowMicAdjustHint"},
    {HttpCommand::kWait, "/Wait"},
    {HttpCommand::kStart, "/Start"},
    {HttpCommand::kWork, "/Work"},
    {HttpCommand::kListenAnswer, "/ListenAnswer"},
    {HttpCommand::kUpload, "/Upload"},
    {HttpCommand::kUploadFile, "/UploadFile"},
    {HttpCommand::kUploadOver, "/UploadOver"},
    {HttpCommand::kOver, "/Over"},
    {HttpCommand::kRecordFail, "/RecordFail"},
    {HttpCommand::kSaveAnswer, "/SaveAnswer"},
    {HttpCommand::kSavedAnswer, "/SavedAnswer"},
}};

constexpr std::string_view kSessionPrefix = "/session";

}  // namespace

std::string_view HttpCommandPath(HttpCommand command) {
  for (const auto& [c, path] : kCommandPaths) {
    if (c == command) return path;
  }
  return {};
}

HttpCommand ParseHttpCommand(std::string_view path) {
  for (const auto& [command, name] : kCommandPaths) {
    if (EqualsIgnoreCase(path, name)) return command;
  }
  if (StartsWithIgnoreCase(path, kSessionPrefix)) return HttpCommand::kSession;
  return HttpCommand::kWebFolder;
}

}  // namespace lumora::protocol
