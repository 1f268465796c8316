#include "udp_hub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "lumora/protocol/records.h"

namespace lumora::sim {

namespace protocol = lumora::protocol;

namespace {

// Clients answer "Query" after 1 to 100 ms, so that a room does not answer in one burst.
constexpr int kMaxReplyDelayMs = 100;
constexpr int kPollMs = 200;

sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
  return endpoint;
}

}  // namespace

UdpHub::UdpHub(std::vector<BoothState*> booths, std::uint16_t client_port,
               std::uint16_t server_port)
    : booths_(std::move(booths)), server_port_(server_port) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int buffer = 4 << 20;
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in any = Endpoint("0.0.0.0", client_port);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    close(socket_);
    throw std::runtime_error("cannot bind UDP port " + std::to_string(client_port));
  }
  for (BoothState* booth : booths_) {
    booth->udp_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = Endpoint(booth->address, 0);
    if (bind(booth->udp_socket, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
      throw std::runtime_error("cannot bind UDP on " + booth->address);
    }
  }
  thread_ = std::thread([this] { Run(); });
}

UdpHub::~UdpHub() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close(socket_);
  for (BoothState* booth : booths_) {
    if (booth->udp_socket >= 0) close(booth->udp_socket);
    booth->udp_socket = -1;
  }
}

UdpHubCounts UdpHub::Counts() const {
  return {queries_.load(), chunks_.load(), uploads_.load(), exits_.load()};
}

void UdpHub::Run() {
  std::vector<std::byte> buffer(protocol::kChunkRecordSize + 64);
  while (!stop_) {
    pollfd fd{socket_, POLLIN, 0};
    if (poll(&fd, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got <= 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::vector<std::byte> datagram(buffer.begin(), buffer.begin() + got);
    if (static_cast<std::size_t>(got) < protocol::kClientCommandMaxSize) {
      OnCommand(protocol::DecodeCommandText(datagram), text);
    } else {
      OnChunk(datagram, text);
    }
  }
}

void UdpHub::Reply(BoothState& booth, const std::string& sender,
                   const std::vector<std::byte>& bytes) {
  sockaddr_in to = Endpoint(sender, server_port_);
  sendto(booth.udp_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
         sizeof to);
}

void UdpHub::OnCommand(const std::string& text, const std::string& sender) {
  switch (protocol::ClassifyClientCommand(text)) {
    case protocol::ClientCommand::kQuery: {
      ++queries_;
      // Each booth drew its delay; sending in delay order keeps the spread of a room.
      static thread_local std::mt19937 random(std::random_device{}());
      std::vector<std::pair<int, BoothState*>> order;
      for (BoothState* booth : booths_) {
        if (booth->state.load() == 0 || booth->exited) continue;
        order.emplace_back(std::uniform_int_distribution<int>(1, kMaxReplyDelayMs)(random), booth);
      }
      std::sort(order.begin(), order.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      const auto begin = std::chrono::steady_clock::now();
      for (const auto& [delay, booth] : order) {
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(delay));
        protocol::StatusRecord record;
        record.exam_number = booth->exam_number;
        record.server_address = sender;
        record.state = std::to_string(booth->state.load());
        {
          std::lock_guard lock(booth->mutex);
          record.progress = booth->progress;
        }
        Reply(*booth, sender, protocol::EncodeStatusRecord(record));
        ++booth->queries_answered;
      }
      break;
    }
    case protocol::ClientCommand::kUpload:
      if (const auto spread = protocol::ParseUploadCommand(text)) {
        ++uploads_;
        for (BoothState* booth : booths_) {
          std::lock_guard lock(booth->mutex);
          booth->upload_spread = std::make_pair(spread->mode, spread->interval);
        }
      }
      break;
    case protocol::ClientCommand::kExitAll:
      ++exits_;
      for (BoothState* booth : booths_) booth->exited = true;
      break;
    default:
      break;
  }
}

void UdpHub::OnChunk(const std::vector<std::byte>& datagram, const std::string& sender) {
  const auto chunk = protocol::DecodeChunkRecord(datagram);
  if (!chunk) return;
  ++chunks_;
  for (BoothState* booth : booths_) {
    std::string answer;
    {
      std::lock_guard lock(booth->mutex);
      if (!booth->receiving || booth->test_complete || chunk->file_name != booth->test_name) {
        continue;
      }
      if (chunk->chunk_number == 1) {
        booth->expected_chunk = 1;
        booth->test_bytes.clear();
      }
      if (chunk->chunk_number != booth->expected_chunk) {
        // A missed chunk drops the file; the booth waits for the next chunk 1.
        booth->expected_chunk = 1;
        booth->test_bytes.clear();
        continue;
      }
      const std::size_t left =
          static_cast<std::size_t>(chunk->total_size) - booth->test_bytes.size();
      const std::size_t take = std::min({left, protocol::kChunkPayloadSize, chunk->data.size()});
      booth->test_bytes.append(reinterpret_cast<const char*>(chunk->data.data()), take);
      ++booth->expected_chunk;
      if (left <= protocol::kChunkPayloadSize) {
        booth->test_complete = true;
        answer = std::string(protocol::kSendSuccessAnswer);
      } else {
        answer = std::string(protocol::kSendNextAnswer);
      }
    }
    booth->changed.notify_all();
    Reply(*booth, sender, protocol::EncodeCommandDatagram(answer));
  }
}

}  // namespace lumora::sim
