#pragma once
// The command line of lumora-sim.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::sim {

struct SimOptions {
  std::string server = "127.0.0.1";
  std::uint16_t http_port = 80;
  int booths = 20;
  std::vector<std::string> exam_numbers;  // --roster or --numbers; else 0001, 0002, ...
  std::string first_address = "127.0.0.2";
  std::size_t package_size = 64 * 1024;
  std::string download = "auto";  // auto (as /login says), http, ftp, udp
  std::string upload = "auto";    // auto (as /login says), http, ftp, mixed
  int record_fail = 0;            // the first N booths report a failed recording
  int never_upload = 0;           // the last booths: report /Upload, then nothing
  int disconnect_upload = 0;      // then: cut the connection half way through the upload
  int corrupt = 0;                // then: upload bytes that are no zip, and finish
  // During the exam every booth saves this many answers on the console as they are made
  // (POST /SaveAnswer), one every save_every_ms; a 404 (a console without the extension)
  // stops a booth's saving silently, as a booth does.
  int save_answers = 0;
  std::size_t answer_size = 32 * 1024;
  int save_every_ms = 0;
  // The exam takes at least this long (from /Work to /Upload), saving or not.
  int exam_ms = 0;
  std::uint16_t client_udp_port = 3333;
  std::uint16_t server_udp_port = 2222;
  std::uint16_t client_tcp_port = 9000;
  bool udp = true;
  bool tcp = true;
  int start_poll_ms = 2000;
  int start_timeout_s = 600;
  int udp_test_timeout_s = 30;
  std::string ready_file;  // created once every booth waits for the start
  // After the flows end, the listeners keep answering (the server's collection and cleaning)
  // until this file exists.
  std::string stay_until;
  bool verbose = false;
};

// nullopt after printing the problem (or the help) to stderr/stdout; `exit_code` says which.
std::optional<SimOptions> ParseSimOptions(int argc, char** argv, int& exit_code);

// The booth addresses: `count` addresses counting up from `first` (dotted IPv4).
std::optional<std::vector<std::string>> BoothAddresses(const std::string& first, int count);

}  // namespace lumora::sim
