#pragma once
// What the booth does with the server's UDP datagrams (port 3333) and TCP control records
// (port 9000). Pure handling over the shared state: the listener service feeds bytes in and
// sends out what comes back. Runs on the listener threads.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/booth/booth_shared.h"
#include "lumora/booth/broadcast_receiver.h"
#include "lumora/common/drive_map.h"
#include "lumora/protocol/records.h"

namespace lumora::booth {

class AudioTools;

struct DatagramOutcome {
  bool handled = false;       // passed the sender filter
  bool status_reply = false;  // a "Query": one status record is due after the reply delay
  std::string reply;          // text to send back to the sender's port 2222 (21-byte datagram)
};

struct ControlOutcome {
  bool close = false;  // close the connection after sending
  std::string send;    // bytes to send over the connection first
};

class CommandHandler {
 public:
  // `drives` and `audio` must outlive the handler; `audio` may be null (code 2184 then packs
  // the WAV files as they are). `posted` is called on the listener's thread after an exit, a
  // reset or a notice was left in the shared state (the core posts itself a ListenerPosted).
  CommandHandler(BoothShared& shared, BroadcastReceiver& receiver, const DriveMap& drives,
                 AudioTools* audio, std::string check_key, std::function<void()> posted = {});

  DatagramOutcome OnDatagram(protocol::ByteView datagram, std::string_view sender);
  // `peer`: the address the connection comes from. Only the server host of the command line
  // controls the booth (AllServerResponse widens the UDP filter, never this one): a record
  // from anywhere else is dropped, the connection closed, and a notice left for the debug log.
  ControlOutcome OnControlRecord(const protocol::ControlRecord& record, std::string_view peer);

  // The status record of this moment, from the snapshot the user-interface thread keeps;
  // nothing while no exam number is set.
  std::optional<protocol::Bytes> StatusRecord() const;

  // The real path of a Windows-form path from the server, only when it lies on one of the
  // booth's drives after links are followed.
  std::optional<std::filesystem::path> ResolveOnDrives(std::string_view windows_path) const;

 private:
  void OnCommand(std::string_view text, bool from_server);
  ControlOutcome HandOverPackage(std::string_view text);
  ControlOutcome HandOverMp3(std::string_view text);
  void CleanFolders(std::string_view prefix);
  void Posted();

  BoothShared& shared_;
  BroadcastReceiver& receiver_;
  const DriveMap& drives_;
  AudioTools* audio_;
  std::string check_key_;
  const std::function<void()> posted_;
};

// The last two dot-separated parts of an address joined by "." ("1.37" for 192.168.1.37).
std::string LastTwoParts(std::string_view address);

}  // namespace lumora::booth
