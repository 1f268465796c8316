#pragma once
// The main toolbar's buttons and the pop-up's pause item as one object the windows bind to:
// the sitting commands change it, the windows mirror it.

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::server {

// Left to right as the toolbar shows them.
enum class ToolbarButton : std::size_t {
  kLoadTests,     // tbtnLoad1 装入试题
  kImportRoster,  // tbtnLoad2 导入考生
  kLogin,         // tbtnLogin 允许登录
  kStart,         // tbtnStart 开始考试
  kOver,          // tbtnOver 考试完毕
  kNext,          // ToolButton1 继续下场
  kExport,        // btnExport 导出答案
  kDeal,          // tbtnDeal 异常处理
  kCollection,    // tbtnCollection 答案收集
  kSetting,       // tbtnSetting 系统设置
  kShut,          // tbtnShut 清除历史
  kRosterPad,     // ToolButton3 RosterPad
  kExit,          // tbtnExit 退出
};
inline constexpr std::size_t kToolbarButtonCount = 13;

struct ToolbarButtonInfo {
  std::string_view name;  // the component name
  std::string_view caption;
  std::string_view hint;  // empty: none
};

inline constexpr std::array<ToolbarButtonInfo, kToolbarButtonCount> kToolbarButtons = {{
    {"tbtnLoad1", "装入试题", "装入本次考试的试题"},
    {"tbtnLoad2", "导入考生", "导入本次考试的考生"},
    {"tbtnLogin", "允许登录", "允许考生登录到考试系统"},
    {"tbtnStart", "开始考试", "正式开始考试"},
    {"tbtnOver", "考试完毕", "结束本次考试"},
    {"ToolButton1", "继续下场", ""},
    {"btnExport", "导出答案", "导出答案"},
    {"tbtnDeal", "异常处理", "查看Ftp服务信息"},
    {"tbtnCollection", "答案收集", ""},
    {"tbtnSetting", "系统设置", "设置系统的参数"},
    {"tbtnShut", "清除历史", ""},
    {"ToolButton3", "RosterPad", ""},
    {"tbtnExit", "退出", "退出考试系统"},
}};

inline constexpr std::string_view kPauseCaption = "暂停";
inline constexpr std::string_view kContinueCaption = "继续";

// The sitting's place in its life, as the toolbar shows it.
enum class SittingPhase { kIdle, kReady, kLoginAllowed, kStarted, kClosed };

class ToolbarState {
 public:
  // The start-up state: load, import and the always-available buttons enabled; "继续下场"
  // shown only when [Kelvale] Next is true.
  explicit ToolbarState(bool next_visible = false);

  bool Enabled(ToolbarButton button) const;
  void SetEnabled(ToolbarButton button, bool enabled);
  void SetEnabled(std::initializer_list<ToolbarButton> buttons, bool enabled);
  bool NextVisible() const;
  void SetNextVisible(bool visible);

  // The pop-up's pause item: enabled from Start to End; its caption toggles 暂停/继续.
  bool PauseEnabled() const;
  void SetPauseEnabled(bool enabled);
  std::string_view PauseCaption() const;
  void SetPausing(bool paused);  // true shows "继续"

  SittingPhase Phase() const;
  void SetPhase(SittingPhase phase);

  // The windows hear every change (on the changing thread, without the lock held).
  using Listener = std::function<void()>;
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

  // The buttons that every state but "login allowed" and "started" offers.
  static constexpr std::array<ToolbarButton, 7> kAlwaysAvailable = {
      ToolbarButton::kExport,  ToolbarButton::kDeal, ToolbarButton::kCollection,
      ToolbarButton::kSetting, ToolbarButton::kShut, ToolbarButton::kRosterPad,
      ToolbarButton::kExit};

 private:
  void Changed();

  // Guards everything below; the proctor's thread writes, windows may read from theirs.
  mutable std::mutex mutex_;
  std::array<bool, kToolbarButtonCount> enabled_{};
  bool next_visible_ = false;
  bool pause_enabled_ = false;
  bool paused_ = false;
  SittingPhase phase_ = SittingPhase::kIdle;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_listener_ = 1;
};

}  // namespace lumora::server
