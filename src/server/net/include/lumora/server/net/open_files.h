#pragma once
// Open files (sockets among them) are the services' scarcest resource: every connection of a
// booth, idle or not, holds one. The usual soft limit of 1024 is far below what an exam room
// with idle or stuck clients can hold open.

#include <chrono>
#include <cstdint>

namespace lumora::server {

// Raises the soft limit of open files to the hard limit. Returns the soft limit in force
// afterwards (0 when it cannot be read).
std::uint64_t RaiseOpenFilesLimit();

// An accept that failed (out of file descriptors above all) is tried again after this pause,
// so that a listener never spins on an error while the connections it has go on.
inline constexpr std::chrono::milliseconds kAcceptRetryPause{250};

}  // namespace lumora::server
