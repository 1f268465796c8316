// The sitting commands against scripted prompts and services that do what each case needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "lumora/archive/zip_reader.h"
#include "lumora/common/replace_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/security/answer_archive.h"
#include "lumora/security/test_package.h"
#include "sitting_fixture.h"

namespace lumora::server::testing {
namespace {

namespace fs = std::filesystem;
using B = ToolbarButton;

// Names come back in archive order, not sorted, so tests can check the position of an entry with
// front(), back() or a whole list. The password defaults to an empty string for archives packed
// without one.
std::vector<std::string> EntryNames(const fs::path& zip, std::string password = {}) {
  ZipReader reader(zip, std::move(password));
  std::vector<std::string> names;
  for (const ZipEntry& entry : reader.Entries()) names.push_back(entry.name);
  return names;
}

// Allow login answered Yes and the services started.
void AllowLogin(SittingFixture& f) {
  // Queues a single Yes, so a test whose ini makes allow login ask for the expected count must
  // queue that number itself and call the controller directly. A failed ASSERT here only leaves
  // this helper; the calling test runs on.
  f.prompts.QueueAnswer(true);
  ASSERT_TRUE(f.controller->AllowLogin());
}

// Answers Yes to whatever Start asks, then puts the default back to No, so a later question that a
// test did not prepare for is declined instead of slipping through.
void StartExam(SittingFixture& f) {
  f.prompts.SetDefaultAnswer(true);
  ASSERT_TRUE(f.controller->Start());
  f.prompts.SetDefaultAnswer(false);
}

// Runs Start once per row of the table on a fresh fixture. In each row Start succeeds; what
// differs is how the operator is asked: a plain question, a question naming two counts, a list of
// candidates, or nothing.
TEST(SittingStart, QuestionsByWaitingCountAndBroadcastSetting) {
  struct Case {
    std::string label;
    std::string ini;
    int candidates;
    int logged_in;
    int waiting;
    int expected;  // ExpectedCount answered at allow login (UDPSendTQ only)
    std::vector<std::string> questions;
    // How many candidate lists the view must have shown. In the last case the list takes the place
    // of a question, so questions is empty there while lists is 1.
    int lists;
  };
  const std::vector<Case> cases = {
      {"all waiting, no broadcast",
       "[Server]\r\nUDPSendTQ=0\r\n",
       5,
       5,
       5,
       0,
       {"确定开始考试?"},
       0},
      {"12 of 12 waiting with broadcast", "[Server]\r\nUDPSendTQ=1\r\n", 12, 12, 12, 12, {}, 0},
      {"11 logged in of expected 12",
       "[Server]\r\nUDPSendTQ=1\r\n",
       12,
       11,
       11,
       12,
       {"登陆人数11 与 本场指定考生数12 不符, 确定开始考试?"},
       0},
      {"one not waiting", "[Server]\r\nUDPSendTQ=1\r\n", 3, 3, 2, 3, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SittingFixture f;
    f.Open(c.ini, c.candidates);
    f.prompts.QueueAnswer(true);
    // The count is queued only where UDPSendTQ=1 makes allow login ask for it; the case without
    // broadcast has 0 here and queues nothing.
    if (c.expected) f.prompts.QueueNumber(c.expected);
    ASSERT_TRUE(f.controller->AllowLogin());
    for (int i = 1; i <= c.logged_in; ++i) {
      const std::string number = ExamNumber(i);
      // Candidates up to c.waiting reach the waiting status and the rest of those logged in stay
      // at logged in. With 3 logged in and 2 waiting, 0001 and 0002 wait and 0003 does not.
      const bool waits = i <= c.waiting;
      f.Reach({number, waits ? std::string(kStatusWaiting) : std::string(kStatusLoggedIn),
               "10.0.0." + std::to_string(i)});
    }
    // Drops the question that allow login asked, so the comparison below sees only what Start
    // itself asks.
    f.prompts.ClearHistory();
    f.prompts.SetDefaultAnswer(true);
    EXPECT_TRUE(f.controller->Start());
    EXPECT_EQ(f.Questions(), c.questions);
    EXPECT_EQ(static_cast<int>(f.view.lists.size()), c.lists);
    if (c.lists) {
      EXPECT_EQ(f.view.lists[0].top, "以下考生设备测试尚未通过...");
      // The leading 1 counts the lines of the list, not the roster: 0003 is the third candidate
      // but the first one listed.
      EXPECT_EQ(f.view.lists[0].lines, (std::vector<std::string>{"1    0003       考生3"}));
    }
    EXPECT_TRUE(f.core->State().ExamStarted());
    EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kOver));
    EXPECT_TRUE(f.controller->Toolbar().PauseEnabled());
  }
}

// With Mode=10 and Interval=5, 8 waiting candidates fit within the mode and the interval is sent
// as 0, while 30 exceed it and the interval 5 is sent.
TEST(SittingStart, UploadCommandSpreadsOnlyWhenMoreCandidatesThanMode) {
  for (const auto& [count, command] :
       std::vector<std::pair<int, std::string>>{{8, "Upload?10;0"}, {30, "Upload?10;5"}}) {
    SCOPED_TRACE(command);
    SittingFixture f;
    // The roster holds two candidates more than will log in, 10 and 32 rows, so the sitting starts
    // with some of them absent.
    f.Open("[Upload]\r\nMode=10\r\nInterval=5\r\n", count + 2);
    AllowLogin(f);
    for (int i = 1; i <= count; ++i) {
      const std::string number = ExamNumber(i);
      f.Reach({number, std::string(kStatusWaiting), "10.0.0.1"});
    }
    StartExam(f);
    // The whole vector is compared, so the command must go out exactly once per start, not once
    // for each candidate.
    EXPECT_EQ(f.services.commands, std::vector<std::string>{command});
  }
}

// Declines first and confirms afterwards in the same sitting, which also shows that a refused
// start can be repeated without allowing login again.
TEST(SittingStart, DeclinedStartChangesNothingAndStoresAddressesOnlyWhenConfirmed) {
  SittingFixture f;
  f.Open("", 2);
  AllowLogin(f);
  f.Reach({"0001", std::string(kStatusWaiting), "10.1.1.7"});
  f.prompts.QueueAnswer(false);
  EXPECT_FALSE(f.controller->Start());
  EXPECT_FALSE(f.core->State().ExamStarted());
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kStart));
  EXPECT_TRUE(f.services.commands.empty());

  StartExam(f);
  // Reads the roster copy back from disk rather than from memory, so this checks what would be
  // there after the program is gone.
  const DataPacket copy = DataPacket::LoadFromFile(f.core->Roster().CopyPath());
  EXPECT_EQ(copy.SourceEncoding(), PacketEncoding::kLocal);
  EXPECT_EQ(copy.GetString(*copy.FindRow("Ks_h", "0001"), "Zw_h"), "10.1.1.7");
  // The text already in the row must outlast the write of the address: the copy is updated field
  // by field, not rebuilt from the candidate list.
  EXPECT_EQ(copy.GetString(*copy.FindRow("Ks_h", "0001"), "Bz"), "keep 0001");
}

