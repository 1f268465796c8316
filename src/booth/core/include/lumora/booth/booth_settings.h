#pragma once
// The booth's process-wide settings with their start values, and how the server's /Check and
// /login replies replace them.

#include <string>
#include <string_view>
#include <vector>

#include "lumora/booth/transfer.h"
#include "lumora/protocol/saved_answer.h"

namespace lumora::booth {

// The built-in administrator password: the same default as the server's.
inline constexpr std::string_view kDefaultAdminPassword = "plovkert";

// Flags read as "equals true, ignoring letter case" (Debug, Testing, AnswerEncrypt,
// Usemp3format).
bool FlagEqualsTrue(std::string_view text);
// Flags read as "contains true, exact letter case" (Replay, Rewrite, UDPActive, UDPSendTQ,
// AllServerResponse).
bool FlagContainsTrue(std::string_view text);
// The platform's integer reading with a default for anything that is not a number.
int IntegerOr(std::string_view text, int fallback);
// Blanks and control characters removed at both ends, as the platform's Trim does.
std::string TrimText(std::string_view text);

struct ExamSettings {
  bool debug = false;
  bool testing = false;
  bool answer_encrypt = false;
  int check_size = 10240;
  int check_zip_size = 10240;
  int mic_position = -1;
  std::string admin_password{kDefaultAdminPassword};  // secret: never logged
  std::string check_mode;
  bool all_server_response = false;
  bool replay = false;
  bool rewrite = false;
  bool udp_send_tq = false;
  int sample_rate = 16000;
  std::string no_sound_rate = "0.5";
  // Received and kept; no behaviour depends on them.
  std::string check_wave, check_list, convert_format, random;
  bool udp_active = true;
  bool use_mp3_format = false;
  // Connection settings that /login replaces.
  std::string file_server = "FTP";
  std::string ftp_port = "21";
};

// What /Check answered besides the settings.
struct CheckResult {
  std::string id, name, status, work_disk, server_time, client_vision;
};
// Reads /Check's fields into `settings` and returns the others.
CheckResult ApplyCheckReply(const HttpReply& reply, ExamSettings& settings);

struct LoginResult {
  std::string id, name, status, efile, qid, dkey;
  int fields_read = 0;  // the count the login failure message names
  // Our own field: the answers the console kept for a candidate continued on this station.
  // Not counted in fields_read (a described console never sends it).
  std::vector<protocol::SavedAnswerEntry> saved_answers;
};
// Reads /login's fields into `settings` and returns the others. nosoundrate, FileServer and
// FtpPort replace their settings even when empty.
LoginResult ApplyLoginReply(const HttpReply& reply, ExamSettings& settings);

}  // namespace lumora::booth
