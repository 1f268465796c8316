#pragma once
// Transfer on libcurl. One request per connection (the server closes after each answer);
// every connection leaves from the booth's own address, which is also the address of FTP's
// active-mode data connection. Used from one thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lumora/booth/transfer.h"

namespace lumora::booth {

// A booth on a dead LAN, or facing a server that accepts and then says nothing, must come back
// to the candidate with its message: connecting is limited, a transfer that moves no byte for
// `no_progress` ends, and no transfer may take longer in all than `no_progress` plus its size
// at `slowest_rate` (a trickle of a few bytes a second is as useless as silence).
inline constexpr std::chrono::milliseconds kConnectLimit{10000};
inline constexpr std::chrono::milliseconds kNoProgressLimit{30000};
inline constexpr std::int64_t kSlowestTransferRate = 16 * 1024;  // bytes per second

struct TransferLimits {
  std::chrono::milliseconds connect = kConnectLimit;
  std::chrono::milliseconds no_progress = kNoProgressLimit;
  std::int64_t slowest_rate = kSlowestTransferRate;
};

// How long a transfer of `size_bytes` (the larger of what is announced and what has moved)
// may take in all.
std::chrono::milliseconds TotalTransferLimit(const TransferLimits& limits, std::int64_t size_bytes);

struct CurlTransferConfig {
  std::string server_host;
  std::uint16_t http_port = 80;
  std::string local_address;  // empty: the system chooses
  // The FTP account, given on FTP connections only (never as HTTP credentials).
  std::string ftp_user = "ftp";
  std::string ftp_password = "booth@lumora";  // the fixed anonymous password; a setting
  TransferLimits limits;
  // Called on the transfer's thread while it runs, with the bytes moved so far and the size
  // (0 while unknown); returning false aborts the transfer (the program is closing).
  std::function<bool(std::int64_t bytes, std::int64_t total)> progress;
};

class CurlTransfer : public Transfer {
 public:
  explicit CurlTransfer(CurlTransferConfig config);
  ~CurlTransfer() override;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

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
  struct Handle;
  CurlTransferConfig config_;
  std::unique_ptr<Handle> handle_;
};

// curl_global_init; call once before any thread starts.
void InitCurl();

// Parses one raw header line into `headers` (lower-case name, GBK value converted); a folded
// continuation line (starting with a blank or tab) is appended to the previous field.
void AddHeaderLine(std::string_view line, std::map<std::string, std::string>& headers,
                   std::string& last_name);

}  // namespace lumora::booth
