#pragma once
// "答案收集", "收集打包答案" and the client work-folder cleaning: the server pulls answer
// packages from the clients (or tells them to empty their work folders) over the TCP control
// channel, one client at a time. The channel itself is behind ClientConnector, so the rules
// here run without a network in tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {
class DiagnosticLog;
}

namespace lumora::server {

class CandidateList;
class LoadedTestStore;
class Prompts;
class ServerCore;
class SettingsStore;
class SittingRoster;
class StatusBar;
struct ServerPaths;

inline constexpr std::string_view kImportRosterFirst = "请先导入相应的考生信息表!";
inline constexpr std::string_view kNoAddresses = "因缺乏考生IP， 无法利用该考生信息表收集到答案!";
inline constexpr std::string_view kAskCollectStart =
    " 请确认要收集的客户端程序已经启动, 现在开始收集?";
inline constexpr std::string_view kCollecting = "正在收集答案...";
inline constexpr std::string_view kCollectedStatus = "收集完毕";
inline constexpr std::string_view kNothingCollected = "没收集到考生答案   ";
inline constexpr std::string_view kWithoutRecordingHeader =
    "以下考生收到的答案包中没有录音, 未标记为收集完毕:";
inline constexpr std::string_view kCleanNotHandled = "未处理";
inline constexpr std::string_view kCleanHandled = "已处理";
inline constexpr std::string_view kCollectedRosterNotSaved = "收集考生的信息表不能保存！";
// "清除" with nobody to tell: only clients that reached the HTTP service in this run are known.
inline constexpr std::string_view kNoKnownClients =
    "没有找到需要清除的客户端：本次运行中还没有客户端访问过服务器。";

// The ControlRecord codes used here.
inline constexpr std::int32_t kFetchAnswerCode = 512;
inline constexpr std::int32_t kCollectAnswerCode = 2184;
inline constexpr std::int32_t kCleanFoldersCode = 2457;

// One connection to a client's command port.
class ClientLink {
 public:
  enum class Result { kDone, kPathTooLong, kFailed };
  virtual ~ClientLink() = default;
  // Sends one record; with `into` receives everything the client sends into that file until it
  // closes the connection (no read limit). kPathTooLong when `text` does not fit the record's
  // field: nothing is sent then, since a cut path would name another candidate's file.
  virtual Result Request(std::int32_t code, std::string_view text,
                         const std::filesystem::path* into) = 0;
};

class ClientConnector {
 public:
  virtual ~ClientConnector() = default;
  // Connects within the connect limit; nullptr when the client cannot be reached.
  virtual std::unique_ptr<ClientLink> Connect(const std::string& address) = 0;
};

// The client disk of the work-disk setting: index 0 and 1 "c:", 2 "d:", ... 24 "z:"; anything
// else "c:".
std::string ClientDisk(std::string_view work_disk);

// Lines a tool shows while it runs (the status list, the progress window).
using StatusLine = std::function<void(std::string_view line)>;

// What the network part of "收集打包" came to.
struct PackagedRoster {
  int records = 0;           // candidates in the roster of the collected ones
  bool roster_saved = true;  // false: it could not be written (the cause is in the log)
};

// What the collection reads and marks; each must outlive the collector.
struct AnswerCollectionParts {
  const ServerPaths& paths;
  const SettingsStore& settings;
  CandidateList& candidates;
  StatusBar& status;
  const SittingRoster& roster;  // its copy names the roster of "收集打包"
  DiagnosticLog& diagnostics;
  const LoadedTestStore& tests;  // whose check texts verify the packages' signatures
};

// What "答案收集" came to. A package that holds no answer recording (a booth that zipped its
// answer folder before any recording was finished sends MoreInf.ini alone) is kept in the
// exception folder, but its row is not marked collected.
struct CollectionTally {
  int collected = 0;
  // "<exam number>  <what the package holds>" for each row whose package holds no recording.
  std::vector<std::string> without_recording;
};
// The parts of `core` the collection uses.
AnswerCollectionParts CoreAnswerCollectionParts(ServerCore& core);

class AnswerCollector {
 public:
  AnswerCollector(AnswerCollectionParts parts, ClientConnector& connector);

  // Before the collection asks anything: false (after its message) when the list is empty or no row
  // has an address.
  bool MayCollect(Prompts& prompts) const;

  // For the ticked exam numbers: collects, marks the rows, shows the result. A row is collected
  // when the package it ends with holds at least one answer recording; `status` hears one line
  // per row tried, saying what its package holds or why there is none. `progress` hears
  // (position, total) per row.
  CollectionTally CollectTicked(const std::vector<std::string>& ticked, Prompts& prompts,
                                const StatusLine& status = {},
                                const std::function<void(std::size_t, std::size_t)>& progress = {});
  // The same in two parts, for a window that keeps the network off its own thread: the
  // collection itself, safe on another thread, then the result shown on the window's thread
  // with ReportCollected.
  CollectionTally FetchTicked(const std::vector<std::string>& ticked, const StatusLine& status = {},
                              const std::function<void(std::size_t, std::size_t)>& progress = {});

  // "收集打包": asks every listed client to re-pack its answers, stores the packages below
  // the exception folder per roster, and writes the roster of the collected candidates.
  // Returns the number of records in that roster, -1 when no roster is imported.
  int CollectAndPackage(Prompts& prompts, const StatusLine& status);
  // The same in three parts: whether a roster is imported (told when not), the network part
  // (safe on another thread; `status` hears the lines), then ReportPackaged.
  bool MayPackage(Prompts& prompts) const;
  PackagedRoster PackageFromClients(const StatusLine& status);

  // "清除": sends the cleaning command to each address in order and tells what it did
  // (CleaningSummary); with no address it tells that none was found and asks nothing. Returns
  // the second column of each row afterwards ("已处理" or "未处理").
  std::vector<std::string> CleanClients(const std::vector<std::string>& addresses,
                                        Prompts& prompts);
  // The same in parts, for a window that keeps the network off its own thread: the question,
  // which gives the client disk root to clean (nullopt for No, or, after telling, when there
  // is no address), then the sending, safe on another thread; `handled_row` hears the index
  // of each row as it is handled; then ReportCleaning.
  std::optional<std::string> AskClean(const std::vector<std::string>& addresses,
                                      Prompts& prompts) const;
  std::vector<std::string> SendCleaning(
      const std::vector<std::string>& addresses, const std::string& root,
      const std::function<void(std::size_t row)>& handled_row = {});

 private:
  AnswerCollectionParts parts_;
  ClientConnector& connector_;
};

// What "清除" did, from the second column of each row: how many clients were handled and how
// many could not be reached.
std::string CleaningSummary(const std::vector<std::string>& handled);
void ReportCleaning(const std::vector<std::string>& handled, Prompts& prompts);

// After the collection: the status bar and the message, then the rows whose package holds no
// recording, in a box of their own.
void ReportCollected(StatusBar& status, const ServerPaths& paths, const CollectionTally& tally,
                     Prompts& prompts);
// The end of "收集打包": the messages and the last status line.
void ReportPackaged(const PackagedRoster& roster, Prompts& prompts, const StatusLine& status);

// The known clients' list of the cleaning tool: WebClientIPs split at ",".
std::vector<std::string> SplitClientAddresses(std::string_view web_client_ips);

}  // namespace lumora::server