TEST(SittingStart, WithoutServicesSaysServerNotStarted) {
  SittingFixture f;
  f.Open("", 1);
  AllowLogin(f);
  // Clears the flag after allow login has set it, leaving everything else ready. With Yes as the
  // default answer, the refusal can come only from the missing services and not from a declined
  // question.
  f.core->State().SetServicesStarted(false);
  f.prompts.SetDefaultAnswer(true);
  EXPECT_FALSE(f.controller->Start());
  EXPECT_TRUE(f.MessageShown("操作错误: 服务器未启动。"));
  EXPECT_FALSE(f.core->State().ExamStarted());
}

// The table covers a failure at each stage of bringing the services up. The part after it takes
// one sitting through a cancelled count to a login that succeeds.
TEST(SittingAllowLogin, FailuresLeaveLoginEnabled) {
  struct Case {
    std::string label;
    bool bind_http, bind_ftp, http_starts, ftp_starts;
    std::string message;
  };
  // The four flags follow the order of the fields: HTTP bind, FTP bind, HTTP start, FTP start.
  // When both starts fail, a single message names both services, so the FTP start is tried even
  // after the HTTP one has failed.
  const std::vector<Case> cases = {
      {"http bind", false, true, true, true, "提示信息: Can not Binding Host IP!"},
      {"ftp bind", true, false, true, true, "提示信息: Can not Binding FTPServer IP!"},
      {"http start", true, true, false, true, "错误提示:   Http 服务启动失败 "},
      {"both start", true, true, false, false,
       "错误提示:   Http 服务启动失败   Ftp 服务启动失败  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SittingFixture f;
    // The FTP port is deliberately not a number; the table must still reach the stage each case is
    // about, and the bind call checked further down shows what the port becomes.
    f.Open("[Server]\r\nHttpPort=8080\r\nFtpPort=x\r\n", 1);
    f.services.bind_http_ok = c.bind_http;
    f.services.bind_ftp_ok = c.bind_ftp;
    f.services.http_starts = c.http_starts;
    f.services.ftp_starts = c.ftp_starts;
    f.prompts.QueueAnswer(true);
    EXPECT_FALSE(f.controller->AllowLogin());
    // Only the last message is compared, so the failure must be the final thing the operator is
    // told.
    EXPECT_EQ(f.prompts.Messages().back(), c.message);
    EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kLogin));
    EXPECT_FALSE(f.controller->Toolbar().Enabled(B::kStart));
    EXPECT_FALSE(f.core->State().ServicesStarted());
  }
  // A fresh fixture, whose services keep their default behaviour, so that nothing but the answers
  // decides whether login is allowed.
  SittingFixture f;
  f.Open(
      "[Server]\r\nHttpPort=8080\r\nFtpPort=x\r\nUDPSendTQ=1\r\n[UDPSendTQ]\r\n"
      "QueryInterval=0\r\n",
      1);
  f.prompts.QueueAnswer(true);
  f.prompts.QueueNumber(std::nullopt);
  EXPECT_FALSE(f.controller->AllowLogin()) << "Cancel of the expected count ends the command";
  f.prompts.QueueAnswer(true);
  // 40 is far above the roster's single candidate and is still accepted: the expected count is the
  // operator's word and is not limited by the roster.
  f.prompts.QueueNumber(40);
  EXPECT_TRUE(f.controller->AllowLogin());
  EXPECT_EQ(f.core->State().ExpectedCount(), 40);
  const auto& calls = f.services.calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bind-http 8080"), calls.end());
  // FtpPort=x cannot be read as a number, so the bind falls back to port 21.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bind-ftp 21"), calls.end());
  // QueryInterval=0 does not give a timer of 0: it starts with 5. Being the last call, it also
  // shows that the timer is started after the binds.
  EXPECT_EQ(calls.back(), "timer-start 5");
  EXPECT_TRUE(f.MessageShown("服务启动成功！"));
  // Once login is allowed the tests and roster must not change under the candidates, and neither
  // exit nor a second allow login is offered. The roster editor stays available.
  for (B button : {B::kLoadTests, B::kImportRoster, B::kExport, B::kExit, B::kLogin}) {
    EXPECT_FALSE(f.controller->Toolbar().Enabled(button));
  }
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kRosterPad));
}

