#include "lumora/server/net/udp_service.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <charconv>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "lumora/common/diagnostic_log.h"
#include "lumora/common/net_address.h"
#include "lumora/server/core/candidate_list.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/diagnostic_categories.h"
#include "lumora/server/core/loaded_tests.h"
#include "lumora/server/core/server_paths.h"
#include "lumora/server/core/server_settings.h"
#include "lumora/server/core/sitting_state.h"
#include "lumora/server/core/status_bar.h"

namespace lumora::server {
namespace asio = boost::asio;
namespace p = protocol;
using udp = asio::ip::udp;
using boost::system::error_code;

namespace {

constexpr std::size_t kReceiveBufferBytes = 65536;

// A timer whose handler runs only for the latest arming: a handler already queued when the
// timer is re-armed or stopped is recognised by its stale generation and ignored.
class GenerationTimer {
 public:
  explicit GenerationTimer(const asio::strand<asio::io_context::executor_type>& strand)
      : timer_(strand) {}
  template <typename Fn>
  void Arm(std::chrono::steady_clock::duration after, Fn fn) {
    const std::uint64_t generation = ++generation_;
    timer_.expires_after(after);
    timer_.async_wait([this, generation, fn = std::move(fn)](error_code ec) {
      if (ec || generation != generation_) return;
      fn();
    });
  }
  void Stop() {
    ++generation_;
    timer_.cancel();
  }

 private:
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
};

// The broadcast's chunk time-out, pushed back with every chunk: Arm moves the due time and
// starts a wait only when none is under way, so a chunk costs neither a cancel (whose aborted
// handler is one more turn of the event loop) nor a new wait. A wait that ends before the due time
// waits on for the rest; one that ends after a Stop does nothing. Settle ends the wait of a
// stopped time-out, so that an idle service holds no timer.
class SlidingTimeout {
 public:
  explicit SlidingTimeout(const asio::strand<asio::io_context::executor_type>& strand)
      : timer_(strand) {}
  void Arm(std::chrono::steady_clock::duration after, std::function<void()> fn) {
    due_ = std::chrono::steady_clock::now() + after;
    fn_ = std::move(fn);
    armed_ = true;
    if (!waiting_) Wait();
  }
  void Stop() { armed_ = false; }
  void Settle() {
    if (armed_ || !waiting_) return;
    waiting_ = false;  // the cancelled wait's handler sees its error and touches nothing
    timer_.cancel();
  }

 private:
  void Wait() {
    waiting_ = true;
    timer_.expires_at(due_);
    timer_.async_wait([this](error_code ec) {
      if (ec) return;  // cancelled by Settle, or the timer is gone
      waiting_ = false;
      if (!armed_) return;
      if (std::chrono::steady_clock::now() < due_) return Wait();
      armed_ = false;
      fn_();
    });
  }

  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point due_;
  std::function<void()> fn_;
  bool armed_ = false;
  bool waiting_ = false;
};

}  // namespace

std::optional<int> StatusStateNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

struct UdpService::Impl : std::enable_shared_from_this<UdpService::Impl> {
  Impl(asio::io_context& io_context, UdpParts server_parts, NetworkOptions net)
      : io(io_context),
        parts(std::move(server_parts)),
        options(std::move(net)),
        strand(asio::make_strand(io_context)),
        poll_timer(strand),
        start_timer(strand),
        delay_timer(strand),
        timeout_timer(strand),
        settle_timer(strand) {}

  // ---- Strand-only members ----
  // Waits for the listener to have something, then reads it all (ReadWaiting). A wait, not
  // a read: an asynchronous read first tries a read of its own, which after a drained
  // socket finds nothing but costs a call into the kernel per broadcast chunk.
  void Receive() {
    if (!listener) return;
    listener->async_wait(udp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->OnReadable();
    });
  }

  void OnReadable() {
    if (!listener) return;
    if (ReadWaiting()) return Receive();
    // More is waiting: read on after the strand's other work. A wait now would wait for
    // the next datagram, since the reactor tells of new ones only.
    asio::post(strand, [self = shared_from_this()] { self->OnReadable(); });
  }

