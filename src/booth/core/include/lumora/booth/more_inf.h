#pragma once
// MoreInf.ini, the booth's per-exam information file: a working copy in the temp folder that
// is copied over the candidate folder's copy after every change (also when the change
// failed), so that whoever collects the candidate folder sees the last state.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora::booth {

inline constexpr std::string_view kMoreInfName = "MoreInf.ini";
// The fixed 9-character check key of every booth and reader; a setting of the build.
inline constexpr std::string_view kDefaultCheckKey = LUMORA_BOOTH_CHECK_KEY;
inline constexpr std::string_view kCheckPrefix = "[DES]";
inline constexpr std::string_view kCollectionFrom = "答案收集";

// The check value of an exam number: DesEncryptHex under the check key.
std::string CheckValue(std::string_view exam_number, std::string_view check_key);

// The local date and time as the booth writes it ("2011-03-02 08:05:09").
std::string LocalTimeText();

class MoreInf {
 public:
  // `working`: temp folder + "MoreInf.ini"; `mirror`: candidate folder + "MoreInf.ini" (empty
  // path: no mirror).
  MoreInf(std::filesystem::path working, std::filesystem::path mirror);
  // Writes one key (UTF-8 value, stored in GBK) and mirrors. Throws std::runtime_error (or
  // CodecError) when the write fails; the mirror step has run all the same.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // [UserInf] ItemID, LocalTime, UserID and check (with the "[DES]" prefix when `prefixed`);
  // `from` is written when not empty (the TCP collection).
  void WriteUserInf(std::string_view efile, std::string_view exam_number,
                    std::string_view check_key, bool prefixed, std::string_view from = {});
  const std::filesystem::path& Working() const { return working_; }

 private:
  void Mirror() const;
  std::filesystem::path working_;
  std::filesystem::path mirror_;
};

}  // namespace lumora::booth