class SittingEnd : public ::testing::Test {
 protected:
  // Brings a sitting to the running state with all candidates waiting, so Start shows no list and
  // a later count of view.lists covers only what End shows. Addresses begin one higher than the
  // exam number: 0001 is at 127.0.0.2. Each test then moves candidates on with Reach and adds
  // packages with Upload.
  void OpenAndStart(std::string_view ini, int count) {
    f.Open(ini, count);
    AllowLogin(f);
    for (int i = 1; i <= count; ++i) {
      const std::string number = ExamNumber(i);
      f.Reach({number, std::string(kStatusWaiting), "127.0.0." + std::to_string(i + 1)});
    }
    StartExam(f);
  }
  SittingFixture f;
};

// The four candidates cover the combinations that matter: uploaded with a package, finished
// without one, finished with one, and still working. The test then follows their effect on the
// statuses, the zip, the abnormal list, the roster copy and the toolbar.
TEST_F(SittingEnd, PacksPresentPackagesAndNamesTheZipAfterRosterAndMinute) {
  OpenAndStart("", 4);
  f.Reach({"0001", std::string(kStatusUploaded), "127.0.0.2"});
  f.Upload("0001");
  f.Reach({"0002", std::string(kStatusFinished), "127.0.0.3"});  // no package arrived
  f.Reach({"0003", std::string(kStatusFinished), "127.0.0.4"});
  f.Upload("0003");
  f.Reach({"0004", std::string(kStatusWorking), "127.0.0.5"});

  // Yes to the list of candidates who have not finished; without it End would be cancelled before
  // anything is packed.
  f.view.list_answer = true;
  const auto outcome_ended = f.controller->End();
  ASSERT_TRUE(outcome_ended.ok()) << outcome_ended.Describe();
  const EndOutcome& outcome = *outcome_ended;
  ASSERT_EQ(outcome.result, EndOutcome::Result::kPacked);
  // The name is the roster's name and the time down to the minute: 08:05:09 gives 08.05, and the
  // seconds appear only inside the abnormal list.
  const fs::path zip = f.core->Settings()->pack_to / "KS0101_2011.03.02.08.05.zip";
  EXPECT_EQ(outcome.zip_file, zip);
  ASSERT_TRUE(fs::exists(zip));
  // The zip's folder must hold no temporary file once packing is done, since a leftover there
  // could be taken for a result.
  for (const auto& entry : fs::directory_iterator(zip.parent_path())) {
    EXPECT_FALSE(IsTemporaryFileName(entry.path().filename().string())) << entry.path();
  }

  // End settles statuses by the package it finds. 0001 rises from uploaded to finished, 0002 falls
  // from finished back to uploading because nothing arrived, and 0003 and 0004 stay as they were.
  EXPECT_EQ(f.Status("0001"), kStatusFinished);
  EXPECT_EQ(f.Status("0002"), kStatusUploading);
  EXPECT_EQ(f.Status("0003"), kStatusFinished);
  EXPECT_EQ(f.Status("0004"), kStatusWorking);
  ASSERT_EQ(f.view.lists.size(), 1u);
  // The list is drawn up before the statuses are settled: 0001 is on it although it ends as
  // finished, and 0002 is not although it ends as uploading.
  EXPECT_EQ(f.view.lists[0].lines.size(), 2u) << "0001 and 0004 are not yet 考试完毕";

  // The order counts, as EntryNames does not sort: packages first, then the abnormal list, the
  // roster, the export table and the three logs.
  const std::vector<std::string> expected = {"0001.zip",
                                             "0003.zip",
                                             "KS0101_2011.03.02.08.05.txt",
                                             "KS0101.xml",
                                             "KS0101_2011.03.02.08.05.xml",
                                             "访问服务器日志-http.txt",
                                             "文件传递日志-ftp.txt",
                                             "监控信息.txt"};
  EXPECT_EQ(EntryNames(zip), expected) << "no record-fail entry when nobody reported";
  EXPECT_TRUE(f.view.record_fail_shown.empty());

  // The abnormal list names the two candidates without a finished package.
  const std::string abnormal = ReadFile(f.core->Paths().abnormal / "KS0101_2011.03.02.08.05.txt");
  // Compared as GBK bytes, the encoding of the file on disk. The line for 0002 carries the settled
  // status, so the list has to be written after the statuses are settled.
  EXPECT_EQ(abnormal, Utf8ToGbk("2011-03-02 08:05:09  异常考生信息记录:\r\n" +
                                std::string(43, '-') + "\r\n0002    上传答案\r\n" +
                                "0004    正在考试\r\n" + std::string(43, '-') + "\r\n"));
  // Temporary tables are gone; the packages stay for the answer collection.
  EXPECT_FALSE(fs::exists(f.core->Paths().upload_dir / "KS0101.xml"));
  EXPECT_TRUE(fs::exists(f.core->Paths().upload_dir / "0001.zip"));

  ZipReader reader(zip);
  const DataPacket exported = DataPacket::Parse(reader.ReadEntry("KS0101_2011.03.02.08.05.xml"));
  // All four candidates are exported, including the two without a package.
  ASSERT_EQ(exported.RowCount(), 4u);
  EXPECT_EQ(exported.GetString(0, "IP"), "127.0.0.2");
  EXPECT_EQ(exported.GetString(0, "Kt_mc"), "test1");
  const DataPacket roster = DataPacket::Parse(reader.ReadEntry("KS0101.xml"));
  // The roster inside the zip is UTF-8, while the copy kept on disk, read below, stays in the
  // local encoding. Both come from the same rows, so a change to one writer must not carry its
  // encoding over to the other.
  EXPECT_EQ(roster.SourceEncoding(), PacketEncoding::kUtf8);
  EXPECT_EQ(roster.GetString(*roster.FindRow("Ks_h", "0004"), "Status"), "正在考试");
  const DataPacket copy = DataPacket::LoadFromFile(f.core->Roster().CopyPath());
  EXPECT_EQ(copy.SourceEncoding(), PacketEncoding::kLocal);
  EXPECT_EQ(copy.GetString(*copy.FindRow("Ks_h", "0001"), "Kt_mc"), "test1");

  // The signature covers the archive with the default signing key.
  const auto signature = ReadAnswerSignature(zip);
  // Must be an ASSERT, because the lines below dereference the signature.
  ASSERT_TRUE(signature);
  EXPECT_TRUE(AnswerDigestMatches(zip, *signature, f.core->Tests().SigningKey()));
  // Without PkgPassword=1 no id tail is written; the password test further down covers the other
  // case.
  EXPECT_FALSE(signature->has_id_tail);

  // The services are stopped and the sitting is idle again.
  EXPECT_FALSE(f.services.http || f.services.ftp);
  EXPECT_FALSE(f.core->State().ServicesStarted());
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kLoadTests));
  EXPECT_FALSE(f.controller->Toolbar().Enabled(B::kOver));
  EXPECT_TRUE(f.MessageShown("答案打包到："));
}