  // The datagrams already waiting, read at once: a broadcast chunk brings an answer from
  // every booth together, and a wait in the reactor for each of them costs more than the
  // answer itself. Bounded, so that a flood cannot hold the strand; false when the bound
  // was reached with more waiting.
  bool ReadWaiting() {
    for (int read = 0; read < kReadLimit; ++read) {
      if (!listener) return true;
      error_code ec;
      const std::size_t length =
          listener->receive_from(asio::buffer(buffer), sender_endpoint, 0, ec);
      if (ec) return true;  // would_block: nothing more is waiting
      OnDatagram(p::ByteView(buffer.data(), length));
    }
    return false;
  }
  static constexpr int kReadLimit = 256;

  void OnDatagram(p::ByteView datagram) {
    if (datagram.size() >= p::kStatusRecordMinSize) {
      const auto record = p::DecodeStatusRecord(datagram);
      if (!record) return;
      const auto state = StatusStateNumber(record->state);
      if (!state) return;  // a record whose state is not a number is dropped
      parts.candidates.UpdateCandidateRow(*state, record->exam_number,
                                          {{kSubProgress, record->progress},
                                           {kSubBehaviour, record->behaviour},
                                           {kSubRemark, record->remark},
                                           {kSubPollCount, "0"}});
      return;
    }
    Execute(broadcast.OnAnswer(p::DecodeCommandText(datagram, p::kAckTextMaxSize)));
  }

  void Send(p::ByteView datagram) {
    if (!sender) return;
    error_code ignored;  // UDP send errors are ignored everywhere
    sender->send_to(asio::buffer(datagram.data(), datagram.size()), target, 0, ignored);
  }

  void Poll() {
    parts.status_bar.Recount(parts.candidates);
    // A client that stopped answering shows icon 0 after kMissedPollsBeforeIconReset + 1 polls.
    parts.candidates.ForEachRow([](std::size_t, CandidateRow& row) {
      std::string& missed = row.sub_items[kSubPollCount];
      if (row.icon == 0 || missed.empty()) return;
      const auto count = StatusStateNumber(missed);
      if (count && *count < kMissedPollsBeforeIconReset) {
        missed = std::to_string(*count + 1);
      } else {
        row.icon = 0;
      }
    });
    Send(p::EncodeCommandDatagram(p::kQueryCommand));
  }

  void SchedulePoll() {
    poll_timer.Arm(kStatusPollInterval, [this] {
      Poll();
      SchedulePoll();  // the next poll is timed from the end of this one
    });
  }

  void CheckStart() {
    const auto settings = parts.settings.Get();
    const auto& state = parts.state;
    if (!TestBroadcast::RateReached(state.LoginCount(), state.ExpectedCount(),
                                    settings->send_rate)) {
      ArmStartTimer();
      return;
    }
    start_timer_running = false;
    const auto delay = std::chrono::seconds(std::max(0, settings->send_delay));
    if (delay.count() > 0) {
      delay_timer.Arm(delay, [this] { BeginBroadcast(); });
    } else {
      BeginBroadcast();
    }
  }

  void ArmStartTimer() {
    int seconds = parts.settings.Get()->query_interval;
    if (seconds <= 0) seconds = kDefaultQueryIntervalSeconds;
    start_timer_running = true;
    start_timer.Arm(std::chrono::seconds(seconds), [this] { CheckStart(); });
  }

  void BeginBroadcast() {
    std::vector<BroadcastFile> files;
    for (const auto& test : *parts.tests.Get()) {
      files.push_back({test.file_name, parts.paths.ftp_root / test.file_name});
    }
    Execute(broadcast.Begin(std::move(files), parts.state.ExpectedCount()));
  }

