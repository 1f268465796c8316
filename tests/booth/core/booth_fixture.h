#pragma once
// A booth core on temporary drives with a scripted server: the fixture of the flow tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "booth_fakes.h"
#include "lumora/archive/zip_writer.h"
#include "lumora/booth/booth_core.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/security/test_package.h"

namespace lumora::booth::testing {

namespace fs = std::filesystem;

// The server as the booth sees it: replies by command path, requests remembered.
class FakeTransfer : public Transfer {
 public:
  // Outlives the transfers, so what one transfer leaves here is seen by the next. Assigning {}
  // drops the scripted replies along with the log, so ServeLogin has to run again after it.
  struct Server {
    std::map<std::string, HttpReply> replies;    // by command path
    std::map<std::string, std::string> bodies;   // body by command path (or "ftp:" + name)
    std::vector<std::string> requests;           // "path?user=..." in order
    std::map<std::string, std::string> uploads;  // name -> bytes
    int upload_failures = 0;                     // the next N uploads fail
    bool reachable = true;
  };
  explicit FakeTransfer(Server& server) : server_(server) {}

  // The request is logged before reachable is looked at, so attempts against a dead server are
  // counted too. A command with no scripted reply gets status 200 and no headers, which lets steps
  // such as /Wait and /Work pass unscripted.
  HttpReply Get(std::string_view command, const QueryList& query,
                const fs::path* body_file) override {
    std::string line(command);
    for (const auto& [name, value] : query) line += " " + name + "=" + value;
    server_.requests.push_back(line);
    HttpReply reply;
    if (!server_.reachable) {
      reply.outcome = Fail(BoothErrc::kConnectFailed, "");
      return reply;
    }
    const auto it = server_.replies.find(std::string(command));
    if (it != server_.replies.end())
      reply = it->second;
    else
      reply.status = 200;
    if (body_file) {
      // A command without a scripted body still creates the file, empty, because the map lookup
      // inserts an empty string.
      std::ofstream(*body_file, std::ios::binary) << server_.bodies[std::string(command)];
    }
    return reply;
  }
  // The first query value serves as the file name, both in the log and as the key in uploads;
  // at(0) throws if the query is empty.
  HttpReply PostFile(std::string_view command, const QueryList& query,
                     const fs::path& file) override {
    server_.requests.push_back(std::string(command) + " file=" + query.at(0).second);
    return Store(query.at(0).second, file);
  }
  HttpReply FtpRetrieve(std::uint16_t, std::string_view name, const fs::path& local) override {
    server_.requests.push_back("RETR " + std::string(name));
    std::ofstream(local, std::ios::binary) << server_.bodies["ftp:" + std::string(name)];
    HttpReply reply;
    if (!server_.reachable) reply.outcome = Fail(BoothErrc::kConnectFailed, "");
    return reply;
  }
  HttpReply FtpStore(std::uint16_t, std::string_view folder, std::string_view name,
                     const fs::path& local) override {
    server_.requests.push_back("STOR " + std::string(folder) + "/" + std::string(name));
    return Store(std::string(name), local);
  }

 private:
  // HTTP and FTP uploads both end here, so a scripted failure hits whichever comes next. An
  // unreachable server is reported first and uses up none of upload_failures; a failed upload
  // stores no bytes.
  HttpReply Store(const std::string& name, const fs::path& file) {
    HttpReply reply;
    if (!server_.reachable) {
      reply.outcome = Fail(BoothErrc::kConnectFailed, "");
      return reply;
    }
    if (server_.upload_failures > 0) {
      --server_.upload_failures;
      reply.outcome = Fail(BoothErrc::kTransferFailed, "cut off");
      return reply;
    }
    std::ifstream in(file, std::ios::binary);
    server_.uploads[name] = std::string(std::istreambuf_iterator<char>(in), {});
    return reply;
  }
  Server& server_;
};

// Field names are stored in lower case, so "EFile" becomes the header "efile"; a test that edits
// headers directly must use the lower-case key. With no fields this is a 200 reply that carries
// nothing.
inline HttpReply Reply(std::initializer_list<std::pair<std::string, std::string>> fields) {
  HttpReply reply;
  reply.status = 200;
  for (const auto& [name, value] : fields) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[lower] = value;
  }
  return reply;
}

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 64 characters: the test package is encrypted with the whole string, while the answer digest is
// checked with the last 32.
inline constexpr char kTestKey[] =
    "00112233445566778899AABBCCDDEEFF0123456789abcdef0123456789abcdef";