// A booth's package signed as the booth signs it: with the check text of its test's key.
void WriteBoothPackage(const fs::path& package, const fs::path& scratch, const std::string& signer,
                       const LoadedTest& test, std::string_view key) {
  // Each call rewrites the same two scratch files, so one folder serves all the packages and only
  // MoreInf.ini changes with the signer.
  fs::create_directories(scratch);
  WriteFile(scratch / "1.wov", std::string(400, 'o'));
  WriteFile(scratch / "MoreInf.ini", "[UserInf]\r\nUserID=" + signer + "\r\n");
  AnswerPackageJob job;
  job.files = {{scratch / "1.wov", "1.wov"}, {scratch / "MoreInf.ini", "MoreInf.ini"}};
  // Only the part of the key after the first kTestKeyCipherChars characters goes into the
  // signature. A key shorter than that would make substr throw, so callers pass 64 characters,
  // even for the wrong key.
  job.key_text = std::string(key.substr(kTestKeyCipherChars));
  job.signer_name = signer;
  job.test_id = test.test_id;
  job.version = "8.34";
  fs::create_directories(package.parent_path());
  MakeAnswerPackage(package, job);
}

// Booths that died after sending their package and before "/UploadOver": what the console
// holds whole and signed goes into the zip, and the abnormal list says the upload was not
// confirmed; what it holds otherwise is named there with the reason it was left out.
TEST_F(SittingEnd, SignedPackagesWithoutUploadOverArePackedAndListedAsUnconfirmed) {
  OpenAndStart("", 7);
  const LoadedTest test{"test1.zip", NewTestId(),
                        "0123456789ABCDEF0123456789ABCDEFFEDCBA9876543210FEDCBA9876543210"};
  // The console must know this test and its key before End, as that key is what the packages
  // signed below are checked against.
  f.core->Tests().Set({test});
  const ServerPaths& paths = f.core->Paths();
  const fs::path scratch = f.home.path() / "scratch";
  // Uploaded, never confirmed.
  f.Reach({"0001", std::string(kStatusUploading), "127.0.0.2"});
  WriteBoothPackage(paths.upload_dir / "0001.zip", scratch, "0001", test, test.key);
  // Uploaded, but no signature (a hand-over of the booth's folder).
  f.Reach({"0002", std::string(kStatusWorking), "127.0.0.3"});
  // Reuses the 1.wov that the call for 0001 left in the scratch folder, so this line has to come
  // after that call.
  WriteZip(paths.upload_dir / "0002.zip", std::vector<fs::path>{scratch / "1.wov"});
  // Signed by another candidate.
  f.Reach({"0003", std::string(kStatusUploading), "127.0.0.4"});
  // The file is named for 0003 but signed as 0004, with the right key, so the exam number is the
  // only thing that can rule it out.
  WriteBoothPackage(paths.upload_dir / "0003.zip", scratch, "0004", test, test.key);
  // Finished without an upload, fetched by "答案收集" into the exception folder, signed.
  f.Reach({"0004", std::string(kStatusFinished), "127.0.0.5"});
  WriteBoothPackage(paths.abnormal / "0004.zip", scratch, "0004", test, test.key);
  // Signed with another key: changed after signing, as far as anyone can tell.
  f.Reach({"0005", std::string(kStatusUploading), "127.0.0.6"});
  // The wrong key has the same length as the real one, so the package is built normally and fails
  // only when its signature is compared with its contents.
  WriteBoothPackage(paths.upload_dir / "0005.zip", scratch, "0005", test, std::string(64, '7'));
  // Left in the exception folder from an earlier sitting.
  f.Reach({"0006", std::string(kStatusUploading), "127.0.0.7"});
  WriteBoothPackage(paths.abnormal / "0006.zip", scratch, "0006", test, test.key);
  // The package of 0006 is correctly signed and differs from that of 0004 in the same folder only
  // by its age. Setting its time back 24 hours puts it before this sitting began, which is what
  // keeps it out.
  fs::last_write_time(paths.abnormal / "0006.zip",
                      fs::file_time_type::clock::now() - std::chrono::hours(24));
  // Emptied by "当前考生" while it ran.
  f.Reach({"0007", std::string(kStatusWorking), "127.0.0.8"});
  RecordingResetter resetter;
  f.prompts.QueueAnswer(true);
  // The queued Yes confirms the reset; afterwards the row is still in the list but has no status.
  f.core->List().InitSelectRows({"0007"}, resetter, f.prompts);

  // The bytes are taken before End so that the entries in the zip can be shown to be the same
  // packages, not repacked ones.
  const std::string uploaded = ReadFile(paths.upload_dir / "0001.zip");
  const std::string collected = ReadFile(paths.abnormal / "0004.zip");
  const EndOutcome outcome = f.controller->End().value();
  ASSERT_EQ(outcome.result, EndOutcome::Result::kPacked);
  ASSERT_EQ(f.view.lists.size(), 1u);
  EXPECT_EQ(f.view.lists[0].lines.size(), 6u) << "all but 0004 (考试完毕), the emptied row too";

  const std::vector<std::string> names = EntryNames(outcome.zip_file);
  // Exactly two packages come ahead of the abnormal list, so none of the other five candidates got
  // a package in.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"0001.zip", "0004.zip", "KS0101_2011.03.02.08.05.txt"}));
  ZipReader reader(outcome.zip_file);
  EXPECT_EQ(reader.ReadEntry("0001.zip"), uploaded);
  EXPECT_EQ(reader.ReadEntry("0004.zip"), collected);
  EXPECT_EQ(f.Status("0001"), kStatusUploading);
  // 0004 was finished before End and drops to uploading although its package is packed: it was
  // collected, and the upload itself was not confirmed. A status of finished therefore needs more
  // than a signed package in the zip.
  EXPECT_EQ(f.Status("0004"), kStatusUploading);

  const std::string rule(43, '-');
  // Each line is the number, the status and a remark, separated by four spaces. 0007 has no status
  // left, so its two separators meet and make eight spaces. For rejected packages the remark gives
  // the folder, the file and the reason.
  EXPECT_EQ(GbkToUtf8(reader.ReadEntry("KS0101_2011.03.02.08.05.txt")),
            "2011-03-02 08:05:09  异常考生信息记录:\r\n" + rule + "\r\n" +
                "0001    上传答案    答案包已打包, 上传未确认\r\n"
                "0002    正在考试    答案包未打包 (UploadDir/0002.zip: 未签名)\r\n"
                "0003    上传答案    答案包未打包 (UploadDir/0003.zip: 签名的考号不是该考生)\r\n"
                "0004    上传答案    答案包已打包, 上传未确认\r\n"
                "0005    上传答案    答案包未打包 (UploadDir/0005.zip: 签名与内容不符)\r\n"
                "0006    上传答案    答案包早于本场考试, 未打包\r\n"
                "0007        已初始化\r\n" +
                rule + "\r\n");
}

