#pragma once
// A Transfer whose requests run on a worker thread while the window thread goes on with its
// events (painting, timers, the status replies), so a server that answers slowly or never
// leaves the windows alive until the transfer's limit ends the request with its message.
// Each call still returns only when its request is done, as the flows expect; input events
// wait meanwhile, so no button starts another step in the middle of one. A call made while
// another is under way (from a timer that ran in between) waits for it: the inner transfer
// serves one request at a time.

#include <memory>
#include <mutex>

#include "lumora/booth/transfer.h"

namespace lumora::booth::ui {

class WindowTransfer : public Transfer {
 public:
  explicit WindowTransfer(std::unique_ptr<Transfer> inner);
  ~WindowTransfer() override;

  HttpReply Get(std::string_view command, const QueryList& query,
                const std::filesystem::path* body_file) override;
  HttpReply PostFile(std::string_view command, const QueryList& query,
                     const std::filesystem::path& file) override;
  HttpReply FtpRetrieve(std::uint16_t port, std::string_view remote_name,
                        const std::filesystem::path& local_file) override;
  HttpReply FtpStore(std::uint16_t port, std::string_view remote_folder,
                     std::string_view remote_name,
                     const std::filesystem::path& local_file) override;

 private:
  template <typename Request>
  HttpReply Run(Request request);

  std::unique_ptr<Transfer> inner_;
  std::mutex busy_;  // held by the thread whose request runs on inner_
};

}  // namespace lumora::booth::ui
