// The command listener: UDP commands and their sender filter, the test broadcast, the TCP
// control records, and the listeners on loopback sockets.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>

#include "booth_fixture.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/booth/listener_service.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth::testing {
namespace {

using protocol::ControlRecord;

class ListenerTest : public BoothFixture {
 protected:
  CommandHandler& handler() { return core_->Handler(); }
  BoothShared& shared() { return core_->Shared(); }
  DatagramOutcome Send(std::string_view text, std::string_view from = "10.0.0.5") {
    const auto bytes = protocol::EncodeCommandDatagram(text);
    return handler().OnDatagram(bytes, from);
  }
  DatagramOutcome Chunk(int number, std::int32_t total, std::size_t data_size,
                        std::string name = "t1.dat") {
    protocol::ChunkRecord chunk;
    chunk.file_name = std::move(name);
    chunk.total_size = total;
    chunk.chunk_number = number;
    chunk.chunk_count = protocol::ChunkCountFor(total);
    chunk.data.assign(data_size, std::byte{static_cast<unsigned char>('a' + number)});
    const auto bytes = protocol::EncodeChunkRecord(chunk);
    return handler().OnDatagram(bytes, "10.0.0.5");
  }
  fs::path TestFolder() { return root_ / "c" / "ZUKTest"; }
};

TEST_F(ListenerTest, CommandsAndTheirSenders) {
  struct Row {
    std::string local, text, from;
    bool all_response;
    bool exits;
    bool replies_status;
  } rows[] = {
      {"192.168.1.37", "Query", "10.0.0.5", false, false, true},
      {"192.168.1.37", "Query", "10.0.0.6", false, false, false},
      {"192.168.1.37", "Query", "10.0.0.6", true, false, true},
      {"192.168.1.37", "Exit*", "10.0.0.5", false, true, false},
      {"192.168.1.37", "Exit*", "10.0.0.6", true, false, false},
      {"192.168.1.37", "Exit?1.37", "10.0.0.5", false, true, false},
      {"10.0.1.37", "Exit?1.37", "10.0.0.5", false, true, false},
      {"192.168.2.37", "Exit?1.37", "10.0.0.5", false, false, false},
      {"", "Exit?1.37", "10.0.0.5", false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.local + " " + row.text + " from " + row.from);
    BoothShared state("10.0.0.5", row.local);
    BroadcastReceiver receiver;
    CommandHandler handler(state, receiver, options_.drives, nullptr, "LumoraChk");
    state.SetExamNumber("0101");
    state.SetAllServerResponse(row.all_response);
    handler.OnDatagram(protocol::EncodeCommandDatagram(row.text), row.from);
    EXPECT_EQ(state.ExitRequested(), row.exits);
    EXPECT_EQ(state.ExamNumber().empty(), row.exits);
    EXPECT_EQ(state.TakeShutdownRequest(), row.exits);
    EXPECT_EQ(state.TakeStatusReplyRequest(), row.replies_status);
  }
}

TEST_F(ListenerTest, UploadStaggerAndShut) {
  struct Row {
    std::string text;
    int modulus, step;
  } rows[] = {{"Upload?10;3", 10, 3}, {"Upload?x;5", 10, 3}, {"Upload?4;y", 4, 3},
              {"Upload?0;5", 0, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Send(row.text);
    EXPECT_EQ(shared().Stagger().modulus, row.modulus);
    EXPECT_EQ(shared().Stagger().step, row.step);
  }
  shared().SetExamNumber("0101");
  Send("Shut*");
  EXPECT_FALSE(shared().ExitRequested());
  EXPECT_TRUE(shared().TakeShutdownRequest());
}

TEST_F(ListenerTest, StatusRecordAfterTheDelay) {
  std::vector<protocol::Bytes> sent;
  core_->SetStatusSender([&](const protocol::Bytes& bytes) { sent.push_back(bytes); });
  Send("Query");
  core_->OnTick();  // only schedules
  EXPECT_TRUE(sent.empty());
  Tick(std::chrono::milliseconds(100));
  EXPECT_TRUE(sent.empty()) << "nobody logged in: nothing is sent";
  shared().SetExamNumber("0101");
  shared().SetState("3");
  shared().SetTexts({"第一部分", "提示", "录音正常"});
  Send("Query");
  core_->OnTick();
  Tick(std::chrono::milliseconds(100));
  ASSERT_EQ(sent.size(), 1u);
  const auto record = protocol::DecodeStatusRecord(sent[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->exam_number, "0101");
  EXPECT_EQ(record->server_address, "10.0.0.5");
  EXPECT_EQ(record->state, "3");
  EXPECT_EQ(record->progress, "第一部分");
  EXPECT_EQ(record->remark, "录音正常");
}

TEST_F(ListenerTest, BroadcastInTwoBlocks) {
  fs::create_directories(TestFolder());
  core_->Receiver().Start(true, TestFolder(), false);
  EXPECT_EQ(Chunk(1, 60000, 30001).reply, "SendNext");
  EXPECT_EQ(Chunk(2, 60000, 29999).reply, "SendSuccess");
  EXPECT_EQ(fs::file_size(TestFolder() / "t1.dat"), 60000u);
  EXPECT_EQ(core_->Receiver().Progress(), 100);
  EXPECT_EQ(core_->Receiver().ReceivedCount(), 2);
  // The same file again, same size: kept, not answered; with Rewrite it is written again.
  EXPECT_EQ(Chunk(1, 60000, 30001).reply, "");
  core_->Receiver().Start(true, TestFolder(), true);
  EXPECT_EQ(Chunk(1, 60000, 30001).reply, "SendNext");
}

TEST_F(ListenerTest, BroadcastOutOfOrderStartsOver) {
  fs::create_directories(TestFolder());
  core_->Receiver().Start(true, TestFolder(), false);
  EXPECT_EQ(Chunk(1, 90003, 30001).reply, "SendNext");
  EXPECT_EQ(Chunk(2, 90003, 30001).reply, "SendNext");
  EXPECT_EQ(Chunk(2, 90003, 30001).reply, "") << "block 3 was expected";
  EXPECT_EQ(Chunk(3, 90003, 30001).reply, "") << "waits for a new block 1";
  EXPECT_EQ(core_->Receiver().Progress(), 0);
  EXPECT_EQ(Chunk(1, 90003, 30001).reply, "SendNext");
  // Names that would leave the test folder are never written.
  EXPECT_EQ(Chunk(1, 10, 10, "../evil").reply, "");
  EXPECT_FALSE(fs::exists(root_ / "c" / "evil"));
  // Not accepting: nothing counted or written.
  core_->Receiver().Stop();
  EXPECT_EQ(Chunk(1, 10, 10, "x.dat").reply, "");
}

TEST_F(ListenerTest, ControlRecords) {
  shared().SetExamNumber("0101");
  handler().OnControlRecord({256, "0102"});
  EXPECT_FALSE(shared().ExitRequested()) << "another candidate's number changes nothing";
  EXPECT_FALSE(shared().TakeShutdownRequest());
  handler().OnControlRecord({769, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "") << "no exam yet";
  // Once the exam has started, before its display exists (the start countdown): kept for the
  // display's first tick.
  shared().SetState("4");
  handler().OnControlRecord({769, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "PAUSE");
  shared().SetPauseCommand({});
  shared().SetState("0");
  shared().SetDisplayExists(true);
  handler().OnControlRecord({769, " 0101 "});
  EXPECT_EQ(shared().PauseCommand(), "PAUSE");
  handler().OnControlRecord({770, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "CONTINUE");
  handler().OnControlRecord({256, "0101"});
  EXPECT_TRUE(shared().ExitRequested());
  EXPECT_FALSE(shared().ExitAll());
  handler().OnControlRecord({257, ""});
  EXPECT_TRUE(shared().ExitAll());
}

TEST_F(ListenerTest, HandOverFindsThePackageOnTheWorkDisk) {
  shared().SetWorkDisk("d:");
  fs::create_directories(root_ / "d" / "ZUKSave");
  std::ofstream(root_ / "d" / "ZUKSave" / "0101.zip") << "package bytes";
  // The server names it on another drive letter.
  const ControlOutcome found = handler().OnControlRecord({512, "e:\\ZUKSave\\0101.zip"});
  EXPECT_TRUE(found.close);
  EXPECT_EQ(found.send, "package bytes");
  // A path that climbs out of the drive is refused.
  const ControlOutcome refused = handler().OnControlRecord({512, "d:\\..\\..\\etc\\passwd"});
  EXPECT_EQ(refused.send, "");
}

TEST_F(ListenerTest, HandOverPacksTheCandidateFolder) {
  shared().SetWorkDisk("c:");
  shared().SetExamNumber("0101");
  shared().SetEFile("t1.dat");
  shared().SetRecordedFiles({"1.wav"});
  const fs::path folder = root_ / "c" / "ZUKSave" / "0101";
  fs::create_directories(folder / "sub");
  WriteWav(folder / "1.wav", 8000, 0.5, false);
  std::ofstream(folder / "old.zip") << "x";
  const ControlOutcome outcome = handler().OnControlRecord({512, "c:\\ZUKSave\\0101.zip"});
  ASSERT_FALSE(outcome.send.empty());
  ZipReader reader = ZipReader::FromMemory(outcome.send);
  std::vector<std::string> names;
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1.wav", "MoreInf.ini"}));
  const IniFile more(folder / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("UserInf", "from", ""), "答案收集");
  EXPECT_EQ(more.ReadString("UserInf", "ItemID", ""), "t1.dat");
  // A recording of the exam missing from the folder: nothing is packed or sent.
  shared().SetRecordedFiles({"1.wav", "2.wav"});
  fs::remove(folder / "0101.zip");
  EXPECT_EQ(handler().OnControlRecord({512, "c:\\ZUKSave\\0101.zip"}).send, "");
}

TEST_F(ListenerTest, CollectionAsMp3ChecksTheTest) {
  const fs::path folder = root_ / "c" / "ZUKSave" / "0101";
  fs::create_directories(folder);
  WriteWav(folder / "1.wav", 8000, 0.2, false);
  IniWriteString(folder / "MoreInf.ini", "UserInf", "ItemID", "t1.dat");
  std::ofstream(root_ / "c" / "ZUKSave" / "0101.zip") << "old";
  EXPECT_EQ(handler().OnControlRecord({2184, "c:\\ZUKSave\\0101&t2"}).send, "");
  const ControlOutcome outcome = handler().OnControlRecord({2184, "c:\\ZUKSave\\0101&T1"});
  ASSERT_FALSE(outcome.send.empty());
  EXPECT_EQ(ZipReader::FromMemory(outcome.send).Entries().size(), 2u);
}

TEST_F(ListenerTest, CleanFoldersStaysOnTheDrives) {
  for (const char* name : {"ZUKTest", "ZUKSave", "ZUKTemp"}) {
    fs::create_directories(root_ / "d" / name / "x");
    std::ofstream(root_ / "d" / name / "x" / "f") << "1";
  }
  handler().OnControlRecord({2457, "d:\\"});
  for (const char* name : {"ZUKTest", "ZUKSave", "ZUKTemp"}) {
    EXPECT_TRUE(fs::is_empty(root_ / "d" / name)) << name;
  }
  EXPECT_FALSE(handler().ResolveOnDrives("q:\\ZUKTest"));
}

// The listeners on loopback: a "Query" datagram is answered with a status record at the
// sender's UDP port, and a control record over TCP reaches the handler.
TEST_F(ListenerTest, SocketsOnLoopback) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::udp::socket server(io, {asio::ip::make_address("127.0.0.1"), 0});
  BoothShared state("127.0.0.1", "127.0.0.1");
  BroadcastReceiver receiver;
  CommandHandler handler(state, receiver, options_.drives, nullptr, "LumoraChk");
  state.SetExamNumber("0101");
  ListenerService service(handler, {"127.0.0.1", 0, 0, server.local_endpoint().port()});
  service.Start();
  const protocol::Bytes query = protocol::EncodeCommandDatagram("Query");
  server.send_to(asio::buffer(query.data(), query.size()),
                 {asio::ip::make_address("127.0.0.1"), service.UdpPort()});
  for (int i = 0; i < 200 && !state.TakeStatusReplyRequest(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_LT(i, 199) << "the query did not arrive";
  }
  service.SendToServer(protocol::EncodeStatusRecord({"0101", "127.0.0.1", "3", "", "", ""}));
  std::array<char, 200> buffer{};
  const std::size_t got = server.receive(asio::buffer(buffer));
  EXPECT_EQ(got, protocol::kStatusRecordSize);
  asio::ip::tcp::socket control(io);
  control.connect({asio::ip::make_address("127.0.0.1"), service.TcpPort()});
  const auto record = protocol::EncodeControlRecord({257, ""});
  asio::write(control, asio::buffer(record.data(), record.size()));
  for (int i = 0; i < 200 && !state.ExitAll(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(state.ExitAll());
  service.Stop();
}

}  // namespace
}  // namespace lumora::booth::testing