// The zip carries an id in its tail, and the password follows from that id, so a reader needs only
// the file itself to open it.
TEST_F(SittingEnd, PasswordPackageOpensWithThePasswordOfItsTail) {
  OpenAndStart("[Official]\r\nPkgPassword=1\r\n", 1);
  f.Reach({"0001", std::string(kStatusFinished), "127.0.0.2"});
  f.Upload("0001", std::string(5000, 'a'));
  const EndOutcome outcome = f.controller->End().value();
  ASSERT_EQ(outcome.result, EndOutcome::Result::kPacked);
  EXPECT_TRUE(outcome.pack.password_used && outcome.pack.has_tail);
  const PackageId id = ReadIdTail(outcome.zip_file);
  EXPECT_EQ(id.password, ZipPasswordOf(id.id));
  EXPECT_EQ(EntryNames(outcome.zip_file, id.password).front(), "0001.zip");
  EXPECT_TRUE(TestZip(outcome.zip_file, id.password).ok());
  // The same archive must fail its test without the password; otherwise the passing test above
  // would not show that the entries are encrypted.
  EXPECT_FALSE(TestZip(outcome.zip_file).ok());
  const auto signature = ReadAnswerSignature(outcome.zip_file);
  ASSERT_TRUE(signature);
  // The signature covers the id together with the version, which is padded with spaces to seven
  // characters after the dash: 8.34 is followed by three.
  EXPECT_EQ(signature->id_tail, id.id + "-8.34   ");
}

