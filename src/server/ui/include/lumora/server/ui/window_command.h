#pragma once
// The main window's commands that other tools and the client control carry out. The window
// offers each one's button or menu entry only when a handler is wired in for it.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server::ui {

enum class WindowCommand : std::size_t {
  kExportAnswers,          // btnExport 导出答案
  kDealWithIncidents,      // tbtnDeal 异常处理
  kCollectAnswers,         // tbtnCollection 答案收集
  kClearHistory,           // tbtnShut 清除历史
  kCleanClientFolders,     // mnuCleanTool 清除客户端工作目录工具
  kCollectAndPack,         // mnuCollectPack 收集打包答案
  kCheckAnswerPackages,    // N36 答案包检测(*.zip)
  kDecryptAnswerPackages,  // N37 答案包解密
  kExitSelected,           // mnuExitSelected 客户端控制 当前考生
  kExitAll,                // mnuExitAll 客户端控制 全部考生
  kPauseOrContinue,        // mnuPause 暂停/继续
  kInitSelected,           // mnuInitSelected 初始化 当前考生
  kInitAll,                // mnuInitAll 初始化 全部考生
  kContinueElsewhere,      // mnuContinueElsewhere 换机续考
};
inline constexpr std::size_t kWindowCommandCount = 14;

// The component name of the command's button or menu entry (its QAction's object name), as the
// window's form names it.
std::string_view ComponentName(WindowCommand command);

// One handler slot per command; an empty slot means the command is not wired in.
class WindowCommandHandlers {
 public:
  using Handler = std::function<void(const std::vector<std::string>& selected)>;

  // Only by the enum: a command that does not exist does not compile.
  Handler& operator[](WindowCommand command) { return handlers_[Index(command)]; }

  bool contains(WindowCommand command) const {
    return static_cast<bool>(handlers_[Index(command)]);
  }
  // The handler, or nullptr when none is wired in.
  const Handler* Find(WindowCommand command) const;

 private:
  static std::size_t Index(WindowCommand command) { return static_cast<std::size_t>(command); }

  std::array<Handler, kWindowCommandCount> handlers_;
};

}  // namespace lumora::server::ui
