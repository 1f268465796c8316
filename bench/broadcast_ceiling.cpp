// The UDP test broadcast's round trip at its cheapest, for bench/broadcast_ceiling.sh: one
// 30144-byte chunk broadcast to 127.255.255.255, then a 21-byte "SendNext" from every
// receiver, then the next chunk. Nothing is read from disk or written, so the rate it reaches
// is what the protocol allows on this machine with that many receivers.
//
//   broadcast_ceiling peer RECEIVERS CHUNKS
//     sends CHUNKS chunks to RECEIVERS receiving threads of a child process; prints
//     "seconds S".
//   broadcast_ceiling receive RECEIVERS CLIENT_PORT SERVER_PORT
//     RECEIVERS receiving threads on CLIENT_PORT answering every chunk to SERVER_PORT on the
//     sender's address, as a booth does; prints "ready", then "seconds S chunks N" from the
//     first chunk of the first file to its last (numbers read from the chunk header).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkSize = 30144;
constexpr std::size_t kChunkNumberOffset = 132;  // after the 128-byte name and the size
constexpr std::size_t kAnswerSize = 21;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "broadcast_ceiling: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

sockaddr_in Address(const char* text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, text, &address.sin_addr) != 1) Die(std::string("address ") + text);
  return address;
}

// A socket bound to `port` on every address; several may share the port (SO_REUSEADDR), and
// each gets its own copy of a broadcast datagram, as booths on one segment do.
int BoundSocket(std::uint16_t port, bool broadcast) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) Die("socket");
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) Die("SO_REUSEADDR");
  if (broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    Die("SO_BROADCAST");
  const int buffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address = Address("0.0.0.0", port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) Die("getsockname");
  return ntohs(address.sin_port);
}

std::uint32_t Field(const unsigned char* chunk, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, chunk + offset, sizeof value);  // little-endian on the wire and here
  return value;
}

// One booth's reception: every chunk answered "SendNext" (or "SendSuccess" after the last) to
// `answer_port` on the sender's address. Ends after the last chunk of the first file.
void Receive(int fd, std::uint16_t answer_port, std::atomic<int>& ready, double* seconds,
             std::uint32_t* chunks) {
  std::vector<unsigned char> chunk(65536);
  char next[kAnswerSize] = "SendNext";
  char success[kAnswerSize] = "SendSuccess";
  std::chrono::steady_clock::time_point first{};
  ready.fetch_add(1);
  for (;;) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got =
        recvfrom(fd, chunk.data(), chunk.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (got < 0) Die("recvfrom");
    if (static_cast<std::size_t>(got) < kChunkNumberOffset + 8) continue;  // not a chunk
    const std::uint32_t number = Field(chunk.data(), kChunkNumberOffset);
    const std::uint32_t count = Field(chunk.data(), kChunkNumberOffset + 4);
    if (number == 1) first = std::chrono::steady_clock::now();
    const bool last = number == count;
    sender.sin_port = htons(answer_port);
    if (sendto(fd, last ? success : next, kAnswerSize, 0, reinterpret_cast<sockaddr*>(&sender),
               sizeof sender) < 0)
      Die("sendto");
    if (last) {
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
      *chunks = count;
      return;
    }
  }
}

int RunReceivers(int receivers, std::uint16_t client_port, std::uint16_t server_port) {
  std::vector<int> sockets;
  for (int i = 0; i < receivers; ++i) sockets.push_back(BoundSocket(client_port, false));
  std::atomic<int> ready{0};
  std::vector<double> seconds(receivers);
  std::vector<std::uint32_t> chunks(receivers);
  std::vector<std::thread> threads;
  for (int i = 0; i < receivers; ++i)
    threads.emplace_back(Receive, sockets[i], server_port, std::ref(ready), &seconds[i],
                         &chunks[i]);
  while (ready.load() < receivers) std::this_thread::yield();
  std::printf("ready\n");
  std::fflush(stdout);
  for (auto& thread : threads) thread.join();
  double longest = 0;
  for (double s : seconds) longest = std::max(longest, s);
  std::printf("seconds %.6f chunks %u\n", longest, chunks[0]);
  return 0;
}

int RunPeer(int receivers, std::uint32_t chunk_count) {
  const int sender = BoundSocket(0, true);
  const std::uint16_t answer_port = PortOf(sender);
  const int probe = BoundSocket(0, false);  // a free port for the receivers
  const std::uint16_t client_port = PortOf(probe);
  close(probe);
  std::vector<int> sockets;
  for (int i = 0; i < receivers; ++i) sockets.push_back(BoundSocket(client_port, false));
  // The receivers run in a process of their own, as they do against the server: a wake-up
  // between threads of one process is cheaper than one between processes.
  int ready_pipe[2];
  if (pipe(ready_pipe) != 0) Die("pipe");
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    close(sender);
    std::atomic<int> ready{0};
    std::vector<double> seconds(receivers);
    std::vector<std::uint32_t> chunks(receivers);
    std::vector<std::thread> threads;
    for (int i = 0; i < receivers; ++i)
      threads.emplace_back(Receive, sockets[i], answer_port, std::ref(ready), &seconds[i],
                           &chunks[i]);
    while (ready.load() < receivers) std::this_thread::yield();
    if (write(ready_pipe[1], "r", 1) != 1) Die("write");
    for (auto& thread : threads) thread.join();
    _exit(0);
  }
  for (const int fd : sockets) close(fd);
  char ready = 0;
  if (read(ready_pipe[0], &ready, 1) != 1) Die("receivers did not start");

  const sockaddr_in target = Address("127.255.255.255", client_port);
  std::vector<unsigned char> chunk(kChunkSize, 0);
  std::memcpy(chunk.data(), "ceiling.bin", 11);
  std::memcpy(chunk.data() + kChunkNumberOffset + 4, &chunk_count, sizeof chunk_count);
  char answer[64];
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t number = 1; number <= chunk_count; ++number) {
    std::memcpy(chunk.data() + kChunkNumberOffset, &number, sizeof number);
    if (sendto(sender, chunk.data(), chunk.size(), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target) < 0)
      Die("sendto");
    for (int answers = 0; answers < receivers;) {
      if (recv(sender, answer, sizeof answer, 0) < 0) Die("recv");
      ++answers;
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("receivers failed");
  std::printf("seconds %.6f\n", elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "peer" && argc == 4) return RunPeer(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "receive" && argc == 5)
    return RunReceivers(std::atoi(argv[2]), static_cast<std::uint16_t>(std::atoi(argv[3])),
                        static_cast<std::uint16_t>(std::atoi(argv[4])));
  std::fprintf(stderr,
               "usage: broadcast_ceiling peer RECEIVERS CHUNKS\n"
               "       broadcast_ceiling receive RECEIVERS CLIENT_PORT SERVER_PORT\n");
  return 2;
}
