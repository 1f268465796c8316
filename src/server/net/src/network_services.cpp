#include "lumora/server/net/network_services.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <memory>

#include "broken_pipe.h"
#include "lumora/server/net/open_files.h"

namespace lumora::server {
namespace asio = boost::asio;

namespace {

// Keeps the pool's threads in run() while no operation is pending.
struct WorkHolder {
  asio::executor_work_guard<asio::io_context::executor_type> guard;
};

}  // namespace

NetworkServices::NetworkServices(NetworkParts parts, NetworkOptions options, NetworkHooks hooks)
    : options_(std::move(options)),
      io_(std::make_unique<asio::io_context>(static_cast<int>(options_.threads))),
      udp_io_(std::make_unique<asio::io_context>(1)),
      resetter_(options_.client_tcp_port, options_.bind_address) {
  RaiseOpenFilesLimit();
  http_ = std::make_unique<HttpService>(*io_, std::move(parts.http), options_,
                                        std::move(hooks.on_first_login));
  ftp_ = std::make_unique<FtpService>(*io_, std::move(parts.ftp), options_);
  udp_ = std::make_unique<UdpService>(*udp_io_, parts.udp, options_);
  // The control records leave from the --bind address, as the UDP commands do.
  control_ = std::make_unique<ClientControl>(
      parts.control, options_.client_tcp_port,
      [port = options_.client_tcp_port, local = options_.bind_address](
          const std::string& address, protocol::ControlCode code, const std::string& text) {
        return !SendControl(address, code, text, port, local);
      });
  auto work = std::make_shared<WorkHolder>(WorkHolder{asio::make_work_guard(*io_)});
  const std::size_t count = options_.threads == 0 ? 1 : options_.threads;
  for (std::size_t i = 0; i < count; ++i) {
    threads_.emplace_back([io = io_.get(), work] {
      BlockBrokenPipeSignal();  // FTP downloads go out by sendfile
      io->run();
    });
  }
  // The UDP side on a thread of its own: every broadcast chunk waits for answers that the
  // thread which waited in the reactor takes itself, where the pool would hand each over to
  // another thread (a wake-up per answer, a third of a chunk's time with one booth).
  udp_thread_ =
      std::thread([io = udp_io_.get(), work = asio::make_work_guard(*udp_io_)] { io->run(); });
}

void NetworkServices::ShutDown(const ControlProgress& progress) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> end = finished->get_future();
  ShutDownAsync(progress, [finished] { finished->set_value(); });
  end.wait();
}

void NetworkServices::ShutDownAsync(ControlProgress progress, std::function<void()> done) {
  control_->ExitAllAsync(std::move(progress), {});
  control_->Then([this, done = std::move(done)]() mutable {
    udp_->SendCommand(protocol::kExitAllCommand);
    udp_->Close();
    http_->Stop();
    // The end comes when the open FTP transfers have finished or were cut after their grace
    // time, on the services' threads.
    if (ftp_->Running()) {
      static_cast<void>(ftp_->Toggle(std::move(done)));  // a running service always stops
    } else if (done) {
      done();
    }
  });
}

NetworkServices::~NetworkServices() {
  // The control's commands first: a queued close still stops the services below.
  control_.reset();
  // Services first (they wait for their strands), then the pool.
  http_->Stop();
  udp_->Close();
  ftp_.reset();
  http_.reset();
  udp_.reset();
  io_->stop();
  udp_io_->stop();
  for (auto& thread : threads_) thread.join();
  udp_thread_.join();
}

}  // namespace lumora::server
