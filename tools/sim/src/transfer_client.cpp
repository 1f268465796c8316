#include "transfer_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lumora::sim {

namespace {

constexpr long kConnectTimeoutMs = 10000;
constexpr long kTransferTimeoutMs = 300000;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto& headers = *static_cast<std::map<std::string, std::string>*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && line.substr(0, 5) != "HTTP/") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace(Lower(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

struct UploadSource {
  const std::string* bytes;
  std::uint64_t sent = 0;
  const UploadPolicy* policy;
};

size_t FeedUpload(char* buffer, size_t size, size_t count, void* user) {
  auto& source = *static_cast<UploadSource*>(user);
  const std::uint64_t total = source.bytes->size();
  if (source.policy && *source.policy && !(*source.policy)(source.sent, total)) {
    return CURL_READFUNC_ABORT;
  }
  const std::size_t take =
      static_cast<std::size_t>(std::min<std::uint64_t>(size * count, total - source.sent));
  std::memcpy(buffer, source.bytes->data() + source.sent, take);
  source.sent += take;
  return take;
}

}  // namespace

std::string HttpReply::Header(std::string_view name) const {
  const auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

void InitTransfers() { curl_global_init(CURL_GLOBAL_DEFAULT); }

TransferClient::TransferClient(std::string local_address, std::string server,
                               std::uint16_t http_port)
    : curl_(curl_easy_init()),
      local_address_(std::move(local_address)),
      server_(std::move(server)),
      http_port_(http_port) {}

TransferClient::~TransferClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

namespace {

HttpReply Perform(CURL* curl, const std::string& url, const std::string& local_address,
                  const std::string* upload, const UploadPolicy* policy, bool post) {
  HttpReply reply;
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_INTERFACE, local_address.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  // The FTP data connection comes back to the booth's own address (active mode).
  curl_easy_setopt(curl, CURLOPT_FTPPORT, local_address.c_str());
  UploadSource source{upload, 0, policy};
  curl_slist* no_expect = nullptr;
  if (upload) {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, FeedUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    if (post) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->size()));
      no_expect = curl_slist_append(no_expect, "Expect:");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, no_expect);
    } else {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->size()));
    }
  }
  const CURLcode code = curl_easy_perform(curl);
  if (no_expect) curl_slist_free_all(no_expect);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    reply.error = curl_easy_strerror(code);
    return reply;
  }
  const bool ftp = url.rfind("ftp:", 0) == 0;
  reply.ok = ftp ? (reply.status / 100 == 2) : reply.status == 200;
  if (!reply.ok) reply.error = "status " + std::to_string(reply.status);
  return reply;
}

}  // namespace

HttpReply TransferClient::Get(std::string_view command, std::string_view query) {
  std::string url = "http://" + server_ + ":" + std::to_string(http_port_) + std::string(command);
  if (!query.empty()) url += "?" + std::string(query);
  return Perform(static_cast<CURL*>(curl_), url, local_address_, nullptr, nullptr, false);
}

HttpReply TransferClient::Post(std::string_view command, std::string_view query,
                               const std::string& body, const UploadPolicy& policy) {
  std::string url = "http://" + server_ + ":" + std::to_string(http_port_) + std::string(command);
  if (!query.empty()) url += "?" + std::string(query);
  return Perform(static_cast<CURL*>(curl_), url, local_address_, &body, &policy, true);
}

HttpReply TransferClient::FtpRetrieve(std::uint16_t port, std::string_view path) {
  const std::string url = "ftp://" + server_ + ":" + std::to_string(port) + "/" + std::string(path);
  return Perform(static_cast<CURL*>(curl_), url, local_address_, nullptr, nullptr, false);
}

HttpReply TransferClient::FtpStore(std::uint16_t port, std::string_view folder,
                                   std::string_view name, const std::string& bytes,
                                   const UploadPolicy& policy) {
  const std::string url = "ftp://" + server_ + ":" + std::to_string(port) + "/" +
                          std::string(folder) + "/" + std::string(name);
  return Perform(static_cast<CURL*>(curl_), url, local_address_, &bytes, &policy, false);
}

}  // namespace lumora::sim
