// What the exam display reports while the exam runs, kept by the core: recordings copied into
// the candidate folder, page answers saved and sent, failed recordings reported.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "booth_fixture.h"
#include "lumora/common/text_codec.h"

namespace lumora::booth::testing {
namespace {

using namespace std::chrono_literals;

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An exam whose display reports what `script` gives, in order, while it runs.
class ReportingExam : public ExamRunner {
 public:
  BoothCore* core = nullptr;
  std::function<void(const fs::path& temp)> script;
  ExamOutcome RunExam(const DataPacket&, DataPacket&, const fs::path& temp) override {
    if (script) script(temp);
    return {};
  }
};

class ExamAnswersTest : public BoothFixture {
 protected:
  void SetUp() override {
    BoothFixture::SetUp();
    core_ = std::make_unique<BoothCore>(
        options_,
        BoothServices{windows_, platform_, exam_, audio_, clock_,
                      [this](const CurlTransferConfig&) -> std::unique_ptr<Transfer> {
                        return std::make_unique<FakeTransfer>(server_);
                      }},
        local_address_, "0.1");
    exam_.core = core_.get();
    ServeLogin();
    server_.bodies["/TestFile"] = MakeTestPackage(2, 2, "QID");
    core_->Login("0101");
    ASSERT_EQ(core_->Flow().Phase(), LoginPhase::kPollingStart) << windows_.LastMessage();
  }
  void RunExam() {
    server_.replies["/Start"] = Reply({{"Start", "OK"}});
    Tick(2000ms, 2);
  }
  void Report(const FlowEvent& event) { core_->Answers().On(event); }
  bool Requested(std::string_view line) const {
    return std::find(server_.requests.begin(), server_.requests.end(), line) !=
           server_.requests.end();
  }
  fs::path Candidate() const { return root_ / "d" / "ZUKSave" / "0101"; }

  ReportingExam exam_;
};

TEST_F(ExamAnswersTest, ARecordingThatEndedIsKeptInTheCandidateFolder) {
  exam_.script = [&](const fs::path& temp) {
    std::ofstream(temp / "1.wav", std::ios::binary) << "first take";
    Report(AnswerRecorded{{FlowId::kExam}, "1.wav"});
    // A second take of the same item replaces the kept copy.
    std::ofstream(temp / "1.wav", std::ios::binary) << "second take";
    Report(AnswerRecorded{{FlowId::kExam}, "1.wav"});
    // The server's reset clears the number while the display closes: the last recording
    // still goes to the folder of the candidate the exam began with.
    std::ofstream(temp / "2.wav", std::ios::binary) << "cut short";
    core_->Shared().SetExamNumber({});
    Report(AnswerRecorded{{FlowId::kExam}, "2.wav"});
    EXPECT_EQ(FileBytes(Candidate() / "1.wav"), "second take");
    EXPECT_EQ(FileBytes(Candidate() / "2.wav"), "cut short");
    EXPECT_FALSE(fs::exists(root_ / "d" / "ZUKSave" / "2.wav"));
    // A recording the recorder never wrote is logged, and the exam goes on.
    Report(AnswerRecorded{{FlowId::kExam}, "missing.wav"});
    EXPECT_FALSE(fs::exists(Candidate() / "missing.wav"));
  };
  RunExam();
}

TEST_F(ExamAnswersTest, APagesAnswersAreSavedAndSent) {
  exam_.script = [&](const fs::path& temp) {
    Report(PageAnswersSubmitted{{FlowId::kExam},
                                {"7.htm", "<p>答案</p>", {{"q1", "."}, {"q1", "B"}, {"q2", "."}}}});
    EXPECT_EQ(FileBytes(temp / "7.htm.w"), Utf8ToGbk("<p>答案</p>"));
    EXPECT_EQ(FileBytes(Candidate() / "7.htm.w"), Utf8ToGbk("<p>答案</p>"));
    EXPECT_EQ(FileBytes(Candidate() / "MoreInf.ini"), FileBytes(temp / "MoreInf.ini"));
    EXPECT_TRUE(Requested("/ListenAnswer user=0101 answer=B;.;"));
    // The page again with q2 answered: q1 keeps B, the whole list goes out again.
    Report(
        PageAnswersSubmitted{{FlowId::kExam}, {"7.htm", "<p>x</p>", {{"q1", "C"}, {"q2", "A"}}}});
    EXPECT_TRUE(Requested("/ListenAnswer user=0101 answer=B;A;"));
    EXPECT_EQ(FileBytes(Candidate() / "7.htm.w"), "<p>x</p>");
    EXPECT_TRUE(core_->Session().failed_pages.empty());
  };
  RunExam();
}

TEST_F(ExamAnswersTest, FailedRecordingsAndTheNoSoundVerdictAreReported) {
  exam_.script = [&](const fs::path&) {
    Report(RecordingFailed{{FlowId::kExam}, "2.wav", -12});
    EXPECT_TRUE(
        Requested("/RecordFail user=0101 username=张三 ip=192.168.1.37 "
                  "checkstr=|[第2大题第2小题] checkrst=录音错误 -12"));
    // The candidate's verdict in the no-sound hint names the exam's number even after the
    // server's reset cleared the station's.
    core_->Shared().SetExamNumber({});
    Report(NoSoundHintReport{{FlowId::kExam}, "|[第2大题第2小题]", "录音异常，申请重考"});
    EXPECT_TRUE(
        Requested("/RecordFail user=0101 username=张三 ip=192.168.1.37 "
                  "checkstr=|[第2大题第2小题] checkrst=录音异常，申请重考"));
    ASSERT_EQ(core_->Session().failed_recordings.size(), 1u);
    EXPECT_EQ(core_->Session().failed_recordings[0], (std::pair<std::string, int>{"2.wav", -12}));
  };
  RunExam();
}

}  // namespace
}  // namespace lumora::booth::testing
