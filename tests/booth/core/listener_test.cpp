// The command listener: UDP commands and their sender filter, the test broadcast, the TCP
// control records, and the listeners on loopback sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <utility>

#include "booth_fixture.h"
#include "lumora/archive/zip_reader.h"
#include "lumora/booth/listener_service.h"
#include "lumora/common/ini_file.h"

namespace lumora::booth::testing {
namespace {

using protocol::ControlRecord;

std::vector<std::string> EntryNames(const std::string& zip) {
  std::vector<std::string> names;
  if (zip.empty()) return names;
  const ZipReader reader = ZipReader::FromMemory(zip);
  for (const auto& entry : reader.Entries()) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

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
  // A control record over a connection from `from` (the server host by default).
  ControlOutcome Control(const ControlRecord& record, std::string_view from = "10.0.0.5") {
    return handler().OnControlRecord(record, from);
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
    const DatagramOutcome outcome =
        handler.OnDatagram(protocol::EncodeCommandDatagram(row.text), row.from);
    EXPECT_EQ(state.ExitRequested(), row.exits);
    EXPECT_EQ(state.ExamNumber().empty(), row.exits);
    EXPECT_EQ(state.TakeShutdownRequest(), row.exits);
    EXPECT_EQ(outcome.handled && outcome.status_reply, row.replies_status);
  }
}

TEST_F(ListenerTest, UploadStaggerAndShut) {
  struct Row {
    std::string text;
    int modulus, step;
  } rows[] = {
      {"Upload?10;3", 10, 3}, {"Upload?x;5", 10, 3}, {"Upload?4;y", 4, 3}, {"Upload?0;5", 0, 5}};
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

// The record is the snapshot of the moment; the reset to idle leaves nothing of the last
// candidate's texts for the next one.
TEST_F(ListenerTest, StatusRecordIsTheSnapshot) {
  EXPECT_FALSE(handler().StatusRecord()) << "nobody logged in: nothing is sent";
  shared().SetExamNumber("0101");
  shared().SetState("4");
  shared().SetTexts({"第一部分", "提示", "录音正常"});
  auto record = protocol::DecodeStatusRecord(handler().StatusRecord().value());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->exam_number, "0101");
  EXPECT_EQ(record->server_address, "10.0.0.5");
  EXPECT_EQ(record->state, "4");
  EXPECT_EQ(record->progress, "第一部分");
  EXPECT_EQ(record->behaviour, "提示");
  EXPECT_EQ(record->remark, "录音正常");
  core_->ResetToIdle();
  shared().SetExamNumber("0102");
  record = protocol::DecodeStatusRecord(handler().StatusRecord().value());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, "0");
  EXPECT_EQ(record->progress, "");
  EXPECT_EQ(record->behaviour, "");
  EXPECT_EQ(record->remark, "");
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
  Control({256, "0102"});
  EXPECT_FALSE(shared().ExitRequested()) << "another candidate's number changes nothing";
  EXPECT_FALSE(shared().TakeShutdownRequest());
  Control({769, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "") << "no exam yet";
  // Once the exam has started, before its display exists (the start countdown): kept for the
  // display's first tick.
  shared().SetState("4");
  Control({769, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "PAUSE");
  shared().SetPauseCommand({});
  shared().SetState("0");
  shared().SetDisplayExists(true);
  Control({769, " 0101 "});
  EXPECT_EQ(shared().PauseCommand(), "PAUSE");
  Control({770, "0101"});
  EXPECT_EQ(shared().PauseCommand(), "CONTINUE");
  Control({256, "0101"});
  EXPECT_TRUE(shared().ExitRequested());
  EXPECT_FALSE(shared().ExitAll());
  Control({257, ""});
  EXPECT_TRUE(shared().ExitAll());
}

// Another desk of the room (any address but the server host of the command line, also with
// AllServerResponse on) neither ends, pauses nor cleans the booth nor takes its answers: the
// connection is closed and the debug log gets one line for it.
TEST_F(ListenerTest, ControlRecordsOnlyFromTheServerHost) {
  const fs::path save = root_ / "c" / "ZUKSave";
  fs::create_directories(save / "0101");
  std::ofstream(save / "0101.zip") << "signed package";
  WriteWav(save / "0101" / "1.wav", 8000, 0.2, false);
  IniWriteString(save / "0101" / "MoreInf.ini", "UserInf", "ItemID", "t1.dat");
  shared().SetExamNumber("0101");
  shared().SetDisplayExists(true);
  shared().SetAllServerResponse(true);
  const ControlRecord records[] = {{256, "0101"},
                                   {257, ""},
                                   {769, "0101"},
                                   {770, "0101"},
                                   {512, "c:\\ZUKSave\\0101.zip"},
                                   {2184, "c:\\ZUKSave\\0101&t1"},
                                   {2457, "c:\\"}};
  for (const ControlRecord& record : records) {
    SCOPED_TRACE(record.code);
    const ControlOutcome outcome = Control(record, "10.0.0.6");
    EXPECT_TRUE(outcome.close);
    EXPECT_EQ(outcome.send, "");
  }
  EXPECT_FALSE(shared().ExitRequested());
  EXPECT_FALSE(shared().TakeShutdownRequest());
  EXPECT_EQ(shared().PauseCommand(), "");
  EXPECT_EQ(shared().ExamNumber(), "0101");
  EXPECT_TRUE(fs::exists(save / "0101" / "1.wav"));
  EXPECT_EQ(ReadFile(save / "0101.zip"), "signed package");
  EXPECT_FALSE(fs::exists(save / "0101.zip.mp3.tmp"));
  const auto notices = shared().TakeNotices();
  ASSERT_EQ(notices.size(), std::size(records));
  EXPECT_EQ(notices[0], "TCP 控制命令 256 来自 10.0.0.6, 不是服务器 10.0.0.5, 已拒绝");
  // The same records from the server host are obeyed.
  EXPECT_EQ(Control({512, "c:\\ZUKSave\\0101.zip"}).send, "signed package");
  Control({257, ""});
  EXPECT_TRUE(shared().ExitAll());
}

TEST_F(ListenerTest, HandOverFindsThePackageOnTheWorkDisk) {
  shared().SetWorkDisk("d:");
  fs::create_directories(root_ / "d" / "ZUKSave");
  std::ofstream(root_ / "d" / "ZUKSave" / "0101.zip") << "package bytes";
  // The server names it on another drive letter.
  const ControlOutcome found = Control({512, "e:\\ZUKSave\\0101.zip"});
  EXPECT_TRUE(found.close);
  EXPECT_EQ(found.send, "package bytes");
  // A path that climbs out of the drive is refused.
  const ControlOutcome refused = Control({512, "d:\\..\\..\\etc\\passwd"});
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
  const ControlOutcome outcome = Control({512, "c:\\ZUKSave\\0101.zip"});
  ASSERT_FALSE(outcome.send.empty());
  EXPECT_EQ(EntryNames(outcome.send), (std::vector<std::string>{"1.wav", "MoreInf.ini"}));
  const IniFile more(folder / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("UserInf", "from", ""), "答案收集");
  EXPECT_EQ(more.ReadString("UserInf", "ItemID", ""), "t1.dat");
  // A recording of this candidate's exam still only in the temp folder goes from there: one
  // the recorded-file list names, or the one being recorded that the item table names; one
  // that exists nowhere does not stop the others. Another candidate's temp folder gives none.
  const fs::path temp = root_ / "c" / "ZUKTemp";
  fs::create_directories(temp);
  ItemTable(4, 2).SaveToFile(temp / "Information.xml", PacketEncoding::kUtf8);
  IniWriteString(temp / "MoreInf.ini", "UserInf", "UserID", "0102");
  WriteWav(temp / "2.wav", 8000, 0.3, false);
  WriteWav(temp / "4.wav", 8000, 0.3, false);
  shared().SetRecordedFiles({"1.wav", "2.wav", "3.wav"});
  fs::remove(folder / "0101.zip");
  EXPECT_EQ(EntryNames(Control({512, "c:\\ZUKSave\\0101.zip"}).send),
            (std::vector<std::string>{"1.wav", "MoreInf.ini"}));
  IniWriteString(temp / "MoreInf.ini", "UserInf", "UserID", "0101");
  fs::remove(folder / "0101.zip");
  EXPECT_EQ(EntryNames(Control({512, "c:\\ZUKSave\\0101.zip"}).send),
            (std::vector<std::string>{"1.wav", "2.wav", "4.wav", "MoreInf.ini"}));
}

// A station started again after its exam broke off: it knows no candidate, the folder's
// MoreInf.ini still names the candidate after the hand-over.
TEST_F(ListenerTest, HandOverAfterARestartKeepsTheCandidate) {
  const fs::path folder = root_ / "c" / "ZUKSave" / "0101";
  fs::create_directories(folder);
  WriteWav(folder / "1.wav", 8000, 0.5, false);
  IniWriteString(folder / "MoreInf.ini", "UserInf", "ItemID", "t1.dat");
  IniWriteString(folder / "MoreInf.ini", "UserInf", "UserID", "0101");
  const ControlOutcome outcome = Control({512, "c:\\ZUKSave\\0101.zip"});
  EXPECT_EQ(EntryNames(outcome.send), (std::vector<std::string>{"1.wav", "MoreInf.ini"}));
  const IniFile more(folder / "MoreInf.ini");
  EXPECT_EQ(more.ReadString("UserInf", "UserID", ""), "0101");
  EXPECT_EQ(more.ReadString("UserInf", "ItemID", ""), "t1.dat");
  EXPECT_EQ(more.ReadString("UserInf", "from", ""), "答案收集");
}

// The MP3 hand-over is built beside the signed package and never replaces it.
TEST_F(ListenerTest, CollectionAsMp3ChecksTheTestAndKeepsThePackage) {
  const fs::path folder = root_ / "c" / "ZUKSave" / "0101";
  fs::create_directories(folder);
  WriteWav(folder / "1.wav", 8000, 0.2, false);
  IniWriteString(folder / "MoreInf.ini", "UserInf", "ItemID", "t1.dat");
  const fs::path package = root_ / "c" / "ZUKSave" / "0101.zip";
  std::ofstream(package, std::ios::binary) << "signed package bytes";
  EXPECT_EQ(Control({2184, "c:\\ZUKSave\\0101&t2"}).send, "");
  const ControlOutcome outcome = Control({2184, "c:\\ZUKSave\\0101&T1"});
  ASSERT_FALSE(outcome.send.empty());
  EXPECT_EQ(EntryNames(outcome.send), (std::vector<std::string>{"1.wav", "MoreInf.ini"}));
  EXPECT_EQ(ReadFile(package), "signed package bytes");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(package.parent_path()), {}).size(), 2u)
      << "the archive sent is not left beside the package";
}

TEST_F(ListenerTest, CleanFoldersStaysOnTheDrives) {
  for (const char* name : {"ZUKTest", "ZUKSave", "ZUKTemp"}) {
    fs::create_directories(root_ / "d" / name / "x");
    std::ofstream(root_ / "d" / name / "x" / "f") << "1";
  }
  Control({2457, "d:\\"});
  for (const char* name : {"ZUKTest", "ZUKSave", "ZUKTemp"}) {
    EXPECT_TRUE(fs::is_empty(root_ / "d" / name)) << name;
  }
  EXPECT_FALSE(handler().ResolveOnDrives("q:\\ZUKTest"));
}

// The listeners on loopback: a "Query" datagram is answered by the listener itself with a
// status record at the sender's UDP port; control records over TCP are obeyed from the
// server host and refused, the connection closed, from a second loopback address.
TEST_F(ListenerTest, SocketsOnLoopback) {
  namespace asio = boost::asio;
  using asio::ip::make_address;
  asio::io_context io;
  asio::ip::udp::socket server(io, {make_address("127.0.0.1"), 0});
  // A booth that never answers fails the test instead of holding it.
  const timeval limit{5, 0};
  setsockopt(server.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  BoothShared state("127.0.0.1", "127.0.0.1");
  BroadcastReceiver receiver;
  CommandHandler handler(state, receiver, options_.drives, nullptr, "LumoraChk");
  state.SetExamNumber("0101");
  state.SetTexts({"第一部分", "", ""});
  ListenerService service(
      handler, {"127.0.0.1", 0, 0, server.local_endpoint().port(), std::chrono::milliseconds(30)});
  service.Start();
  const protocol::Bytes query = protocol::EncodeCommandDatagram("Query");
  server.send_to(asio::buffer(query.data(), query.size()),
                 {make_address("127.0.0.1"), service.UdpPort()});
  std::array<std::byte, 200> buffer{};
  const std::size_t got = server.receive(asio::buffer(buffer));
  ASSERT_EQ(got, protocol::kStatusRecordSize);
  const auto record = protocol::DecodeStatusRecord(protocol::ByteView(buffer.data(), got));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->progress, "第一部分");

  const auto exit_record = protocol::EncodeControlRecord({257, ""});
  asio::ip::tcp::socket stranger(io);
  stranger.open(asio::ip::tcp::v4());
  stranger.bind({make_address("127.0.0.2"), 0});
  stranger.connect({make_address("127.0.0.1"), service.TcpPort()});
  setsockopt(stranger.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  asio::write(stranger, asio::buffer(exit_record.data(), exit_record.size()));
  boost::system::error_code ec;
  char byte = 0;
  asio::read(stranger, asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof) << "the booth closes the stranger's connection";
  EXPECT_FALSE(state.ExitAll());

  asio::ip::tcp::socket control(io);
  control.connect({make_address("127.0.0.1"), service.TcpPort()});
  asio::write(control, asio::buffer(exit_record.data(), exit_record.size()));
  for (int i = 0; i < 200 && !state.ExitAll(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(state.ExitAll());
  service.Stop();
}

}  // namespace
}  // namespace lumora::booth::testing
