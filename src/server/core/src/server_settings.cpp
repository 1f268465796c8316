#include "lumora/server/core/server_settings.h"

#include <system_error>

#include "lumora/common/ascii_text.h"
#include "lumora/common/ini_file.h"
#include "lumora/common/version.h"
#include "lumora/server/core/server_paths.h"

namespace lumora::server {
namespace {

constexpr int kDefaultSampleRate = 16000;
constexpr int kAcceptedSampleRates[] = {16000, 11000, 8000};
constexpr std::size_t kDriveRootLength = 3;

int ReadInt(const IniFile& ini, std::string_view section, std::string_view key, int fallback) {
  return static_cast<int>(ini.ReadInteger(section, key, fallback));
}

std::string ReadTrimmed(const IniFile& ini, std::string_view section, std::string_view key,
                        std::string_view fallback) {
  return Trim(ini.ReadString(section, key, fallback));
}

std::size_t CharacterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string ClientVersionForCheck(const ServerSettings& settings) {
  if (!settings.client_version.empty()) return settings.client_version;
  return std::to_string(LUMORA_VERSION_MAJOR) + "." + std::to_string(LUMORA_VERSION_MINOR);
}

ServerSettings ReadServerSettings(const ServerPaths& paths, std::string_view own_version) {
  const IniFile ini(paths.parameters_ini);
  ServerSettings s;
  s.http_port = ini.ReadString("Server", "HttpPort", s.http_port);
  s.ftp_port = ini.ReadString("Server", "FtpPort", s.ftp_port);
  s.file_server = ini.ReadString("Server", "FileServer", s.file_server);
  s.udp_active = ini.ReadBool("Server", "UDPActive", s.udp_active);
  s.udp_send_tq = ini.ReadBool("Server", "UDPSendTQ", s.udp_send_tq);
  s.title = ini.ReadString("Server", "title", s.title);
  s.all_server_response = ini.ReadBool("Server", "AllServerResponse", s.all_server_response);
  s.rewrite_xml = ini.ReadBool("Server", "RewriteXml", s.rewrite_xml);
  s.admin_password = ini.ReadString("Server", "AdminPassword", s.admin_password);
  s.version = ReadTrimmed(ini, "version", "version", "");
  s.client_version = ini.ReadString("Version", "Client", "");

  s.work_disk = ini.ReadString("Client", "WorkDisk", s.work_disk);
  s.rewrite = ini.ReadBool("Client", "Rewrite", s.rewrite);
  s.replay = ini.ReadBool("Client", "Replay", s.replay);
  s.usemp3format = ini.ReadBool("Client", "Usemp3format", s.usemp3format);
  s.no_sound_rate = ReadTrimmed(ini, "Client", "NoSoundRate", s.no_sound_rate);
  s.sample_rate = ReadInt(ini, "Client", "SampleRate", kDefaultSampleRate);
  bool accepted = false;
  for (int rate : kAcceptedSampleRates) accepted = accepted || rate == s.sample_rate;
  if (!accepted) s.sample_rate = kDefaultSampleRate;
  s.convert_format = ini.ReadString("Client", "ConvertFormat", s.convert_format);
  s.mic_position = ReadInt(ini, "Client", "MICPosition", s.mic_position);
  s.check_mode = ini.ReadString("Client", "CheckMode", s.check_mode);

  const std::string pack_to = ReadTrimmed(ini, "Setting", "PackTo", "");
  s.pack_to = pack_to.empty() ? paths.answer_summary : std::filesystem::path(pack_to);
  const std::string photo = ReadTrimmed(ini, "Setting", "Photo", "");
  s.photo = photo.empty() ? paths.photos : std::filesystem::path(photo);

  s.password = ini.ReadBool("Official", "Password", s.password);
  s.pkg_password = ini.ReadBool("Official", "PkgPassword", s.pkg_password);
  s.test_questions = ReadInt(ini, "Official", "TestQuestions", s.test_questions);
  s.random = ReadTrimmed(ini, "Official", "Random", s.random);
  s.clear_date = ini.ReadString("Official", "ClearDate", "");
  s.default_sign_key = ReadTrimmed(ini, "Official", "DefaultSignKey", s.default_sign_key);

  s.check_wave = ReadTrimmed(ini, "Upload", "CheckWave", "");
  s.check_list = ReadTrimmed(ini, "Upload", "CheckList", "");
  s.check_size = ini.ReadInteger("Upload", "CheckSize", s.check_size);
  s.check_zip_size = ini.ReadInteger("Upload", "CheckZipSize", s.check_zip_size);
  s.upload_mode = ReadInt(ini, "Upload", "Mode", s.upload_mode);
  s.upload_interval = ReadInt(ini, "Upload", "Interval", s.upload_interval);

  s.query_interval = ReadInt(ini, "UDPSendTQ", "QueryInterval", kDefaultQueryIntervalSeconds);
  if (s.query_interval <= 0) s.query_interval = kDefaultQueryIntervalSeconds;
  s.send_delay = ReadInt(ini, "UDPSendTQ", "SendDelay", s.send_delay);
  s.send_rate = ReadInt(ini, "UDPSendTQ", "SendRate", s.send_rate);

  s.next = ini.ReadBool("Kelvale", "Next", s.next);
  s.client_xuanti = ReadTrimmed(ini, "ostria", "ClientXuanti", s.client_xuanti);
  s.debug = ini.ReadBool("Debug", "Switch", s.debug);
  s.testing = ini.ReadBool("Testing", "On", s.testing);
  s.column_width = ini.ReadString("ColumnWidth", "Value", s.column_width);

  const std::string version = s.version.empty() ? std::string(own_version) : s.version;
  s.caption = s.title + "  V" + version;
  return s;
}

SettingsDialogFields SettingsDialogFieldsFrom(const ServerSettings& settings) {
  SettingsDialogFields f;
  f.pack_to = settings.pack_to;
  f.photo = settings.photo;
  int64_t disk = 0;
  f.work_disk_index = ParseIniInteger(settings.work_disk, disk) && disk >= 0 && disk <= 25
                          ? static_cast<int>(disk)
                          : 0;
  f.mic_position = settings.mic_position;
  f.udp_active = settings.udp_active;
  f.udp_send_tq = settings.udp_send_tq;
  f.rewrite = settings.rewrite;
  f.replay = settings.replay;
  f.system_test = settings.system_test;
  f.admin_password = settings.admin_password;
  f.answer_export_drive = settings.answer_export_drive;
  return f;
}

void ApplySettingsDialog(const SettingsDialogFields& fields, ServerSettings& settings,
                         const std::filesystem::path& ini_file) {
  settings.pack_to = fields.pack_to;
  settings.photo = fields.photo;
  settings.work_disk = std::to_string(fields.work_disk_index);
  settings.mic_position = fields.mic_position;
  settings.udp_active = fields.udp_active;
  settings.udp_send_tq = fields.udp_send_tq;
  settings.rewrite = fields.rewrite;
  settings.replay = fields.replay;
  settings.system_test = fields.system_test;
  settings.admin_password = Trim(fields.admin_password);
  settings.answer_export_drive = fields.answer_export_drive;

  // A folder that cannot be made makes the writes below fail, and they say which file.
  std::error_code ignored;
  std::filesystem::create_directories(ini_file.parent_path(), ignored);
  IniFile ini(ini_file);
  ini.WriteString("Client", "WorkDisk", settings.work_disk);
  ini.WriteString("Setting", "PackTo", settings.pack_to.string());
  ini.WriteString("Setting", "Photo", settings.photo.string());
  ini.WriteBool("Client", "Rewrite", settings.rewrite);
  ini.WriteString("Server", "AdminPassword", settings.admin_password);
  ini.WriteInteger("Client", "MICPosition", settings.mic_position);
}

std::optional<std::string> AcceptChosenFolder(std::string_view chosen) {
  if (chosen.empty()) return std::nullopt;
  std::string folder(chosen);
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  if (CharacterCount(folder) <= kDriveRootLength) return std::nullopt;
  return folder;
}

ColumnWidths SetColumnWidth(std::string_view text, ColumnWidths widths) {
  for (int column = 0; column < kWidthColumns; ++column) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) break;
    int64_t width = 0;
    if (ParseIniInteger(text.substr(0, comma), width)) {
      widths[static_cast<std::size_t>(column)] = static_cast<int>(width);
    }
    text.remove_prefix(comma + 1);
  }
  return widths;
}

std::string ColumnWidthText(const ColumnWidths& widths) {
  std::string text;
  for (int width : widths) text += std::to_string(width) + ",";
  return text;
}

void SaveColumnWidth(const ServerPaths& paths, const ColumnWidths& widths) {
  std::error_code ec;
  // A folder that cannot be made fails the write below, which says so.
  std::filesystem::create_directories(paths.data, ec);
  IniWriteString(paths.parameters_ini, "ColumnWidth", "Value", ColumnWidthText(widths));
}

void ApplySettingsDialog(const SettingsDialogFields& fields, SettingsStore& running,
                         const ServerPaths& paths) {
  ServerSettings next = *running.Get();
  // The running values change even when the file cannot be written; the error is the caller's.
  try {
    ApplySettingsDialog(fields, next, paths.parameters_ini);
  } catch (...) {
    running.Set(std::move(next));
    throw;
  }
  running.Set(std::move(next));
}

void SaveColumnWidths(const ColumnWidths& widths, SettingsStore& running,
                      const ServerPaths& paths) {
  SaveColumnWidth(paths, widths);
  ServerSettings next = *running.Get();
  next.column_width = ColumnWidthText(widths);
  running.Set(std::move(next));
}

}  // namespace lumora::server
