#pragma once
// One HTTP connection: read one request, write its answer, close. Everything a command does
// is HttpExamProtocol::Handle; the session only moves bytes. Every handler of a session runs
// on the connection's own strand (the executor of its socket), so the session needs no lock.

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace lumora::server {

class HttpExamProtocol;
class ConnectionTicket;

// Serves one accepted connection from `peer`. The session keeps itself alive until it closes;
// `ticket` tells the service's connection table when the connection waits for bytes and when it
// goes.
void StartHttpSession(boost::asio::ip::tcp::socket socket,
                      const boost::asio::ip::tcp::endpoint& peer,
                      std::shared_ptr<HttpExamProtocol> protocol,
                      std::shared_ptr<ConnectionTicket> ticket);

}  // namespace lumora::server
