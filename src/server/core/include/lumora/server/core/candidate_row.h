#pragma once
// One candidate of the sitting: the row of the candidate list, its columns and status texts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

inline constexpr int kSubItemCount = 16;

// Sub-item indexes of a candidate row (the row caption is the exam number).
enum SubItem : int {
  kSubName = 0,        // 姓名 (Xm)
  kSubCentre = 1,      // 考点 (Kc_h)
  kSubRoom = 2,        // 考场 (Ss_h)
  kSubSitting = 3,     // 场次 (Cc_h)
  kSubTestName = 4,    // 考题名称 (Kt_mc, then the assigned test)
  kSubAddress = 5,     // IP地址 (Zw_h, then the client's address)
  kSubStatus = 6,      // 状态
  kSubRecordTime = 7,  // 记录时间
  kSubProgress = 8,    // 进度
  kSubBehaviour = 9,   // 行为
  kSubRemark = 10,     // 备注
  kSubPollCount = 11,  // 计算列: status polls since the client last answered
  kSubMark = 12,       // 标记列: always empty
  kSubStageMark = 13,  // 本场考生: stage mark "1".."4"
  kSubAnswer = 14,     // 考生答案
  kSubSpare = 15,      // always empty
};

// Column captions: column 0 is the row caption, column n + 1 is sub-item n.
inline constexpr std::array<std::string_view, kSubItemCount + 1> kColumnCaptions = {
    "考号", "姓名", "考点", "考场",   "场次",   "考题名称", "IP地址",   "状态", "记录时间",
    "进度", "行为", "备注", "计算列", "标记列", "本场考生", "考生答案", ""};

// Built-in widths of all 17 columns (0 = hidden; -1 = the list's default width).
inline constexpr std::array<int, kSubItemCount + 1> kColumnWidths = {
    100, 60, 40, 40, 40, 70, 150, 70, 80, 80, 80, 500, 0, 0, 0, 0, -1};

// Status texts, the only values the server writes into sub-item 6, in exam order.
inline constexpr std::string_view kStatusLoggedIn = "已经登陆";
inline constexpr std::string_view kStatusDownloading = "下载试题";
inline constexpr std::string_view kStatusWaiting = "等待开始";
inline constexpr std::string_view kStatusWorking = "正在考试";
inline constexpr std::string_view kStatusUploading = "上传答案";
inline constexpr std::string_view kStatusUploaded = "上传完毕";
inline constexpr std::string_view kStatusFinished = "考试完毕";
inline constexpr std::array<std::string_view, 7> kStatusTexts = {
    kStatusLoggedIn,  kStatusDownloading, kStatusWaiting, kStatusWorking,
    kStatusUploading, kStatusUploaded,    kStatusFinished};

// Stage marks (sub-item 13).
inline constexpr std::string_view kStageLoggedIn = "1";
inline constexpr std::string_view kStageWaiting = "2";
inline constexpr std::string_view kStageWorking = "3";
inline constexpr std::string_view kStageFinished = "4";

// An answer the candidate's station saved on the console as it was made (our own extension of
// the protocol): the file lies in the candidate's folder below "Ftp/UploadDir/Saved".
struct SavedAnswer {
  std::string file;  // the answer file's name, as the booth packs it
  std::string md5;   // 32 lower-case hexadecimal digits of the stored bytes
  std::string item;  // the item and sub-item the answer belongs to, as the booth named them
  std::string sub;
  std::uint64_t size = 0;
  bool operator==(const SavedAnswer&) const = default;
};

// What the row shows after the status of a candidate who continues on another station.
inline constexpr std::string_view kContinuedMark = "续考";
// What the row's progress shows of the saved answers: "已存 3/5", or "已存 3" while the number
// the exam expects is unknown.
inline constexpr std::string_view kSavedAnswersMark = "已存";

struct CandidateRow {
  std::string caption;  // the exam number
  std::array<std::string, kSubItemCount> sub_items;
  int icon = 0;

  const std::string& Status() const { return sub_items[kSubStatus]; }
  const std::string& StageMark() const { return sub_items[kSubStageMark]; }
  const std::string& Address() const { return sub_items[kSubAddress]; }
  bool TakesPart() const { return !sub_items[kSubStageMark].empty(); }

  // What "当前考生" emptied of a candidate who had taken part: the address and the stage mark,
  // kept out of sight so that the answers can still be collected from that machine and the end
  // of the sitting still names the candidate. "全部考生" and a new roster forget them.
  std::string reset_address;
  std::string reset_stage_mark;
  // The address to collect from: the row's own, else the one it had before "当前考生".
  const std::string& CollectionAddress() const {
    return Address().empty() ? reset_address : Address();
  }
  // Takes part, or took part before "当前考生" emptied the row.
  bool TookPart() const { return TakesPart() || !reset_stage_mark.empty(); }

  // The answers the station saved on the console during the sitting, in the order of their
  // first save (a later save of the same name replaces the entry). Kept by every
  // initialisation: the files stay, and the end of the sitting still finds them.
  std::vector<SavedAnswer> saved_answers;
  // "换机续考": the row was emptied for a login at another station that goes on from the saved
  // answers. An initialisation ends it.
  bool continued = false;
  const SavedAnswer* FindSavedAnswer(std::string_view file) const;
  // "已存 k/n" (n when `expected` is above 0), empty without saved answers.
  std::string SavedAnswersText(int expected) const;
  // The candidate continues on another station and has logged in there.
  bool ShowsContinued() const { return continued && !Status().empty(); }
};

}  // namespace lumora::server
