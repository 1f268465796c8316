// Raw bytes through Beast's request parser, then the exam protocol's dispatch, against a
// server home with a row, a test, a web folder and an FTP folder. Nothing may crash and
// nothing may be written outside the home.
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "lumora/server/core/server_core.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/http_exam_protocol.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace lumora::server;

struct Home {
  Home() {
    folder = fs::temp_directory_path() / ("lumora-fuzz-http-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Web");
    fs::create_directories(folder / "Ftp" / "UploadDir");
    std::ofstream(folder / "Web" / "index.html") << "<html></html>";
    std::ofstream(folder / "Ftp" / "a.zip") << "zip";
    core = std::make_unique<ServerCore>(
        ServerCoreOptions{folder, "1.0.0.0", [](std::string_view) { return "t"; }, {}});
    CandidateRow row;
    row.caption = "0101";
    core->Candidates().Fill({row});
    core->Tests().Set({{"a.zip", "id", "key"}, {"b.zip", "id2", "key2"}});
    protocol = std::make_unique<HttpExamProtocol>(CoreNetworkParts(*core).http);
  }
  ~Home() {
    protocol.reset();
    core.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  std::unique_ptr<ServerCore> core;
  std::unique_ptr<HttpExamProtocol> protocol;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Home home;
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(1 << 16);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;
  const auto& request = parser.get();
  HttpRequestData request_data{std::string(request.method_string()),
                               std::string(request.target()),
                               request.body(),
                               "127.0.0.1",
                               1234,
                               nullptr,
                               {}};
  (void)home.protocol->Handle(request_data);
  return 0;
}
