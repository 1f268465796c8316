#include "control_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "lumora/protocol/records.h"

namespace lumora::sim {

namespace protocol = lumora::protocol;

namespace {

constexpr int kPollMs = 200;
constexpr int kReadTimeoutMs = 2000;

bool SameExamNumber(std::string a, std::string b) {
  const auto trim = [](std::string& s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.erase(s.begin());
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  trim(a);
  trim(b);
  return a == b;
}

// The path field of 512 ("c:\\ZUKSave\\0101.zip") or 2184 ("c:\\ZUKSave\\0101&test")
// names this booth's candidate.
bool NamesCandidate(std::string path, const std::string& exam_number, std::string_view tail) {
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string want = "\\zuksave\\" + exam_number;
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = path.find(want);
  if (at == std::string::npos) return false;
  return path.compare(at + want.size(), tail.size(), tail) == 0;
}

void WriteAll(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(connection, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

ControlListener::ControlListener(std::vector<BoothState*> booths, std::uint16_t port)
    : booths_(std::move(booths)) {
  for (BoothState* booth : booths_) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    inet_pton(AF_INET, booth->address.c_str(), &endpoint.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        listen(fd, 8) != 0) {
      close(fd);
      for (int open : sockets_) close(open);
      throw std::runtime_error("cannot listen on " + booth->address + ":" + std::to_string(port));
    }
    sockets_.push_back(fd);
  }
  thread_ = std::thread([this] { Run(); });
}

ControlListener::~ControlListener() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : sockets_) close(fd);
}

ControlCounts ControlListener::Counts() const {
  ControlCounts counts;
  counts.exits = exits_;
  counts.resets = resets_;
  counts.pauses = pauses_;
  counts.continues = continues_;
  counts.fetches = fetches_;
  counts.collects = collects_;
  counts.cleans = cleans_;
  counts.other = other_;
  std::lock_guard lock(clean_mutex_);
  counts.clean_root = clean_root_;
  return counts;
}

void ControlListener::Run() {
  std::vector<pollfd> fds;
  for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
  while (!stop_) {
    if (poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int connection = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Serve(connection, *booths_[i]);
      close(connection);
    }
  }
}

void ControlListener::Serve(int connection, BoothState& booth) {
  std::vector<std::byte> record(protocol::kControlRecordSize);
  std::size_t got = 0;
  while (got < record.size()) {
    pollfd fd{connection, POLLIN, 0};
    if (poll(&fd, 1, kReadTimeoutMs) <= 0) break;
    const ssize_t n = read(connection, record.data() + got, record.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < record.size()) return;
  const auto control = protocol::DecodeControlRecord(record);
  if (!control) return;
  switch (static_cast<protocol::ControlCode>(control->code)) {
    case protocol::ControlCode::kExit:
      ++exits_;
      booth.exited = true;
      break;
    case protocol::ControlCode::kReset:
      if (SameExamNumber(control->argument, booth.exam_number)) {
        ++resets_;
        booth.exited = true;
      }
      break;
    case protocol::ControlCode::kPause:
      if (SameExamNumber(control->argument, booth.exam_number)) {
        ++pauses_;
        booth.paused = true;
      }
      break;
    case protocol::ControlCode::kContinue:
      if (SameExamNumber(control->argument, booth.exam_number)) {
        ++continues_;
        booth.paused = false;
        booth.changed.notify_all();
      }
      break;
    case protocol::ControlCode::kFetchAnswer:
    case protocol::ControlCode::kCollectAnswer: {
      const bool fetch =
          control->code == static_cast<std::int32_t>(protocol::ControlCode::kFetchAnswer);
      std::string package;
      {
        std::lock_guard lock(booth.mutex);
        package = booth.saved_package;
      }
      // A booth that has nothing to send closes at once, as the real client does.
      if (package.empty() ||
          !NamesCandidate(control->argument, booth.exam_number, fetch ? ".zip" : "&")) {
        break;
      }
      WriteAll(connection, package);
      ++(fetch ? fetches_ : collects_);
      break;
    }
    case protocol::ControlCode::kCleanFolders: {
      ++cleans_;
      std::lock_guard lock(clean_mutex_);
      clean_root_ = control->argument;
      break;
    }
    default:
      ++other_;
      break;
  }
}

}  // namespace lumora::sim
