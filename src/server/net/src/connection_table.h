#pragma once
// The open connections of one service by client address, in the order they came. Two things
// need them: a cap per address, so that one machine holding descriptors cannot lock the room
// out (a booth needs a handful at once), and, when the process has no descriptor left for a
// new connection, the oldest connections that still wait for a request, to close instead.
//
// Threads: Admit runs on the accepting thread, the tickets on their connections' strands,
// CloseOldestIdle on the accepting thread; one mutex guards the table, and the closers are
// called after it is unlocked (they only post to their connection's strand).

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace lumora::server {

class ConnectionTable;

// One admitted connection's place in its table; leaving the table is destroying the ticket.
class ConnectionTicket {
 public:
  ~ConnectionTicket();
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;

  // `close` ends the connection when the table sheds it; it is called on any thread and must
  // only hand the closing to the connection's strand.
  void SetCloser(std::function<void()> close);
  // Idle: the connection waits for the client's first bytes and may be shed.
  void SetIdle(bool idle);

 private:
  friend class ConnectionTable;
  struct Entry {
    boost::asio::ip::address address;
    bool idle = true;
    std::function<void()> close;
  };
  ConnectionTicket(std::shared_ptr<ConnectionTable> table, std::list<Entry>::iterator entry)
      : table_(std::move(table)), entry_(entry) {}

  std::shared_ptr<ConnectionTable> table_;
  std::list<Entry>::iterator entry_;
};

class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
 public:
  // `per_address`: connections one client address may hold at once (0: no cap).
  static std::shared_ptr<ConnectionTable> Create(std::size_t per_address);

  // A ticket for a new connection from `address`. At the address's cap, its oldest idle
  // connection is closed to make room; with none idle there is no ticket.
  std::shared_ptr<ConnectionTicket> Admit(const boost::asio::ip::address& address);
  // Closes up to `count` of the oldest idle connections; returns how many were asked to close.
  std::size_t CloseOldestIdle(std::size_t count);
  std::size_t Size() const;

 private:
  friend class ConnectionTicket;
  explicit ConnectionTable(std::size_t per_address) : per_address_(per_address) {}
  void Leave(std::list<ConnectionTicket::Entry>::iterator entry);

  const std::size_t per_address_;
  mutable std::mutex mutex_;                    // guards entries_ and per_address_count_
  std::list<ConnectionTicket::Entry> entries_;  // oldest first
  std::map<boost::asio::ip::address, std::size_t> per_address_count_;
};

}  // namespace lumora::server