// End has two stages when reports exist: it packs, then waits with the services running until
// FinishEnd closes the sitting.
TEST_F(SittingEnd, RecordFailReportsArePackedLoggedAndHandedToTheWindow) {
  OpenAndStart("", 2);
  f.Reach({"0001", std::string(kStatusFinished), "127.0.0.2"});
  f.Upload("0001");
  f.Reach({"0002", std::string(kStatusFinished), "127.0.0.3"});
  f.Upload("0002");
  f.core->State().AppendRecordFail("0001,考生1,127.0.0.2,1.wav,申请重考,2011.03.02.08.01");
  f.core->State().AppendRecordFail("0002,考生2,127.0.0.3,3.wav,放弃,2011.03.02.08.02");
  // The window does not finish at once, so End returns kPackedWaiting instead of kPacked and
  // leaves stopping the services to FinishEnd.
  f.view.record_fail_answer = false;
  EndOutcome outcome = f.controller->End().value();
  ASSERT_EQ(outcome.result, EndOutcome::Result::kPackedWaiting);
  EXPECT_TRUE(f.services.http) << "services keep running while the window is open";
  // The reports must stay in the state while the window is open; they are cleared only by
  // FinishEnd, as checked at the end.
  EXPECT_FALSE(f.core->State().RecordFailText().empty());
  const std::string name = "KS0101_2011.03.02.08.05_RecordFailLog.txt";
  EXPECT_EQ(EntryNames(outcome.zip_file).back(), name);
  EXPECT_TRUE(fs::exists(f.core->Paths().speech_check / name));
  ASSERT_EQ(f.view.record_fail_shown.size(), 1u);
  const RecordFailLog& log = f.view.record_fail_shown[0];
  EXPECT_EQ(log.file.filename(), "KS0101_2011.03.02.08.05_RecordFailLog.xml");
  // Each report gets a running number in front: the second one appended, for 0002, becomes a line
  // that starts with 2,0002.
  EXPECT_EQ(log.lines[1], "2,0002,考生2,127.0.0.3,3.wav,放弃,2011.03.02.08.02");

  EXPECT_TRUE(f.controller->FinishEnd());
  EXPECT_FALSE(f.services.http);
  EXPECT_TRUE(f.core->State().RecordFailText().empty());
}

TEST_F(SittingEnd, ExportTemplateFailureIsReportedAndPackingGoesOn) {
  OpenAndStart("", 1);
  f.Reach({"0001", std::string(kStatusFinished), "127.0.0.2"});
  f.Upload("0001");
  // A folder in place of the template cannot be replaced by a file.
  fs::create_directories(f.core->Paths().export_xml / "held");
  const EndOutcome outcome = f.controller->End().value();
  EXPECT_TRUE(f.MessageShown("错误信息: 资源文件导出错误！"));
  ASSERT_EQ(outcome.result, EndOutcome::Result::kPacked);
  ZipReader reader(outcome.zip_file);
  // The table in the zip still has its one row, so exporting the candidates does not depend on the
  // template having been written to disk.
  EXPECT_EQ(DataPacket::Parse(reader.ReadEntry("KS0101_2011.03.02.08.05.xml")).RowCount(), 1u);
}

