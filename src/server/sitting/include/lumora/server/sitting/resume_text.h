#pragma once
// The proctor's words about resuming a sitting at start-up. The window shows them in message
// boxes and the headless console echoes the same boxes, so both say the same; the causes (file
// names, the system's words) go to the diagnostic log and the console's own lines instead.

#include <string>

#include "lumora/server/sitting/sitting_controller.h"
#include "lumora/server/sitting/sitting_journal.h"

namespace lumora::server {

// Why there is no sitting to resume: "没有可以恢复的考试：" and the reason the read gives.
std::string NothingToResumeText(const JournalReadOutcome& read);

// "考试已恢复：N 名考生的状态已经恢复。" for a resumed sitting, else "不能恢复考试：" and why.
std::string ResumeOutcomeText(const ResumeOutcome& outcome);

}  // namespace lumora::server
