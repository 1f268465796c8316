// lumora-sim: a room of booths at the protocol level against a running lumora-server.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "booth_flow.h"
#include "control_listener.h"
#include "sim_options.h"
#include "stage_table.h"
#include "transfer_client.h"
#include "udp_hub.h"

namespace sim = lumora::sim;

namespace {

constexpr int kExitFailed = 1;

// Which booth plays which part: failures are injected into the last booths, record-fail
// reports come from the first ones.
std::vector<sim::BoothPlan> Plans(const sim::SimOptions& options) {
  std::vector<sim::BoothPlan> plans(static_cast<std::size_t>(options.booths));
  int from_end = options.booths - 1;
  const auto assign = [&](int count, sim::BoothRole role) {
    for (int i = 0; i < count; ++i) plans[static_cast<std::size_t>(from_end--)].role = role;
  };
  assign(options.never_upload, sim::BoothRole::kNeverUpload);
  assign(options.disconnect_upload, sim::BoothRole::kDisconnectUpload);
  assign(options.corrupt, sim::BoothRole::kCorrupt);
  for (int i = 0; i < options.booths; ++i) {
    plans[static_cast<std::size_t>(i)].index = i;
    plans[static_cast<std::size_t>(i)].record_fail = i < options.record_fail;
  }
  return plans;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  const auto parsed = sim::ParseSimOptions(argc, argv, exit_code);
  if (!parsed) return exit_code;
  const sim::SimOptions& options = *parsed;
  const auto addresses = sim::BoothAddresses(options.first_address, options.booths);
  sim::InitTransfers();

  std::vector<std::unique_ptr<sim::BoothState>> booths;
  std::vector<sim::BoothState*> pointers;
  for (int i = 0; i < options.booths; ++i) {
    auto booth = std::make_unique<sim::BoothState>();
    booth->exam_number = options.exam_numbers[static_cast<std::size_t>(i)];
    booth->address = (*addresses)[static_cast<std::size_t>(i)];
    pointers.push_back(booth.get());
    booths.push_back(std::move(booth));
  }
  std::unique_ptr<sim::UdpHub> udp;
  std::unique_ptr<sim::ControlListener> tcp;
  try {
    if (options.udp) {
      udp =
          std::make_unique<sim::UdpHub>(pointers, options.client_udp_port, options.server_udp_port);
    }
    if (options.tcp)
      tcp = std::make_unique<sim::ControlListener>(pointers, options.client_tcp_port);
  } catch (const std::exception& error) {
    std::cerr << "lumora-sim: " << error.what() << '\n';
    return kExitFailed;
  }

  std::cout << "lumora-sim: " << options.booths << " booths from " << options.first_address
            << " against " << options.server << ":" << options.http_port << std::endl;
  const std::vector<sim::BoothPlan> plans = Plans(options);
  sim::StageTable table;
  sim::WaitBarrier barrier;
  std::vector<sim::BoothOutcome> outcomes(pointers.size());
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < pointers.size(); ++i) {
    threads.emplace_back(
        [&, i] { outcomes[i] = sim::RunBooth(options, plans[i], *pointers[i], table, barrier); });
  }
  // Tell whoever drives the server that the room waits for the start.
  while (barrier.settled.load() < options.booths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << "all booths waiting" << std::endl;
  if (!options.ready_file.empty()) std::ofstream(options.ready_file) << "waiting\n";
  for (std::thread& thread : threads) thread.join();
  if (!options.stay_until.empty()) {
    std::cout << "all booths finished" << std::endl;
    std::error_code ec;
    while (!std::filesystem::exists(options.stay_until, ec)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  table.Print(std::cout);
  int finished = 0;
  int unexpected = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const sim::BoothOutcome& outcome = outcomes[i];
    const sim::BoothState& booth = *pointers[i];
    if (outcome.finished) ++finished;
    const bool injected = plans[i].role != sim::BoothRole::kNormal;
    if (injected && (outcome.failed_stage.empty() || plans[i].role == sim::BoothRole::kCorrupt)) {
      std::cout << "injected " << sim::RoleName(plans[i].role) << ": " << booth.exam_number << " "
                << booth.address << '\n';
    }
    if (plans[i].record_fail) std::cout << "record-fail: " << booth.exam_number << '\n';
    if (!outcome.failed_stage.empty()) {
      ++unexpected;
      std::cout << "FAILED " << booth.exam_number << " " << booth.address << " at "
                << outcome.failed_stage << ": " << outcome.error << '\n';
    } else if (outcome.exited) {
      std::cout << "exited " << booth.exam_number << " (told by the server)\n";
    } else if (options.verbose) {
      std::cout << "ok " << booth.exam_number << " " << booth.address << '\n';
    }
  }
  std::map<std::string, int> channels{{"udp", 0}, {"ftp", 0}, {"http", 0}};
  for (sim::BoothState* booth : pointers) {
    std::lock_guard lock(booth->mutex);
    if (!booth->download_channel.empty()) ++channels[booth->download_channel];
  }
  std::cout << "downloads: " << channels["udp"] << " udp, " << channels["ftp"] << " ftp, "
            << channels["http"] << " http\n";
  if (udp) {
    const auto counts = udp->Counts();
    int answered = 0;
    for (const sim::BoothState* booth : pointers) answered += booth->queries_answered.load();
    std::cout << "udp: " << counts.queries << " queries, " << answered << " status replies, "
              << counts.chunks << " test chunks, " << counts.uploads << " upload commands, "
              << counts.exits << " exit commands\n";
  }
  if (tcp) {
    const auto counts = tcp->Counts();
    std::cout << "tcp: " << counts.exits << " exit, " << counts.resets << " reset, "
              << counts.pauses << " pause, " << counts.continues << " continue, " << counts.fetches
              << " fetch, " << counts.collects << " collect, " << counts.cleans << " clean "
              << counts.clean_root << ", " << counts.other << " other\n";
  }
  std::printf("finished %d of %d booths in %.1f s; failures: %d\n", finished, options.booths,
              seconds, unexpected);
  return unexpected == 0 ? 0 : kExitFailed;
}