// A failed pack must leave all that a second End needs: the packages, both tables, the running
// services and the enabled button. The same sitting is then ended again once the obstacle is gone.
TEST_F(SittingEnd, UnwritableSummaryFolderFailsWithoutLosingAnythingAndCanBeRetried) {
  OpenAndStart("", 2);
  f.Reach({"0001", std::string(kStatusUploaded), "127.0.0.2"});
  f.Upload("0001");
  f.Reach({"0002", std::string(kStatusFinished), "127.0.0.3"});
  f.Upload("0002");
  const fs::path summary = f.core->Settings()->pack_to;
  fs::remove_all(summary);
  // With a plain file at that path the summary folder can be neither used nor created, which makes
  // the zip fail whatever rights the test runs with.
  WriteFile(summary, "a file where the folder should be");

  const auto failed = f.controller->End();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), SittingErrc::kPackZip);
  EXPECT_EQ(EndFailedText(failed.code()), "打包错误： 开始打包..., 请再试一次。");
  EXPECT_EQ(f.prompts.Messages().back(), "错误提示: 打包错误： 开始打包..., 请再试一次。");
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kOver));
  EXPECT_TRUE(f.services.http) << "services run on until the sitting is packed";
  const fs::path& upload = f.core->Paths().upload_dir;
  for (const char* name : {"0001.zip", "0002.zip", "KS0101.xml", "KS0101_2011.03.02.08.05.xml"}) {
    EXPECT_TRUE(fs::exists(upload / name)) << name;
  }

  fs::remove(summary);
  const auto again_ended = f.controller->End();
  ASSERT_TRUE(again_ended.ok()) << again_ended.Describe();
  const EndOutcome& again = *again_ended;
  ASSERT_EQ(again.result, EndOutcome::Result::kPacked);
  // Seven entries: two packages, two tables and three logs. There is no abnormal list, as both
  // candidates have their package.
  EXPECT_EQ(EntryNames(again.zip_file).size(), 7u);
  // The temporary tables survive the failure above and are removed only after the zip has been
  // written.
  EXPECT_FALSE(fs::exists(upload / "KS0101.xml"));
}

// Declining the list is an ordinary outcome, not an error, so the result can be read straight
// away. The candidate is still waiting, which is why there is a list to decline.
TEST_F(SittingEnd, DeclinedListKeepsTheSittingRunning) {
  OpenAndStart("", 1);
  f.view.list_answer = false;
  EXPECT_EQ(f.controller->End()->result, EndOutcome::Result::kCancelled);
  EXPECT_TRUE(f.core->State().ExamStarted());
  EXPECT_FALSE(f.core->Candidates().SittingClosed());
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kOver));
}

