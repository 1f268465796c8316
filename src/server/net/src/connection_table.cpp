/*
 * Counts open connections by client address and sheds idle ones when room is needed. Admit adds a
 * list entry and raises the address's count; the ticket it returns holds that entry's iterator,
 * and destroying the ticket undoes both through Leave. Shedding only asks a connection to close,
 * so its entry stays until its ticket goes.
 */
#include "connection_table.h"

#include <utility>
#include <vector>

namespace lumora::server {

ConnectionTicket::~ConnectionTicket() { table_->Leave(entry_); }

void ConnectionTicket::SetCloser(std::function<void()> close) {
  std::lock_guard lock(table_->mutex_);
  entry_->close = std::move(close);
}

void ConnectionTicket::SetIdle(bool idle) {
  std::lock_guard lock(table_->mutex_);
  entry_->idle = idle;
}

std::shared_ptr<ConnectionTable> ConnectionTable::Create(std::size_t per_address) {
  return std::shared_ptr<ConnectionTable>(new ConnectionTable(per_address));
}

std::shared_ptr<ConnectionTicket> ConnectionTable::Admit(const boost::asio::ip::address& address) {
  std::list<ConnectionTicket::Entry>::iterator entry;
  std::function<void()> make_room;
  {
    std::lock_guard lock(mutex_);
    // A new address starts at zero here. A refusal leaves no zero row behind, since it needs a
    // count of at least one.
    std::size_t& count = per_address_count_[address];
    if (per_address_ != 0 && count >= per_address_) {
      // A booth's new request matters more than a connection of the same machine that never
      // sent one: the oldest such gives way; with none, the newcomer is refused.
      for (auto& old : entries_) {
        if (old.address != address || !old.idle || !old.close) continue;
        old.idle = false;
        make_room = old.close;
        break;
      }
      if (!make_room) return nullptr;
    }
    // The shed connection is still counted: with a cap of 4 and 4 held, the count reads 5 until
    // its ticket is destroyed.
    ++count;
    entry = entries_.insert(entries_.end(), ConnectionTicket::Entry{address, true, {}});
  }
  // Runs unlocked because a closer that destroyed a ticket would reach Leave, which takes this
  // same non-recursive mutex.
  if (make_room) make_room();
  return std::shared_ptr<ConnectionTicket>(new ConnectionTicket(shared_from_this(), entry));
}

std::size_t ConnectionTable::CloseOldestIdle(std::size_t count) {
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      if (closers.size() == count) break;
      if (!entry.idle || !entry.close) continue;
      entry.idle = false;  // asked once; its close is on its way
      closers.push_back(entry.close);
    }
  }
  for (auto& close : closers) close();
  return closers.size();
}

std::size_t ConnectionTable::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ConnectionTable::Leave(std::list<ConnectionTicket::Entry>::iterator entry) {
  std::lock_guard lock(mutex_);
  // Read the address before the entry is erased.
  auto count = per_address_count_.find(entry->address);
  if (count != per_address_count_.end() && --count->second == 0) {
    per_address_count_.erase(count);
  }
  entries_.erase(entry);
}

}  // namespace lumora::server
