#pragma once
// One FTP control connection and its data connections. Every handler of a session runs on
// the session's strand, so the session's state needs no lock; commands are taken one at a
// time (the next is read only when the previous one, transfer included, is answered).

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "burst_acceptor.h"
#include "lumora/common/replace_file.h"
#include "lumora/server/net/ftp_command.h"
#include "lumora/server/net/ftp_service.h"

namespace lumora::server {

class FtpSession;

// What the sessions share with the service.
struct FtpService::Shared {
  Shared(boost::asio::io_context& io_context, FtpParts server_parts, NetworkOptions net)
      : io(io_context), parts(std::move(server_parts)), options(std::move(net)) {}

  void Log(const std::string& line);
  std::string Now(std::string_view kind) const;

  boost::asio::io_context& io;
  const FtpParts parts;
  const NetworkOptions options;

  // Guards acceptor, port, sessions and when_no_session; `ended` is signalled when a session
  // goes away, and the last one to go calls (outside the lock) what waits for none to be left.
  std::mutex mutex;
  std::condition_variable ended;
  std::shared_ptr<BurstAcceptor> acceptor;
  std::uint16_t port = 0;
  std::map<const FtpSession*, std::weak_ptr<FtpSession>> sessions;
  std::vector<std::function<void()>> when_no_session;
};

class FtpSession : public std::enable_shared_from_this<FtpSession> {
 public:
  FtpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<FtpService::Shared> shared,
             std::shared_ptr<ConnectionTicket> ticket = nullptr);
  ~FtpSession();

  void Start();
  // The service stops: close now when idle, else after the running transfer. Both may be
  // called from any thread; they run on the session's strand.
  void Shutdown();
  // The grace time is over: close everything.
  void ForceClose();

 private:
  using Next = std::function<void()>;
  using Handler = void (FtpSession::*)(const std::string& argument);

  static const std::map<FtpVerb, Handler>& Handlers();

  void ReadCommand();
  void OnCommand(const std::string& line);
  void Reply(std::string_view text, Next next);
  void ReplyAndRead(std::string_view text);
  void Close();
  void ArmDeadline(std::chrono::steady_clock::duration after);
  // Bytes of a transfer moved just now. One deadline watches the whole transfer: it is armed
  // once and, when it fires, looks at the last progress instead of being re-armed for every
  // piece.
  void KeepDataMoving();
  void ArmDataDeadline(std::chrono::steady_clock::time_point at);

  // Command handlers.
  void User(const std::string& argument);
  void Pass(const std::string& argument);
  void Syst(const std::string& argument);
  void Pwd(const std::string& argument);
  void Cwd(const std::string& argument);
  void Cdup(const std::string& argument);
  void Type(const std::string& argument);
  void Mode(const std::string& argument);
  void Stru(const std::string& argument);
  void Port(const std::string& argument);
  void Pasv(const std::string& argument);
  void Retr(const std::string& argument);
  void Stor(const std::string& argument);
  // The answers booths saved as they were made: no FTP command reaches them.
  bool IsSavedAnswer(const std::filesystem::path& file) const;
  void List(const std::string& argument);
  void Noop(const std::string& argument);
  void Quit(const std::string& argument);
  void Size(const std::string& argument);

  // Names: GBK on the wire, resolved against the current folder inside the root.
  std::optional<std::string> DecodeName(const std::string& argument);
  std::optional<std::filesystem::path> Resolve(const std::string& name) const;

  // Data connection: `then` runs once it is open; a failure answers 425.
  void OpenData(Next then);
  void AcceptPassive();
  // A passive data connection came and could not be taken (an accept error, or a connection
  // reset before it was accepted): logged, then the session closes when the client is gone,
  // else listens on (`listen_on`: the connection was a stranger's) or fails the waiting
  // transfer with 425.
  void DataConnectionLost(const std::string& cause, bool listen_on);
  void OnDataReady();
  void CloseData();
  void FinishTransfer(std::string_view reply);

  void SendFile();
  void ReceiveFile();
  // The data connection ended: the upload replaces its target when the client is still there.
  void CompleteUpload();
  // Whether the control connection was closed or reset by the client.
  bool ControlGone();

  boost::asio::ip::tcp::socket control_;
  std::shared_ptr<FtpService::Shared> shared_;
  std::shared_ptr<ConnectionTicket> ticket_;
  boost::asio::streambuf input_;
  boost::asio::steady_timer deadline_;
  boost::asio::ip::address peer_;
  std::string pending_user_;
  bool user_given_ = false;
  bool logged_in_ = false;
  std::string cwd_ = "/";  // the session's folder below the root, "/"-separated

  // Data connection state.
  std::optional<boost::asio::ip::tcp::acceptor> passive_;
  boost::asio::ip::tcp::endpoint passive_peer_;  // filled by the passive accept under way
  std::optional<boost::asio::ip::tcp::endpoint> active_target_;
  std::optional<boost::asio::ip::tcp::socket> data_;
  Next waiting_for_data_;
  bool data_lost_ = false;  // the client reset its passive connection since the last PASV

  // Transfer state.
  bool transferring_ = false;
  bool shutting_down_ = false;
  bool closed_ = false;
  int file_ = -1;                            // the file a RETR sends
  std::unique_ptr<ReplacementFile> upload_;  // the file a STOR or APPE fills
  std::uint64_t remaining_ = 0;
  off_t offset_ = 0;
  std::chrono::steady_clock::time_point data_progress_;
  bool data_deadline_armed_ = false;
};

}  // namespace lumora::server