  void Execute(const BroadcastActions& actions) {
    using Kind = BroadcastAction::Kind;
    for (const auto& action : actions) {
      switch (action.kind) {
        case Kind::kSend:
          Send(action.datagram);
          break;
        case Kind::kArmTimeout:
          timeout_timer.Arm(kChunkTimeout, [this] { Execute(broadcast.OnTimeout()); });
          break;
        case Kind::kStopTimeout:
          timeout_timer.Stop();
          break;
        case Kind::kPrepareNext:
          broadcast.PrepareNext();
          break;
        case Kind::kArmSettle:
          settle_timer.Arm(kCompletionSettle, [this] { Execute(broadcast.OnSettled()); });
          break;
        case Kind::kFinished:
          start_timer.Stop();
          start_timer_running = false;
          break;
        default:
          break;
      }
      // Sends and timers are the broadcast's own; the rest is progress the window shows.
      if (action.kind == Kind::kSend || action.kind == Kind::kArmTimeout ||
          action.kind == Kind::kStopTimeout || action.kind == Kind::kArmSettle ||
          action.kind == Kind::kPrepareNext) {
        continue;
      }
      std::function<void(const BroadcastAction&)> listener_copy;
      {
        std::lock_guard lock(listener_mutex);
        listener_copy = progress_listener;
      }
      if (listener_copy) listener_copy(action);
    }
    timeout_timer.Settle();
  }

  void CloseSockets() {
    // The sockets are dropped right after; a failed close leaves nothing open to act on.
    error_code ignored;
    if (listener) listener->close(ignored);
    if (sender) sender->close(ignored);
    listener.reset();
    sender.reset();
    poll_timer.Stop();
  }

  // Closes what is open, then opens the listener and the sender and starts the poll.
  Status<NetErrc> OpenOnStrand() {
    CloseOnStrand();
    Impl& s = *this;
    error_code ec;
    const auto bind_address = asio::ip::make_address(s.options.bind_address, ec);
    if (ec)
      return Fail(NetErrc::kBadAddress, "UDP " + s.options.bind_address + ": " + ec.message());
    const std::string broadcast =
        s.options.broadcast_address.empty() ? BroadcastAddress() : s.options.broadcast_address;
    const auto target_address = asio::ip::make_address(broadcast, ec);
    if (ec) return Fail(NetErrc::kBadAddress, "UDP " + broadcast + ": " + ec.message());

    udp::socket listener(s.strand);
    const udp::endpoint listen_endpoint(bind_address, s.options.server_udp_port);
    listener.open(listen_endpoint.protocol(), ec);
    if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) listener.bind(listen_endpoint, ec);
    // Reads outside the reactor (ReadWaiting) must return at once when nothing waits.
    if (!ec) listener.non_blocking(true, ec);
    if (ec) {
      return Fail(NetErrc::kBindFailed, "UDP " + s.options.bind_address + ":" +
                                            std::to_string(s.options.server_udp_port) + ": " +
                                            ec.message());
    }
    udp::socket sender(s.strand);
    sender.open(udp::v4(), ec);
    if (!ec) sender.set_option(asio::socket_base::broadcast(true), ec);
    // Booths obey only datagrams from their server host: with --bind the commands leave
    // from that address, whichever card the route would pick.
    if (!ec && !bind_address.is_unspecified()) sender.bind(udp::endpoint(bind_address, 0), ec);
    if (ec) return Fail(NetErrc::kSocketFailed, "UDP sender: " + ec.message());

