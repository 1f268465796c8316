#pragma once
// The six client-state icons of the candidate list, drawn in code at 16 x 16 (report view) and
// 30 x 30 (large icons): 0 silent or not logged in, 1 logged in, 2 receiving the test or
// waiting, 3 taking the exam or uploading, 4 finished, 5 state unknown to this server.

#include <QIcon>
#include <QPixmap>

namespace lumora::server::ui {

inline constexpr int kStateIconCount = 6;
inline constexpr int kSmallIconSize = 16;
inline constexpr int kLargeIconSize = 30;

QPixmap StatePixmap(int index, int size);
// Both sizes; an index outside 0..5 gives icon 0.
const QIcon& StateIcon(int index);

}  // namespace lumora::server::ui
