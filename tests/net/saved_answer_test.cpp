// Answers saved on the console as they are made (our own extension), through the HTTP
// commands as a booth sends them.
#include <gtest/gtest.h>

#include "lumora/common/text_codec.h"
#include "lumora/server/core/candidate_row.h"
#include "lumora/server/core/saved_answers.h"
#include "lumora/server/net/http_exam_protocol.h"
#include "net_fixture.h"

namespace lumora::server {
namespace {
namespace fs = std::filesystem;

// The station 0101 logs in from, and the sender of a request unless a test names another.
constexpr const char* kStation = "10.0.0.17";
constexpr const char* kSpareStation = "10.0.0.30";
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc"

// Calls the protocol's Handle() directly, without sockets, on a new home for each test. The
// sender's address is just a field of the request, so one test can play several stations.
class SavedAnswerTest : public ::testing::Test {
 protected:
  // The login comes before the exam starts because a running exam turns away a new station. It
  // ties 0101 to kStation; 0102 is in the list but has no login, which the refusal test relies on.
  SavedAnswerTest() : protocol_(home_.ForHttp()) {
    home_.SetRows({{"0101", "张三", ""}, {"0102", "李四", ""}});
    home_.Tests().Set({{"a.zip", "A", "KA"}});
    EXPECT_EQ(Send("/login?user=0101").status, 200U);
    home_.State().SetServicesStarted(true);
    home_.State().SetExamStarted(true);
  }

  HttpAnswer Send(const std::string& target, const std::string& address = kStation,
                  const std::string& body = {}, const std::string& method = "GET") {
    return protocol_.Handle({method, target, body, address, 4321, {}, {}});
  }
  HttpAnswer Save(const std::string& query, const std::string& body,
                  const std::string& address = kStation) {
    return Send("/SaveAnswer?" + query, address, body, "POST");
  }
  // Header values are sent in GBK and compared here as UTF-8. The "<missing>" text tells an absent
  // header from an empty one.
  static std::string Header(const HttpAnswer& answer, const std::string& name) {
    for (const auto& [n, value] : answer.headers) {
      if (n == name) return GbkToUtf8(value);
    }
    return "<missing>";
  }
  // The exam number must be in the list, since the row is used without a check.
  std::vector<SavedAnswer> SavedOf(const std::string& exam) {
    return home_.Candidates().Row(exam)->saved_answers;
  }
  // Every file below the saved-answer folder (temporary files included).
  std::vector<std::string> FilesOnDisk() {
    std::vector<std::string> files;
    // The folder need not exist before the first save. With an error code the iterator then ends
    // the search and the list is empty, where the plain constructor would throw.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_.Paths().saved_answers, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(it->path().filename().string());
    }
    return files;
  }