    s.listen_port.store(listener.local_endpoint().port());
    s.listener.emplace(std::move(listener));
    s.sender.emplace(std::move(sender));
    s.target = udp::endpoint(target_address, s.options.client_udp_port);
    {
      std::lock_guard lock(s.target_mutex);
      s.target_text = broadcast;
    }
    s.open.store(true);
    s.Receive();
    s.SchedulePoll();
    return {};
  }

  void CloseOnStrand() {
    CloseSockets();
    open.store(false);
    listen_port.store(0);
  }

  asio::io_context& io;
  const UdpParts parts;
  const NetworkOptions options;
  asio::strand<asio::io_context::executor_type> strand;
  std::optional<udp::socket> listener;
  std::optional<udp::socket> sender;
  udp::endpoint target;
  udp::endpoint sender_endpoint;
  std::array<std::byte, kReceiveBufferBytes> buffer{};
  GenerationTimer poll_timer;
  GenerationTimer start_timer;
  GenerationTimer delay_timer;
  SlidingTimeout timeout_timer;
  GenerationTimer settle_timer;
  TestBroadcast broadcast;
  bool start_timer_running = false;

  // Read from other threads.
  std::atomic<bool> open{false};
  std::atomic<std::uint16_t> listen_port{0};
  std::mutex target_mutex;  // guards target_text
  std::string target_text;

  std::mutex listener_mutex;  // guards progress_listener
  std::function<void(const BroadcastAction&)> progress_listener;
};

UdpService::UdpService(asio::io_context& io, UdpParts parts, const NetworkOptions& options)
    : impl_(std::make_shared<Impl>(io, std::move(parts), options)) {}

UdpService::~UdpService() {
  // The sockets go before the io_context that runs them; the strand is never the caller's
  // here, and its handlers take moments, so this one wait is short.
  if (!impl_->open.load()) return;
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> end = finished->get_future();
  asio::dispatch(impl_->strand, [self = impl_, finished] {
    self->CloseOnStrand();
    finished->set_value();
  });
  end.wait();
}

void UdpService::Open(std::function<void(const Status<NetErrc>&)> done) {
  asio::dispatch(impl_->strand, [self = impl_, done = std::move(done)] {
    const Status<NetErrc> opened = self->OpenOnStrand();
    // Every failure is kept, also when the caller has nothing to show it in.
    if (!opened) self->parts.diagnostics.Write(kDiagnosticUdp, opened.Describe());
    if (done) done(opened);
  });
}

Status<NetErrc> UdpService::OpenAndWait() {
  auto finished = std::make_shared<std::promise<Status<NetErrc>>>();
  std::future<Status<NetErrc>> result = finished->get_future();
  Open([finished](const Status<NetErrc>& opened) { finished->set_value(opened); });
  return result.get();
}

void UdpService::Close() {
  asio::dispatch(impl_->strand, [self = impl_] { self->CloseOnStrand(); });
}

bool UdpService::IsOpen() const { return impl_->open.load(); }
std::uint16_t UdpService::ListenPort() const { return impl_->listen_port.load(); }
std::string UdpService::BroadcastTarget() const {
  std::lock_guard lock(impl_->target_mutex);
  return impl_->target_text;
}

void UdpService::SendCommand(std::string_view text) {
  // The commands are the server's own words ("Exit*", "Upload?" and two numbers), which always
  // fit the datagram; one that did not would be dropped here, unsent.
  auto datagram = p::CatchRecordError([&] { return p::EncodeCommandDatagram(text); });
  if (!datagram) return;
  asio::dispatch(impl_->strand,
                 [self = impl_, datagram = std::move(datagram).value()] { self->Send(datagram); });
}

void UdpService::PollNow(std::function<void()> done) {
  asio::dispatch(impl_->strand, [self = impl_, done = std::move(done)] {
    self->Poll();
    if (done) done();
  });
}

void UdpService::StartBroadcastTimer() {
  asio::dispatch(impl_->strand, [self = impl_] { self->ArmStartTimer(); });
}

void UdpService::StopBroadcastTimer() {
  asio::dispatch(impl_->strand, [self = impl_] {
    self->start_timer.Stop();
    self->delay_timer.Stop();
    self->start_timer_running = false;
  });
}

void UdpService::BroadcastNow() {
  asio::dispatch(impl_->strand, [self = impl_] {
    self->start_timer.Stop();
    self->delay_timer.Stop();
    self->start_timer_running = false;
    self->BeginBroadcast();
  });
}

void UdpService::SetBroadcastListener(std::function<void(const BroadcastAction&)> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->progress_listener = std::move(listener);
}

}  // namespace lumora::server
