#pragma once
// The TCP reset of one client, sent when the proctor initialises candidates. The network
// services implement it; the core only decides when to send it.

#include <string>

namespace lumora::server {

class ClientResetter {
 public:
  virtual ~ClientResetter() = default;
  // Sends the reset control record (code 256 with the exam number) to the client at
  // `address`, giving up when the connection is not made within the connect limit (100 ms).
  // Returns whether the record was delivered.
  virtual bool ResetClient(const std::string& address, const std::string& exam_number) = 0;
};

}  // namespace lumora::server