  // Must stay above protocol_: members are initialized in the order of declaration, and protocol_
  // is built from this home's parts.
  NetFixtureHome home_;
  HttpExamProtocol protocol_;
};

// The rows vary the sender, the exam's state or the query. A wrong station, candidate or time
// gives 403; a bad name or digest gives 400.
TEST_F(SavedAnswerTest, RefusedSavesStoreNothing) {
  const std::string good = "user=0101&file=a1.wav&item=1&sub=2&md5=" + std::string(kAbcMd5);
  struct Row {
    const char* label;
    std::string query;
    std::string address;
    bool started;
    bool closed;
    unsigned status;
  } rows[] = {
      {"another address", good, "10.0.0.99", true, false, 403},
      {"before the start", good, kStation, false, false, 403},
      {"after the end", good, kStation, false, true, 403},
      {"closed while started", good, kStation, true, true, 403},
      {"a candidate who never logged in", "user=0102&file=a1.wav&md5=" + std::string(kAbcMd5),
       kStation, true, false, 403},
      {"an unknown candidate", "user=9999&file=a1.wav&md5=" + std::string(kAbcMd5), kStation, true,
       false, 403},
      {"climbing", "user=0101&file=..%2F..%2Fx.wav&md5=" + std::string(kAbcMd5), kStation, true,
       false, 400},
      {"a folder", "user=0101&file=sub%2Fa1.wav&md5=" + std::string(kAbcMd5), kStation, true, false,
       400},
      {"a backslash", "user=0101&file=sub%5Ca1.wav&md5=" + std::string(kAbcMd5), kStation, true,
       false, 400},
      {"a package", "user=0101&file=0101.zip&md5=" + std::string(kAbcMd5), kStation, true, false,
       400},
      {"another kind of file", "user=0101&file=x.exe&md5=" + std::string(kAbcMd5), kStation, true,
       false, 400},
      {"no name", "user=0101&md5=" + std::string(kAbcMd5), kStation, true, false, 400},
      {"no md5", "user=0101&file=a1.wav", kStation, true, false, 400},
      {"a short md5", "user=0101&file=a1.wav&md5=90015098", kStation, true, false, 400},
      {"the md5 of other bytes", "user=0101&file=a1.wav&md5=d41d8cd98f00b204e9800998ecf8427e",
       kStation, true, false, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Set anew for each row, so the flags of one row do not carry over into the next.
    home_.State().SetExamStarted(row.started);
    home_.Candidates().SetSittingClosed(row.closed);
    // The body is the same in each row and matches kAbcMd5, so a row sending that digest is
    // refused for another reason.
    const HttpAnswer answer = Save(row.query, "abc", row.address);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_FALSE(answer.body.empty());  // the reason, for the booth's log
    // Checked inside the loop so that a stored file or entry is reported under the label of the
    // row that caused it.
    EXPECT_TRUE(SavedOf("0101").empty());
    EXPECT_TRUE(FilesOnDisk().empty());
  }
  home_.Candidates().SetSittingClosed(false);
  EXPECT_TRUE(SavedOf("0102").empty());
  // None of them looks like a server without the extension.
  home_.State().SetExamStarted(true);
  // The same request that was refused above now succeeds, so those refusals came from the sender
  // or the exam's state and not from a faulty query.
  EXPECT_EQ(Save(good, "abc").status, 200U);
}

TEST_F(SavedAnswerTest, AStoredAnswerIsOnDiskAndInTheRow) {
  // Saved files lie in a folder named after the exam number.
  const fs::path folder = home_.Paths().saved_answers / "0101";
  EXPECT_EQ(
      Save("user=0101&file=a1.wov&item=1&sub=2&md5=900150983CD24FB0D6963F7D28E17F72", "abc").status,
      200U);
  const std::string page = "<p>B</p>";
  EXPECT_EQ(Save("user=0101&file=p1.htm.w&item=3&sub=1&md5=" + Md5HexOf(page), page).status, 200U);
  EXPECT_EQ(NetFixtureHome::ReadFile(folder / "a1.wov"), "abc");
  EXPECT_EQ(NetFixtureHome::ReadFile(folder / "p1.htm.w"), page);
  // An entry holds the name, digest, item, sub-item and size. The first digest was sent in upper
  // case and is expected in lower case; its size is 3, for "abc".
  std::vector<SavedAnswer> expected = {{"a1.wov", kAbcMd5, "1", "2", 3},
                                       {"p1.htm.w", Md5HexOf(page), "3", "1", page.size()}};
  EXPECT_EQ(SavedOf("0101"), expected);
  // A second save of a name (another letter case) replaces the file and the entry.
  EXPECT_EQ(Save("user=0101&file=A1.WOV&item=1&sub=2&md5=" + Md5HexOf("abcd"), "abcd").status,
            200U);
  EXPECT_EQ(NetFixtureHome::ReadFile(folder / "a1.wov"), "abcd");
  // The entry keeps its place and its first spelling, "a1.wov"; the digest and the size, now 4,
  // are new.
  expected[0] = {"a1.wov", Md5HexOf("abcd"), "1", "2", 4};
  EXPECT_EQ(SavedOf("0101"), expected);
  EXPECT_EQ(FilesOnDisk().size(), 2U);  // no temporary file left
  // With a total of 0 the text shows the saved count alone; with 5 it becomes "2/5".
  EXPECT_EQ(home_.Candidates().Row("0101")->SavedAnswersText(0), "已存 2");
  EXPECT_EQ(home_.Candidates().Row("0101")->SavedAnswersText(5), "已存 2/5");
  // The fixture's clock prints "<HMS>" in place of a time, so the whole line can be compared. The
  // space at its end belongs to it.
  const auto log = home_.Logs().http.Lines();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "<HMS> 保存答案:" + (folder / "a1.wov").string() + " "),
      log.end());
}

