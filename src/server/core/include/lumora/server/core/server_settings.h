#pragma once
// The server's running configuration, read once from "Data/Parameters.ini" at start-up, and
// the settings-dialog and column-width rules that write parts of it back.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::server {

// [UDPSendTQ] QueryInterval in seconds when missing, or 0 or less.
inline constexpr int kDefaultQueryIntervalSeconds = 5;

struct ServerPaths;

// Default test key form used for signing the packed answers before any test is loaded.
inline constexpr std::string_view kDefaultSignKey =
    "4C756D6F726144656661756C745369676E4B657930303030303030303030303030";

struct ServerSettings {
  // [Server]
  std::string http_port = "80";
  std::string ftp_port = "21";
  std::string file_server = "FTP";
  bool udp_active = true;
  bool udp_send_tq = false;
  std::string title = "Lumora";
  bool all_server_response = false;
  bool rewrite_xml = true;
  std::string admin_password = "plovkert";  // secret: never logged or shown
  // [version] version (trimmed); empty means the program's own version.
  std::string version;
  // [Version] Client
  std::string client_version;
  // [Client]
  std::string work_disk = "0";
  bool rewrite = false;
  bool replay = false;
  bool usemp3format = false;
  std::string no_sound_rate = "0.5";
  int sample_rate = 16000;
  std::string convert_format = "mp3";
  int mic_position = 0;
  std::string check_mode = "GaoKao";
  // [Setting] PackTo and Photo: the effective folders (the defaults below the program folder
  // when the keys are empty or blank).
  std::filesystem::path pack_to;
  std::filesystem::path photo;
  // [Official]
  bool password = false;
  bool pkg_password = false;
  int test_questions = 0;
  std::string random = "000";
  std::string clear_date;
  // Signing key used before any test is loaded ([Official] DefaultSignKey); secret.
  std::string default_sign_key = std::string(kDefaultSignKey);
  // [Upload]
  std::string check_wave;
  std::string check_list;
  int64_t check_size = 102400;
  int64_t check_zip_size = 102400;
  int upload_mode = 10;
  int upload_interval = 5;
  // [UDPSendTQ]; a query interval of 0 or less is read as the default.
  int query_interval = kDefaultQueryIntervalSeconds;
  int send_delay = 5;
  int send_rate = 80;
  // [Kelvale] Next
  bool next = false;
  // [ostria] ClientXuanti
  std::string client_xuanti = "0";
  // [Debug] Switch
  bool debug = false;
  // [Testing] On
  bool testing = false;
  // [ColumnWidth] Value
  std::string column_width = "100,60,40,40,40,70,150,70,70,80,80";

  // Only in memory.
  std::string answer_export_drive;
  bool system_test = false;

  // Main window caption: title + "  V" + version.
  std::string caption;
};

// Reads every key of Parameters.ini (a missing file gives all defaults) and applies the rules:
// SampleRate only 16000/11000/8000, trimmed texts, blank PackTo/Photo keep the defaults, the
// caption with `own_version` when [version] version is empty.
ServerSettings ReadServerSettings(const ServerPaths& paths, std::string_view own_version);

// The client version that /Check sends as "ClientVision": [Version] Client, or, when that is
// empty, the version of the booths of this release ("major.minor"). A booth shows its upgrade
// text when its own version is not in the text, so an empty text would show it at every login
// of an up-to-date booth.
std::string ClientVersionForCheck(const ServerSettings& settings);

// The fields of the settings dialog "系统设置".
struct SettingsDialogFields {
  std::filesystem::path pack_to;
  std::filesystem::path photo;
  int work_disk_index = 0;  // 0 "系统盘", 1..25 "C:".."Z:"
  int mic_position = 0;     // 5..95 in the dialog's spin box
  bool udp_active = true;
  bool udp_send_tq = false;
  bool rewrite = false;
  bool replay = false;
  bool system_test = false;
  std::string admin_password;
  std::string answer_export_drive;
};

SettingsDialogFields SettingsDialogFieldsFrom(const ServerSettings& settings);

// OK of the dialog: copies every field into `settings` and writes exactly [Client] WorkDisk,
// [Setting] PackTo, [Setting] Photo, [Client] Rewrite, [Server] AdminPassword and
// [Client] MICPosition to `ini_file`, keeping the rest of the file. Throws std::runtime_error
// when the file cannot be written (the running values are then already changed).
void ApplySettingsDialog(const SettingsDialogFields& fields, ServerSettings& settings,
                         const std::filesystem::path& ini_file);
// What the proctor is told when that write fails (the system's cause goes to the diagnostic
// log): the changes hold until the program ends.
inline constexpr std::string_view kSettingsNotSaved =
    "系统设置不能保存到 Parameters.ini，本次修改只在程序退出前有效！";

// The folder chooser's rule: a chosen folder always ends in a separator; a path of 3
// characters or fewer is a drive root and is refused with this message.
inline constexpr std::string_view kDriveRootRefused = "该目录不能指定为磁盘根目录!";
// Returns the folder as it is stored (with a trailing "/"), or nothing when refused.
std::optional<std::string> AcceptChosenFolder(std::string_view chosen);

// Column widths of the first eleven list columns.
inline constexpr int kWidthColumns = 11;
using ColumnWidths = std::array<int, kWidthColumns>;
inline constexpr ColumnWidths kBuiltInColumnWidths = {100, 60, 40, 40, 40, 70, 150, 70, 70, 80, 80};

// SetColumnWidth: a width is taken only from a part followed by ","; a part that is not a
// number leaves its column unchanged.
ColumnWidths SetColumnWidth(std::string_view text, ColumnWidths widths);
// The text SaveColumnWidth writes: each width followed by ",".
std::string ColumnWidthText(const ColumnWidths& widths);
// Writes [ColumnWidth] Value, creating the "Data" folder first when it is missing.
void SaveColumnWidth(const ServerPaths& paths, const ColumnWidths& widths);

// The running settings: written on the proctor's thread, read by the service threads. A
// reader takes a snapshot that stays valid while the proctor replaces the settings as a whole.
class SettingsStore {
 public:
  SettingsStore() : current_(std::make_shared<const ServerSettings>()) {}
  explicit SettingsStore(ServerSettings settings)
      : current_(std::make_shared<const ServerSettings>(std::move(settings))) {}
  std::shared_ptr<const ServerSettings> Get() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void Set(ServerSettings settings) {
    auto next = std::make_shared<const ServerSettings>(std::move(settings));
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;  // guards only the pointer swap
  std::shared_ptr<const ServerSettings> current_;
};

// The settings dialog's operations on the running settings. OK of "系统设置": applies the
// fields and writes the six keys back; the running values change even when the file cannot be
// written (the std::runtime_error is the caller's).
void ApplySettingsDialog(const SettingsDialogFields& fields, SettingsStore& running,
                         const ServerPaths& paths);
// The list's column widths, to [ColumnWidth] Value and to the running settings.
void SaveColumnWidths(const ColumnWidths& widths, SettingsStore& running, const ServerPaths& paths);

}  // namespace lumora::server
