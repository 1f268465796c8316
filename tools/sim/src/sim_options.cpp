#include "sim_options.h"

#include <arpa/inet.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "lumora/common/version.h"
#include "lumora/datapacket/data_packet.h"

namespace lumora::sim {

namespace {

constexpr std::string_view kUsage = R"(usage: lumora-sim [options]
Plays a room of booths at the protocol level against a running lumora-server: /Check, /Image,
/login, the test download, /Wait, /Start polling, /Work, /ListenAnswer, /RecordFail, /Upload,
the upload stagger, the upload, /UploadOver and /Over; UDP status replies and TCP control.
  --server ADDRESS         server address (127.0.0.1)
  --http-port N            the server's HTTP port (80); the FTP port comes from /login
  --booths N               number of booths (20)
  --roster FILE            exam numbers from this roster (Ks_h, in file order)
  --numbers A,B,...        exam numbers (default 0001, 0002, ...)
  --first-address IP       address of the first booth (127.0.0.2); the others count up
  --package-size BYTES     size of each answer recording (65536)
  --download CHANNEL       auto|http|ftp|udp: how the test is fetched (auto: as /login says)
  --upload CHANNEL         auto|http|ftp|mixed: how answers go up (mixed: alternating)
  --record-fail N          the first N booths report a failed recording
  --never-upload N         N booths report /Upload and then never upload
  --disconnect-upload N    N booths cut the connection half way through the upload
  --corrupt N              N booths upload a package that is no zip archive
  --save-answers N         each booth saves N answers during the exam (POST /SaveAnswer)
  --answer-size BYTES      size of each saved answer (32768)
  --save-every-ms N        pause before each saved answer (0)
  --exam-ms N              the exam takes at least N ms from /Work to /Upload (0)
  --client-udp-port N      (3333)   --server-udp-port N (2222)   --tcp-port N (9000)
  --no-udp, --no-tcp       leave out the UDP or the TCP side
  --start-poll-ms N        /Start poll interval (2000)
  --start-timeout S        give up waiting for the start after S seconds (600)
  --ready-file FILE        created when every booth waits for the start
  --stay-until FILE        after the flows end, keep answering TCP (collection, cleaning)
                           until FILE exists
  --verbose                one line per booth and stage
  --help, -h               show this text and exit
  --version                show the version and exit
)";

std::optional<long> Number(std::string_view text) {
  try {
    std::size_t used = 0;
    const long value = std::stol(std::string(text), &used);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = text.find(',', from);
    std::string part(text.substr(from, comma - from));
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::vector<std::string>> BoothAddresses(const std::string& first, int count) {
  in_addr address{};
  if (inet_pton(AF_INET, first.c_str(), &address) != 1) return std::nullopt;
  std::uint32_t host = ntohl(address.s_addr);
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i, ++host) {
    if ((host & 0xFF) == 0 || (host & 0xFF) == 0xFF) {
      host += (host & 0xFF) == 0 ? 1 : 2;  // skip network and broadcast-looking addresses
    }
    in_addr next{htonl(host)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &next, text, sizeof text);
    addresses.emplace_back(text);
  }
  return addresses;
}

std::optional<SimOptions> ParseSimOptions(int argc, char** argv, int& exit_code) {
  SimOptions options;
  exit_code = 2;
  std::string roster;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) {
        std::cerr << "lumora-sim: " << arg << " needs a value\n";
        return std::nullopt;
      }
      return std::string_view(argv[++i]);
    };
    const auto number = [&](long min, long max) -> std::optional<long> {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto parsed = Number(*text);
      if (!parsed || *parsed < min || *parsed > max) {
        std::cerr << "lumora-sim: " << arg << " needs a number from " << min << " to " << max
                  << '\n';
        return std::nullopt;
      }
      return parsed;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      exit_code = 0;
      return std::nullopt;
    } else if (arg == "--version") {
      std::cout << "lumora-sim " << LUMORA_VERSION << '\n';
      exit_code = 0;
      return std::nullopt;
    } else if (arg == "--no-udp") {
      options.udp = false;
    } else if (arg == "--no-tcp") {
      options.tcp = false;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--server" || arg == "--first-address" || arg == "--roster" ||
               arg == "--numbers" || arg == "--download" || arg == "--upload" ||
               arg == "--ready-file" || arg == "--stay-until") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (arg == "--server") options.server = *text;
      if (arg == "--first-address") options.first_address = *text;
      if (arg == "--roster") roster = *text;
      if (arg == "--numbers") options.exam_numbers = Split(*text);
      if (arg == "--ready-file") options.ready_file = *text;
      if (arg == "--stay-until") options.stay_until = *text;
      if (arg == "--download") {
        if (*text != "auto" && *text != "http" && *text != "ftp" && *text != "udp") {
          std::cerr << "lumora-sim: --download is auto, http, ftp or udp\n";
          return std::nullopt;
        }
        options.download = *text;
      }
      if (arg == "--upload") {
        if (*text != "auto" && *text != "http" && *text != "ftp" && *text != "mixed") {
          std::cerr << "lumora-sim: --upload is auto, http, ftp or mixed\n";
          return std::nullopt;
        }
        options.upload = *text;
      }
    } else {
      std::optional<long> n;
      if (arg == "--http-port" || arg == "--client-udp-port" || arg == "--server-udp-port" ||
          arg == "--tcp-port") {
        if (!(n = number(1, 65535))) return std::nullopt;
        const auto port = static_cast<std::uint16_t>(*n);
        if (arg == "--http-port") options.http_port = port;
        if (arg == "--client-udp-port") options.client_udp_port = port;
        if (arg == "--server-udp-port") options.server_udp_port = port;
        if (arg == "--tcp-port") options.client_tcp_port = port;
      } else if (arg == "--booths") {
        if (!(n = number(1, 5000))) return std::nullopt;
        options.booths = static_cast<int>(*n);
      } else if (arg == "--package-size") {
        if (!(n = number(1, 512L << 20))) return std::nullopt;
        options.package_size = static_cast<std::size_t>(*n);
      } else if (arg == "--record-fail" || arg == "--never-upload" ||
                 arg == "--disconnect-upload" || arg == "--corrupt") {
        if (!(n = number(0, 5000))) return std::nullopt;
        int& target = arg == "--record-fail"    ? options.record_fail
                      : arg == "--never-upload" ? options.never_upload
                      : arg == "--corrupt"      ? options.corrupt
                                                : options.disconnect_upload;
        target = static_cast<int>(*n);
      } else if (arg == "--save-answers") {
        if (!(n = number(0, 1000))) return std::nullopt;
        options.save_answers = static_cast<int>(*n);
      } else if (arg == "--answer-size") {
        if (!(n = number(1, 64L << 20))) return std::nullopt;
        options.answer_size = static_cast<std::size_t>(*n);
      } else if (arg == "--exam-ms") {
        if (!(n = number(0, 86400000))) return std::nullopt;
        options.exam_ms = static_cast<int>(*n);
      } else if (arg == "--save-every-ms") {
        if (!(n = number(0, 600000))) return std::nullopt;
        options.save_every_ms = static_cast<int>(*n);
      } else if (arg == "--start-poll-ms") {
        if (!(n = number(10, 60000))) return std::nullopt;
        options.start_poll_ms = static_cast<int>(*n);
      } else if (arg == "--start-timeout") {
        if (!(n = number(1, 86400))) return std::nullopt;
        options.start_timeout_s = static_cast<int>(*n);
      } else {
        std::cerr << "lumora-sim: unknown argument \"" << arg << "\"\n" << kUsage;
        return std::nullopt;
      }
    }
  }
  if (!roster.empty()) {
    try {
      const DataPacket table = DataPacket::LoadFromFile(roster);
      const std::size_t field = table.RequireField("Ks_h");
      options.exam_numbers.clear();
      for (std::size_t row = 0; row < table.RowCount(); ++row) {
        options.exam_numbers.push_back(table.GetString(row, field));
      }
    } catch (const std::exception& error) {
      std::cerr << "lumora-sim: cannot read the roster " << roster << ": " << error.what() << '\n';
      return std::nullopt;
    }
  }
  if (options.exam_numbers.empty()) {
    for (int i = 1; i <= options.booths; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%04d", i);
      options.exam_numbers.emplace_back(text);
    }
  }
  if (static_cast<int>(options.exam_numbers.size()) < options.booths) {
    std::cerr << "lumora-sim: " << options.booths << " booths need as many exam numbers, "
              << options.exam_numbers.size() << " given\n";
    return std::nullopt;
  }
  options.exam_numbers.resize(static_cast<std::size_t>(options.booths));
  if (options.never_upload + options.disconnect_upload + options.corrupt > options.booths ||
      options.record_fail > options.booths) {
    std::cerr << "lumora-sim: more injected failures than booths\n";
    return std::nullopt;
  }
  if (!BoothAddresses(options.first_address, 1)) {
    std::cerr << "lumora-sim: --first-address needs a dotted IPv4 address\n";
    return std::nullopt;
  }
  exit_code = 0;
  return options;
}

}  // namespace lumora::sim