TEST_F(SavedAnswerTest, ThePlainUploadAndDownloadNeverReachThem) {
  ASSERT_EQ(Save("user=0101&file=a1.wav&md5=" + std::string(kAbcMd5), "abc").status, 200U);
  const fs::path file = home_.Paths().saved_answers / "0101" / "a1.wav";
  // Both spellings are tried because on a file system that ignores letter case they name the same
  // folder.
  for (const std::string folder : {"Saved", "SAVED"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Send("/UploadFile?file=" + folder + "%2F0101%2Fa1.wav", kStation, "x", "POST").status,
              403U);
    // UploadTarget() must give no path either, so the refusal does not depend on Handle() alone.
    EXPECT_FALSE(protocol_.UploadTarget("POST", "/UploadFile?file=" + folder + "%2F0101%2Fa1.wav"));
    EXPECT_FALSE(Send("/TestFile?file=UploadDir%2F" + folder + "%2F0101%2Fa1.wav").file);
  }
  // The refused uploads sent "x", so the old content shows that none of them wrote to the file.
  EXPECT_EQ(NetFixtureHome::ReadFile(file), "abc");
}

// Follows one candidate from the first station to the spare: turned away while the row belongs to
// the first, admitted after ContinueOnAnotherStation(), and then the only one served.
TEST_F(SavedAnswerTest, ACandidateContinuesOnASpareStation) {
  ASSERT_EQ(Save("user=0101&file=a1.wav&item=1&sub=1&md5=" + std::string(kAbcMd5), "abc").status,
            200U);
  // A plain login names nothing; nor does it once the exam runs for anyone but a continued row.
  EXPECT_EQ(Header(Send("/login?user=0101"), "SavedAnswers"), "<missing>");
  // "Star" in place of the exam number means the spare station is not admitted while the exam
  // runs.
  EXPECT_EQ(Header(Send("/Check?user=0101", kSpareStation), "id"), "Star");

  // Returns the row as it was, with the old address, while the row in the list loses its status
  // and address but keeps the saved answers.
  const auto before = home_.Candidates().ContinueOnAnotherStation("0101");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->address, kStation);
  // A copy, which later requests do not change; it is read again after the login.
  CandidateRow row = *home_.Candidates().Row("0101");
  EXPECT_TRUE(row.Status().empty());
  EXPECT_TRUE(row.Address().empty());
  EXPECT_FALSE(row.ShowsContinued());
  EXPECT_EQ(row.saved_answers.size(), 1U);

  EXPECT_EQ(Header(Send("/Check?user=0101", kSpareStation), "id"), "0101");
  // This login ties the row to the spare station and lists the saved answers as name,digest.
  const HttpAnswer login = Send("/login?user=0101", kSpareStation);
  EXPECT_EQ(Header(login, "Id"), "0101");
  EXPECT_EQ(Header(login, "SavedAnswers"), "a1.wav," + std::string(kAbcMd5));
  row = *home_.Candidates().Row("0101");
  EXPECT_EQ(row.Address(), kSpareStation);
  EXPECT_TRUE(row.ShowsContinued());

  // The saved answers go back to the new station only.
  const HttpAnswer fetched = Send("/SavedAnswer?user=0101&file=A1.WAV", kSpareStation);
  // The request asked for "A1.WAV" and the file was saved as "a1.wav": the lookup ignores letter
  // case.
  EXPECT_EQ(fetched.status, 200U);
  ASSERT_TRUE(fetched.file);
  EXPECT_EQ(NetFixtureHome::ReadFile(*fetched.file), "abc");
  EXPECT_EQ(Send("/SavedAnswer?user=0101&file=a1.wav", kStation).status, 403U);
  // A name that was not saved gives 404, and so does the climbing path below; the old station gets
  // 403 even for a file that exists.
  EXPECT_EQ(Send("/SavedAnswer?user=0101&file=a2.wav", kSpareStation).status, 404U);
  EXPECT_EQ(
      Send("/SavedAnswer?user=0101&file=..%2F..%2FData%2FParameters.ini", kSpareStation).status,
      404U);
  // The failed station, should it come back, saves nothing any more; the new one goes on.
  EXPECT_EQ(Save("user=0101&file=a2.wav&md5=" + std::string(kAbcMd5), "abc").status, 403U);
  EXPECT_EQ(Save("user=0101&file=a2.wav&md5=" + std::string(kAbcMd5), "abc", kSpareStation).status,
            200U);
  // One answer from each station; the refused save in between added nothing.
  EXPECT_EQ(SavedOf("0101").size(), 2U);
}

}  // namespace
}  // namespace lumora::server
