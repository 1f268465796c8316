#pragma once
// Transfer on libcurl. One request per connection (the server closes after each answer);
// every connection leaves from the booth's own address, which is also the address of FTP's
// active-mode data connection. Used from one thread.

#include <memory>
#include <string>

#include "lumora/booth/transfer.h"

namespace lumora::booth {

struct CurlTransferConfig {
  std::string server_host;
  std::uint16_t http_port = 80;
  std::string local_address;  // empty: the system chooses
  std::string ftp_user = "ftp";
  std::string ftp_password = "booth@lumora";  // the fixed anonymous password; a setting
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
