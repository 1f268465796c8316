#pragma once
// One simulated booth's way through a sitting, at the protocol level.

#include <atomic>
#include <string>

#include "booth_state.h"
#include "sim_options.h"
#include "stage_table.h"

namespace lumora::sim {

enum class BoothRole { kNormal, kNeverUpload, kDisconnectUpload, kCorrupt };
std::string_view RoleName(BoothRole role);

struct BoothPlan {
  BoothRole role = BoothRole::kNormal;
  bool record_fail = false;
  int index = 0;  // for alternating channels
};

struct BoothOutcome {
  bool finished = false;  // reported /Over
  bool exited = false;    // told to leave by the server
  std::string failed_stage;
  std::string error;
};

// Counts booths that reached /Wait (or gave up before it), for the start barrier.
struct WaitBarrier {
  std::atomic<int> settled{0};
};

BoothOutcome RunBooth(const SimOptions& options, const BoothPlan& plan, BoothState& booth,
                      StageTable& table, WaitBarrier& barrier);

}  // namespace lumora::sim
