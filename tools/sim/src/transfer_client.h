#pragma once
// The booth's HTTP and FTP requests, sent from the booth's own address with libcurl. One
// object per booth thread (a curl handle is not shared between threads).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace lumora::sim {

struct HttpReply {
  bool ok = false;  // transport worked and the status was 200
  long status = 0;
  std::string error;
  // Result headers by lower-case name (values as sent: GBK).
  std::map<std::string, std::string> headers;
  std::string body;
  std::string Header(std::string_view name) const;
};

// Gives the bytes of an upload in pieces; returning false cuts the connection (a booth that
// disconnects in the middle of an upload).
using UploadPolicy = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

class TransferClient {
 public:
  // `local_address`: the source address of every request and the FTP active-mode address.
  TransferClient(std::string local_address, std::string server, std::uint16_t http_port);
  ~TransferClient();
  TransferClient(const TransferClient&) = delete;
  TransferClient& operator=(const TransferClient&) = delete;

  // GET "/command?query".
  HttpReply Get(std::string_view command, std::string_view query);
  // POST of a body (the /UploadFile upload).
  HttpReply Post(std::string_view command, std::string_view query, const std::string& body,
                 const UploadPolicy& policy = {});

  // FTP, anonymous, active mode from the booth's address. `path` is below the FTP root, with
  // "/" between folders; RETR names may carry "&" and the exam number.
  HttpReply FtpRetrieve(std::uint16_t port, std::string_view path);
  HttpReply FtpStore(std::uint16_t port, std::string_view folder, std::string_view name,
                     const std::string& bytes, const UploadPolicy& policy = {});

 private:
  void* curl_;
  std::string local_address_;
  std::string server_;
  std::uint16_t http_port_;
};

// curl_global_init once per process, before any thread starts.
void InitTransfers();

}  // namespace lumora::sim