TEST_F(SittingEnd, ServicesThatWillNotStopWarnFromTheSeventhTry) {
  OpenAndStart("", 1);
  f.Reach({"0001", std::string(kStatusFinished), "127.0.0.2"});
  f.services.stops_refused = 9;  // the first stop and eight retries fail
  // The zip is already written when the services are stopped, so their refusal delays the end but
  // does not change the result.
  ASSERT_EQ(f.controller->End()->result, EndOutcome::Result::kPacked);
  int warnings = 0;
  for (const std::string& message : f.prompts.Messages()) {
    if (message.find("服务不能正常停止") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 2) << "tries 7 and 8 still found it running";
  // One wait comes before each retry: the first stop and retries 1 to 8 are refused, and retry 9
  // succeeds after the ninth wait. Of the refused retries, only 7 and 8 reach the warning limit.
  EXPECT_EQ(f.waits, 9);
  EXPECT_FALSE(f.services.http);
}

// Both sittings end within 08:05, so they ask for the same zip name. The second must take the
// suffix _2 and leave the bytes of the first alone.
TEST_F(SittingEnd, ASecondEndWithinTheMinuteKeepsTheFirstZipAndNamesItsOwn) {
  OpenAndStart("[Kelvale]\r\nNext=1\r\n", 2);
  for (const char* number : {"0001", "0002"}) {
    f.Reach({number, std::string(kStatusUploaded), "127.0.0.2"});
    f.Upload(number);
  }
  ASSERT_EQ(f.controller->End()->result, EndOutcome::Result::kPacked);
  const fs::path first = f.core->Settings()->pack_to / "KS0101_2011.03.02.08.05.zip";
  // Kept for the comparison after the second End; that the file exists would not show that it was
  // left unchanged.
  const std::string first_bytes = ReadFile(first);
  ASSERT_EQ(EntryNames(first).front(), "0001.zip");

  f.prompts.QueueAnswer(true);
  ASSERT_TRUE(f.controller->NextSitting());
  AllowLogin(f);
  StartExam(f);
  const auto second_ended = f.controller->End();
  ASSERT_TRUE(second_ended.ok()) << second_ended.Describe();
  const EndOutcome& second = *second_ended;
  ASSERT_EQ(second.result, EndOutcome::Result::kPacked);
  EXPECT_EQ(second.zip_file, f.core->Settings()->pack_to / "KS0101_2011.03.02.08.05_2.zip");
  EXPECT_EQ(ReadFile(first), first_bytes);
  EXPECT_TRUE(f.MessageShown("答案打包到：" + second.zip_file.string()));
}

TEST_F(SittingEnd, NextSittingReusesTestsAndRoster) {
  OpenAndStart("[Kelvale]\r\nNext=1\r\n", 2);
  // Both finish without a package, so End sets them to uploading; that is the status the reloaded
  // roster shows below.
  f.Reach({"0001", std::string(kStatusFinished), "127.0.0.2"});
  f.Reach({"0002", std::string(kStatusFinished), "127.0.0.3"});
  ASSERT_EQ(f.controller->End()->result, EndOutcome::Result::kPacked);
  // End unloads the tests, so the check after NextSitting shows that they were loaded again and
  // not merely left in place.
  EXPECT_FALSE(f.core->State().TestsLoaded());
  ASSERT_TRUE(f.controller->Toolbar().Enabled(B::kNext));

  f.prompts.QueueAnswer(true);
  ASSERT_TRUE(f.controller->NextSitting());
  EXPECT_TRUE(f.core->State().TestsLoaded() && f.core->State().RosterImported());
  EXPECT_TRUE(f.controller->Toolbar().Enabled(B::kLogin));
  EXPECT_FALSE(f.controller->Toolbar().Enabled(B::kLoadTests));
  EXPECT_EQ(f.core->Candidates().Row("0001")->Status(), "上传答案")
      << "the reloaded copy keeps the statuses of the last sitting";
  AllowLogin(f);
  // The candidate list was closed by the earlier End, and by the time login is allowed it must be
  // open again for the new sitting.
  EXPECT_FALSE(f.core->Candidates().SittingClosed());
}

// Covers three launches: the program is missing, the launcher accepts it, and the launcher refuses
// it. The fixture's launcher only records the command, so nothing is really run here.
TEST(SittingRosterPad, LaunchesBesideTheServerOrSaysWhatIsMissing) {
  SittingFixture f;
  f.Open("", 1);
  const LaunchResult missing = f.controller->LaunchRosterPad();
  EXPECT_FALSE(missing.ok());
  // The message must name the program that was looked for, so the operator knows which file is
  // missing from the folder.
  EXPECT_NE(f.prompts.Messages().back().find("lumora-rosterpad"), std::string::npos);
  EXPECT_TRUE(f.launched.empty());

  WriteFile(f.home.path() / "bin" / "lumora-rosterpad", "#!/bin/sh\n");
  EXPECT_TRUE(f.controller->LaunchRosterPad().ok());
  EXPECT_EQ(f.launched, (std::vector<std::string>{
                            (f.home.path() / "bin" / "lumora-rosterpad").string(), "-1"}));
  // A launcher that cannot start it: the box names the program, the system's words go to the
  // diagnostic log.
  f.prompts.ClearHistory();
  const fs::path program = f.home.path() / "bin" / "lumora-rosterpad";
  SittingControllerOptions refusing;
  refusing.version_short = "8.34";
  refusing.program_dir = program.parent_path();
  refusing.launcher = [](const fs::path& path, const std::vector<std::string>&) {
    return LaunchResult(
        Fail(SittingErrc::kProgramNotStarted, path.string() + ": Exec format error"));
  };
  // A second controller over the same core, differing in its options, so the message and the log
  // entry land where the fixture can read them.
  const LaunchResult refused =
      SittingController(CoreSittingParts(*f.core), f.services, f.prompts, f.view, refusing)
          .LaunchRosterPad();
  EXPECT_EQ(refused.code(), SittingErrc::kProgramNotStarted);
  // The whole history is compared: there is one box, and the system's text "Exec format error" is
  // not in it.
  EXPECT_EQ(f.prompts.Messages(),
            std::vector<std::string>{"错误信息: 不能启动考生信息编辑程序 " + program.string()});
  const std::string log = ReadFile(f.core->Paths().diagnostic_log);
  EXPECT_NE(log.find("[sitting] the roster editor was not started: program not started: " +
                     program.string() + ": Exec format error"),
            std::string::npos)
      << log;
}

TEST(SittingRosterPad, DetachedLaunchRunsTheProgramWithItsArgument) {
  TestFolder folder;
  const fs::path program = folder.path() / "pad.sh";
  const fs::path seen = folder.path() / "seen.txt";
  // The script writes to a .part file and renames it, so seen.txt appears only when complete.
  // Written directly, it could be found by the loop below while still empty.
  WriteFile(program, "#!/bin/sh\necho \"$1\" > \"" + seen.string() + ".part\"\nmv \"" +
                         seen.string() + ".part\" \"" + seen.string() + "\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(LaunchDetached(program, {"-1"}).ok());
  // A detached program gives no exit to wait for, so the test polls for its file, at most 200
  // times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !fs::exists(seen); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFile(seen), "-1\n");
  // A program that does not exist must be reported by the call itself, with the cause, although a
  // successful launch is not waited for.
  const LaunchResult refused = LaunchDetached(folder.path() / "seen-not-a-program", {"-1"});
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.cause().empty());
}

}  // namespace
}  // namespace lumora::server::testing