// An item table: `recordings` recording rows of `play_time` seconds, plus one sound item.
inline DataPacket ItemTable(int recordings, int play_time) {
  DataPacket table(
      {StringField("ItemID", 10), StringField("SubItemID", 10), IntegerField("PlayIndex"),
       IntegerField("FileType"), IntegerField("PlayTime"), IntegerField("PlayFlag"),
       StringField("FilePath", 100), StringField("PlayDesc", 100), StringField("PlayHint", 100)},
      StandardTableParams());
  int index = 1;
  // ScriptedExam skips this row because its FileType is not "0", so it yields no recording. It
  // takes PlayIndex 1, and the recordings follow from 2.
  table.AppendRow({{"ItemID", "1"},
                   {"SubItemID", "1"},
                   {"PlayIndex", std::to_string(index++)},
                   {"FileType", "3"},
                   {"PlayTime", "2"},
                   {"FilePath", "media\\intro.mp3"}});
  // ItemTable(3, 2) adds 1.wav, 2.wav and 3.wav of two seconds each, with PlayIndex 2 to 4.
  for (int i = 1; i <= recordings; ++i) {
    const std::string n = std::to_string(i);
    table.AppendRow({{"ItemID", "2"},
                     {"SubItemID", n},
                     {"PlayIndex", std::to_string(index++)},
                     {"FileType", "0"},
                     {"PlayTime", std::to_string(play_time)},
                     {"FilePath", n + ".wav"}});
  }
  return table;
}

class BoothFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders; a
    // leftover folder of the same name is removed before use.
    root_ = fs::temp_directory_path() /
            ("booth-test-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "c");
    fs::create_directories(root_ / "d");
    options_.server.host = "10.0.0.5";
    // The drives have to be mapped before the core is built, because the options are handed over
    // at construction.
    options_.drives.Map("c:", root_ / "c");
    options_.drives.Map("d:", root_ / "d");
    core_ = std::make_unique<BoothCore>(
        options_,
        BoothServices{windows_, platform_, exam_, audio_, clock_,
                      [this](const CurlTransferConfig&) -> std::unique_ptr<Transfer> {
                        return std::make_unique<FakeTransfer>(server_);
                      }},
        local_address_, "0.1");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A signed test package with the item table and its media, as the server serves it.
  std::string MakeTestPackage(int recordings, int play_time, const std::string& test_id,
                              const std::string& sound = "ID3 sound") {
    const fs::path work = root_ / "authority";
    fs::create_directories(work / "media");
    ItemTable(recordings, play_time).SaveToFile(work / "Information.xml", PacketEncoding::kUtf8);
    std::ofstream(work / "media" / "intro.mp3", std::ios::binary) << sound;
    const fs::path archive = work / "test.zip";
    WriteZip(archive, std::vector<ZipSource>{{work / "Information.xml", "Information.xml"},
                                             {work / "media" / "intro.mp3", "media/intro.mp3"}});
    const std::string authority = LUMORA_DEMO_AUTHORITY_DIR;
    std::string password;
    std::ifstream(authority + "/password.txt") >> password;
    (void)test_id;
    EXPECT_EQ(EncryptTestPackage(archive, kTestKey, authority + "/ca1.p12", password,
                                 std::chrono::sys_days{}),
              kTestPackageOk);
    return ReadFile(archive);
  }

  // Replies of a server that accepts candidate 0101 for test "t1.dat".
  void ServeLogin(const std::string& file_server = "HTTP") {
    // Replaces the whole reply of /Check, /login and /Start, so a test has to change single fields
    // after this call, not before it.
    server_.replies["/Check"] = Reply({{"id", "0101"},
                                       {"name", "张三"},
                                       {"WorkDisk", "2"},
                                       {"ClientVision", "0.1"},
                                       {"Testing", "true"},
                                       {"CheckZipSize", "100"}});
    server_.replies["/login"] = Reply({{"Id", "0101"},
                                       {"Name", "张三"},
                                       {"EFile", "t1.dat"},
                                       {"QId", "QID"},
                                       {"DKey", kTestKey},
                                       {"FileServer", file_server},
                                       {"FtpPort", "2121"}});
    // NO keeps the booth polling until a test replaces this reply.
    server_.replies["/Start"] = Reply({{"Start", "NO"}});
  }

  // The clock moves before the core looks at it. Tick(1000ms, 3) is three ticks spread over three
  // seconds, not one tick after three.
  void Tick(std::chrono::milliseconds step, int times = 1) {
    for (int i = 0; i < times; ++i) {
      clock_.Advance(step);
      core_->OnTick();
    }
  }

  fs::path root_;
  BoothOptions options_;
  // The last number sets the upload delay: 37 with a modulus of 10 leaves 7, which the stagger
  // step then multiplies.
  std::string local_address_ = "192.168.1.37";
  ScriptedWindows windows_;
  ScriptedPlatform platform_;
  ScriptedExam exam_;
  ScriptedAudio audio_;
  ManualClock clock_;
  FakeTransfer::Server server_;
  // Declared last so that it is destroyed first, while the scripted parts and server_ that it
  // refers to are still alive.
  std::unique_ptr<BoothCore> core_;
};

}  // namespace lumora::booth::testing
