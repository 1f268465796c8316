#include "burst_acceptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <fstream>

#include "lumora/server/net/open_files.h"

namespace lumora::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr int kLeastBacklog = 4096;
// Connections taken per turn of a thread. Listeners that share one queue (one per thread)
// each take a turn's worth and serve them, so a burst is spread over the threads instead of
// landing whole on the first one woken.
constexpr int kAcceptTurn = 16;
// Idle connections closed at once when descriptors run out: enough for a burst of booths,
// few enough that the connections doing work are never touched.
constexpr std::size_t kIdleClosedWhenOut = 16;
// The closed connections give their descriptors back on their own strands: accepting goes on
// after this short pause.
constexpr std::chrono::milliseconds kPauseAfterShedding{2};

bool OutOfDescriptors(const error_code& ec) {
  const int value = ec.value();
  return ec.category() == boost::system::system_category() &&
         (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

int OpenReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

int ListenBacklog() {
  int ceiling = 0;
  std::ifstream somaxconn("/proc/sys/net/core/somaxconn");
  somaxconn >> ceiling;
  return std::max(kLeastBacklog, ceiling);
}

std::shared_ptr<BurstAcceptor> BurstAcceptor::Create(asio::io_context& io, tcp::acceptor acceptor,
                                                     std::shared_ptr<ConnectionTable> connections,
                                                     Serve serve) {
  return std::shared_ptr<BurstAcceptor>(
      new BurstAcceptor(io, std::move(acceptor), std::move(connections), std::move(serve)));
}

BurstAcceptor::BurstAcceptor(asio::io_context& io, tcp::acceptor acceptor,
                             std::shared_ptr<ConnectionTable> connections, Serve serve)
    : io_(io),
      acceptor_(std::move(acceptor)),
      table_(std::move(connections)),
      serve_(std::move(serve)),
      retry_(io),
      reserve_fd_(OpenReserve()) {
  // Accepting stops at the first "none waiting". Setting the mode of an open socket fails only
  // for a bad descriptor, which the first accept reports in its turn.
  error_code ec;
  acceptor_->non_blocking(true, ec);
}

BurstAcceptor::~BurstAcceptor() {
  // The reserve descriptor holds no data; closing it cannot fail in a way that matters.
  if (reserve_fd_ >= 0) ::close(reserve_fd_);
}

void BurstAcceptor::Start() { WaitForConnections(); }

void BurstAcceptor::Close() {
  std::lock_guard lock(mutex_);
  if (!acceptor_) return;
  error_code ec;  // errors on stopping are of no interest
  acceptor_->close(ec);
  acceptor_.reset();
  // A pending retry is left to fire: it finds no acceptor (the timer belongs to the accepting
  // handler's thread, not to this one).
}

void BurstAcceptor::WaitForConnections() {
  std::lock_guard lock(mutex_);
  if (!acceptor_) return;
  acceptor_->async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    self->AcceptWaiting();
  });
}

void BurstAcceptor::AcceptWaiting() {
  for (int taken = 0;; ++taken) {
    if (taken == kAcceptTurn) {
      // More may be waiting: the next turn after this thread's other work, not a wait for
      // the reactor, which tells of new connections only.
      asio::post(io_, [self = shared_from_this()] { self->AcceptWaiting(); });
      return;
    }
    tcp::socket socket(asio::make_strand(io_));
    tcp::endpoint peer;
    error_code ec;
    {
      std::lock_guard lock(mutex_);
      if (!acceptor_) return;
      acceptor_->accept(socket, peer, ec);
    }
    if (!ec) {
      auto ticket = table_->Admit(peer.address());
      if (!ticket) continue;  // over its address's cap: the socket closes here
      serve_(std::move(socket), peer, std::move(ticket));
      continue;
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (OutOfDescriptors(ec)) return OnOutOfDescriptors();
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
    // A connection that went away before it was taken (ECONNABORTED and the like): the next.
  }
  WaitForConnections();
}

void BurstAcceptor::OnOutOfDescriptors() {
  if (table_->CloseOldestIdle(kIdleClosedWhenOut) > 0) return RetryAfter(kPauseAfterShedding);
  // Every connection is at work: the waiting one is turned away now rather than left to wait
  // in the queue with the listener woken for it again and again.
  RefuseOneWithReserve();
  RetryAfter(kAcceptRetryPause);
}

void BurstAcceptor::RefuseOneWithReserve() {
  if (reserve_fd_ < 0) return;
  ::close(reserve_fd_);  // frees the descriptor for the accept below; it holds no data
  reserve_fd_ = -1;
  {
    tcp::socket socket(io_);
    error_code ec;
    std::lock_guard lock(mutex_);
    if (acceptor_) acceptor_->accept(socket, ec);
  }  // closed here
  reserve_fd_ = OpenReserve();
}

void BurstAcceptor::RetryAfter(std::chrono::milliseconds pause) {
  retry_.expires_after(pause);
  retry_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec) return;
    self->AcceptWaiting();
  });
}

}  // namespace lumora::server
