#pragma once
// The booth's requests to the server: HTTP commands (one request per connection) and the FTP
// download and upload. The flows talk to this interface; CurlTransfer is the real one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/booth/booth_errc.h"
#include "lumora/common/result.h"

namespace lumora::booth {

struct HttpReply {
  long status = 0;
  // Success: the request went through and the status was 200 (FTP: 2xx). Otherwise the code
  // and the cause, for logs.
  Status<BoothErrc> outcome;
  // Result header fields by lower-case name, values converted from GBK to UTF-8 (a value
  // that is not GBK is kept as it came).
  std::map<std::string, std::string> headers;
  // A missing field reads as an empty text, as the protocol says.
  std::string Field(std::string_view name) const;
  bool HasField(std::string_view name) const;
  bool ok() const { return outcome.ok(); }
  // The server could not be reached at all (the only failure worth an immediate retry).
  bool ConnectFailed() const { return !ok() && outcome.code() == BoothErrc::kConnectFailed; }
};

using QueryList = std::vector<std::pair<std::string, std::string>>;

class Transfer {
 public:
  virtual ~Transfer() = default;
  // GET of "/command?query" (values UTF-8, sent in GBK). With `body_file`, the reply body is
  // written into that file (created or overwritten) and a failure leaves what arrived.
  virtual HttpReply Get(std::string_view command, const QueryList& query,
                        const std::filesystem::path* body_file = nullptr) = 0;
  // POST of a file's bytes (the answer upload).
  virtual HttpReply PostFile(std::string_view command, const QueryList& query,
                             const std::filesystem::path& file) = 0;
  // FTP download of `remote_name` from the root into `local_file`; an existing partial file
  // is resumed. Active mode, anonymous login.
  virtual HttpReply FtpRetrieve(std::uint16_t port, std::string_view remote_name,
                                const std::filesystem::path& local_file) = 0;
  // FTP upload of `local_file` as `remote_folder`/`remote_name`.
  virtual HttpReply FtpStore(std::uint16_t port, std::string_view remote_folder,
                             std::string_view remote_name,
                             const std::filesystem::path& local_file) = 0;
};

}  // namespace lumora::booth
