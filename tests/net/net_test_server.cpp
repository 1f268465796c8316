// A server core with its network services on loopback, driven line by line from standard
// input by the whole-system tests of the services. Every command answers with lines ending
// in "ok" (or "error ...") so that the test can wait for it.
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"
#include "lumora/server/net/core_network_parts.h"
#include "lumora/server/net/network_services.h"

namespace {

using namespace lumora::server;

std::mutex output_mutex;

void Print(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << std::endl;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string KindName(BroadcastAction::Kind kind) {
  using Kind = BroadcastAction::Kind;
  switch (kind) {
    case Kind::kOpenProgress:
      return "open";
    case Kind::kProgressRange:
      return "range";
    case Kind::kProgressStep:
      return "step";
    case Kind::kCloseProgress:
      return "close";
    case Kind::kFinished:
      return "finished";
    default:
      return "other";
  }
}

bool ApplySetting(ServerCore& core, const std::string& key, const std::string& value) {
  ServerSettings s = *core.Settings();
  if (key == "client_xuanti") {
    s.client_xuanti = value;
  } else if (key == "system_test") {
    s.system_test = value == "1";
  } else if (key == "photo") {
    s.photo = value;
  } else if (key == "send_rate") {
    s.send_rate = std::stoi(value);
  } else if (key == "send_delay") {
    s.send_delay = std::stoi(value);
  } else if (key == "query_interval") {
    s.query_interval = std::stoi(value);
  } else {
    return false;
  }
  core.SetSettings(std::move(s));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home;
  NetworkOptions options;
  options.threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--home") {
      home = value;
    } else if (name == "--threads") {  // the benchmarks run the console's own number
      options.threads = static_cast<std::size_t>(std::stoul(value));
    } else if (IsNetworkArgument(name)) {
      if (const auto applied = ApplyNetworkArgument(name, value, options); !applied) {
        std::cerr << applied.cause() << '\n';
        return 2;
      }
    }
  }
  if (home.empty()) {
    std::cerr << "usage: net_test_server --home DIR [--bind A] [--broadcast A] ...\n";
    return 2;
  }
  ServerCore core(ServerCoreOptions{home, "1.0.0.0", {}, {}});
  ScriptedPrompts prompts;
  prompts.SetDefaultAnswer(true);
  NetworkServices services(CoreNetworkParts(core), options);
  services.Udp().SetBroadcastListener([](const BroadcastAction& action) {
    Print("broadcast " + KindName(action.kind) + " " + std::to_string(action.value));
  });
  const auto udp = services.Udp().OpenAndWait();
  const auto http = services.Http().Toggle();
  const auto ftp = services.Ftp().Toggle();
  if (!udp || !http || !ftp) {
    std::cerr << "start failed:";
    if (!udp) std::cerr << ' ' << udp.Describe();
    if (!http) std::cerr << ' ' << http.Describe();
    if (!ftp) std::cerr << ' ' << ftp.Describe();
    std::cerr << '\n';
    return 1;
  }
  Print("ready http=" + std::to_string(services.Http().Port()) +
        " ftp=" + std::to_string(services.Ftp().Port()) +
        " udp=" + std::to_string(services.Udp().ListenPort()));

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto words = Split(line, ' ');
    if (words.empty()) continue;
    const std::string& command = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    try {
      if (command == "quit") {
        break;
      } else if (command == "rows") {
        std::vector<CandidateRow> rows;
        for (const auto& job : args) {
          const auto fields = Split(job, ':');
          CandidateRow row;
          row.caption = fields.at(0);
          row.sub_items[kSubName] = fields.size() > 1 ? fields[1] : "";
          row.sub_items[kSubStatus] = fields.size() > 2 ? fields[2] : "";
          rows.push_back(row);
        }
        core.Candidates().Fill(std::move(rows));
      } else if (command == "tests") {
        LoadedTestSet tests;
        for (const auto& job : args) {
          const auto fields = Split(job, ':');
          tests.push_back({fields.at(0), fields.at(1), fields.at(2)});
        }
        core.Tests().Set(std::move(tests));
      } else if (command == "login-count") {
        core.State().SetLoginCount(std::stoi(args.at(0)));
      } else if (command == "expected") {
        core.State().SetExpectedCount(std::stoi(args.at(0)));
      } else if (command == "started") {
        core.State().SetExamStarted(args.at(0) == "1");
      } else if (command == "closed") {
        core.Candidates().SetSittingClosed(args.at(0) == "1");
      } else if (command == "setting") {
        if (!ApplySetting(core, args.at(0), args.size() > 1 ? args[1] : "")) {
          Print("error unknown setting");
          continue;
        }
      } else if (command == "free-users") {
        core.State().FillFreeUserQueue(args);
      } else if (command == "row") {
        const auto row = core.Candidates().Row(args.at(0));
        if (!row) {
          Print("error no row");
          continue;
        }
        std::string text = "row " + row->caption;
        for (const auto& sub : row->sub_items) text += "\t" + sub;
        Print(text + "\t" + std::to_string(row->icon));
      } else if (command == "log") {
        auto& logs = core.Logs();
        const LineLog& log = args.at(0) == "http"  ? logs.http
                             : args.at(0) == "ftp" ? logs.ftp
                                                   : logs.monitor;
        for (const auto& entry : log.Lines()) Print("log " + entry);
      } else if (command == "login-count?") {
        Print("value " + std::to_string(core.State().LoginCount()));
      } else if (command == "record-fail") {
        Print("value " + core.State().RecordFailText());
      } else if (command == "web-ips") {
        Print("value " + core.State().WebClientIPs());
      } else if (command == "system-test?") {
        Print(std::string("value ") + (core.Settings()->system_test ? "1" : "0"));
      } else if (command == "poll") {
        // Shared with the poll: the promise must outlive its set_value() there.
        auto polled = std::make_shared<std::promise<void>>();
        std::future<void> end = polled->get_future();
        services.Udp().PollNow([polled] { polled->set_value(); });
        end.wait();
      } else if (command == "broadcast") {
        services.Udp().BroadcastNow();
      } else if (command == "start-broadcast-timer") {
        services.Udp().StartBroadcastTimer();
      } else if (command == "exit-all") {
        services.Control().ExitAll();
      } else if (command == "exit-selected") {
        for (const auto& exam : services.Control().ExitSelected(args, prompts)) {
          Print("unreachable " + exam);
        }
      } else if (command == "pause") {
        services.Control().PauseOrContinue();
        Print("value " + std::string(services.Control().PauseCaption()));
      } else if (command == "reset") {
        Print(std::string("value ") +
              (services.Resetter().ResetClient(args.at(0), args.at(1)) ? "1" : "0"));
      } else if (command == "ftp-port?") {
        Print("value " + std::to_string(services.Ftp().Port()));
      } else if (command == "ftp-toggle") {
        // 0 started, 1 stopped, 2 failed with the proctor's message or else the cause.
        const auto outcome = services.Ftp().Toggle();
        if (outcome) {
          Print("value " + std::to_string(static_cast<int>(*outcome)) + " ");
        } else {
          const std::string_view message = ServiceStartMessage(outcome.code());
          Print("value 2 " + (message.empty() ? outcome.cause() : std::string(message)));
        }
      } else {
        Print("error unknown command " + command);
        continue;
      }
      Print("ok");
    } catch (const std::exception& e) {
      Print(std::string("error ") + e.what());
    }
  }
  return 0;
}
