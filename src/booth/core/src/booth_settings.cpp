#include "lumora/booth/booth_settings.h"

#include "lumora/common/ini_file.h"
#include "lumora/protocol/ascii.h"
#include "lumora/protocol/http_command.h"

namespace lumora::booth {

namespace h = protocol::header;

bool FlagEqualsTrue(std::string_view text) { return protocol::EqualsIgnoreCase(text, "true"); }

bool FlagContainsTrue(std::string_view text) { return text.find("true") != std::string_view::npos; }

int IntegerOr(std::string_view text, int fallback) {
  int64_t value = 0;
  if (!ParseIniInteger(text, value) || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int>(value);
}

std::string TrimText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

CheckResult ApplyCheckReply(const HttpReply& reply, ExamSettings& s) {
  CheckResult r;
  r.id = reply.Field(h::kCheckId);
  r.name = reply.Field(h::kCheckName);
  r.status = reply.Field(h::kCheckStatus);
  r.work_disk = reply.Field(h::kWorkDisk);
  r.server_time = reply.Field(h::kServerTime);
  r.client_vision = reply.Field(h::kClientVision);
  s.check_size = IntegerOr(reply.Field(h::kCheckSize), 10240);
  s.check_zip_size = IntegerOr(reply.Field(h::kCheckZipSize), 10240);
  s.debug = FlagEqualsTrue(reply.Field(h::kDebug));
  s.testing = FlagEqualsTrue(reply.Field(h::kTesting));
  s.answer_encrypt = FlagEqualsTrue(reply.Field(h::kAnswerEncrypt));
  s.check_wave = reply.Field(h::kCheckWave);
  s.check_list = reply.Field(h::kCheckList);
  s.mic_position = IntegerOr(reply.Field(h::kMicPosition), -1);
  s.admin_password = TrimText(reply.Field(h::kAdminPassword));
  s.check_mode = TrimText(reply.Field(h::kCheckMode));
  return r;
}

LoginResult ApplyLoginReply(const HttpReply& reply, ExamSettings& s) {
  LoginResult r;
  auto read = [&](std::string_view name) {
    ++r.fields_read;
    return reply.Field(name);
  };
  r.id = read(h::kLoginId);
  r.name = read(h::kLoginName);
  r.status = read(h::kLoginStatus);
  r.efile = read(h::kEFile);
  r.qid = read(h::kQId);
  r.dkey = read(h::kDKey);
  s.replay = FlagContainsTrue(read(h::kReplay));
  s.rewrite = FlagContainsTrue(read(h::kRewrite));
  s.udp_active = FlagContainsTrue(read(h::kUdpActive));
  s.all_server_response = FlagContainsTrue(read(h::kAllServerResponse));
  s.use_mp3_format = FlagEqualsTrue(read(h::kUseMp3Format));
  s.convert_format = read(h::kConvertFormat);
  s.sample_rate = IntegerOr(read(h::kSampleRate), 16000);
  s.udp_send_tq = FlagContainsTrue(read(h::kUdpSendTq));
  s.random = read(h::kRandom);
  s.no_sound_rate = read(h::kNoSoundRate);
  s.file_server = read(h::kFileServer);
  s.ftp_port = read(h::kFtpPort);
  r.saved_answers = protocol::ParseSavedAnswerList(reply.Field(h::kSavedAnswers));
  return r;
}

}  // namespace lumora::booth
