#include "lumora/booth/more_inf.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "lumora/common/ini_file.h"
#include "lumora/common/replace_file.h"
#include "lumora/security/des64.h"

namespace lumora::booth {

namespace fs = std::filesystem;

std::string CheckValue(std::string_view exam_number, std::string_view check_key) {
  return DesEncryptHex(exam_number, check_key);
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

MoreInf::MoreInf(fs::path working, fs::path mirror)
    : working_(std::move(working)), mirror_(std::move(mirror)) {}

void MoreInf::Mirror() const {
  if (mirror_.empty()) return;
  // A copy that cannot be made whole (a full disk) leaves the mirror as it was.
  try {
    CopyFileAtomically(working_, mirror_);
  } catch (const std::exception&) {
  }
}

void MoreInf::Write(std::string_view section, std::string_view key, std::string_view value) {
  try {
    IniWriteString(working_, section, key, value);
  } catch (...) {
    Mirror();
    throw;
  }
  Mirror();
}

void MoreInf::WriteUserInf(std::string_view efile, std::string_view exam_number,
                           std::string_view check_key, bool prefixed, std::string_view from) {
  Write("UserInf", "ItemID", efile);
  Write("UserInf", "LocalTime", LocalTimeText());
  Write("UserInf", "UserID", exam_number);
  std::string check = CheckValue(exam_number, check_key);
  if (prefixed) check = std::string(kCheckPrefix) + check;
  Write("UserInf", "check", check);
  if (!from.empty()) Write("UserInf", "from", from);
}

}  // namespace lumora::booth
