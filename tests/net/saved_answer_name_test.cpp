// The saved-answer extension's names and the /login list, shared by the console and the booth.
#include <gtest/gtest.h>

#include "lumora/protocol/saved_answer.h"

namespace lumora::protocol {
namespace {

// The accepted ending must come last, in either letter case: "x.wav ok.wav" passes, while
// "x.wav.txt" and "x.wav " do not. Path separators, a leading dot and the list's own separators
// are refused wherever the ending is right.
TEST(SavedAnswerName, OnlyTheAnswerFilesABoothMakes) {
  struct Row {
    const char* name;
    bool accepted;
  } rows[] = {
      {"Answer1.wav", true},
      {"ANSWER1.WAV", true},
      {"Answer1.wov", true},
      {"page1.htm.w", true},
      {"第一题.wav", true},
      {"x.wav ok.wav", true},
      {"", false},
      {"x.zip", false},  // a package: never a saved answer
      {"MoreInf.ini", false},
      {"x.wav.txt", false},
      {".wav", false},
      {".hidden.wav", false},
      {"../x.wav", false},
      {"..wav", false},
      {"a/x.wav", false},
      {"a\\x.wav", false},
      {"c:x.wav", false},
      {"x;y.wav", false},  // the /login list's separators
      {"x,y.wav", false},
      {"x\r\n.wav", false},
      {"x%2f.wav", false},
      {"x.wav ", false},
      {"x.wav.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSavedAnswerName(row.name), row.accepted);
  }
  // The ending takes four characters, so this name is exactly at the limit and the next is one
  // over.
  EXPECT_TRUE(IsSavedAnswerName(std::string(kSavedAnswerNameMax - 4, 'a') + ".wav"));
  EXPECT_FALSE(IsSavedAnswerName(std::string(kSavedAnswerNameMax - 3, 'a') + ".wav"));
}

// An entry is name,digest and entries are joined by ";", with none after the last. This works
// without escaping because an accepted name holds neither separator.
TEST(SavedAnswerList, RoundTripAndNearMisses) {
  const std::vector<SavedAnswerEntry> entries = {{"a.wov", "900150983cd24fb0d6963f7d28e17f72"},
                                                 {"p.htm.w", "d41d8cd98f00b204e9800998ecf8427e"}};
  const std::string text = FormatSavedAnswerList(entries);
  EXPECT_EQ(text,
            "a.wov,900150983cd24fb0d6963f7d28e17f72;p.htm.w,d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ParseSavedAnswerList(text), entries);
  // Empty text means no entries, not one empty entry.
  EXPECT_TRUE(ParseSavedAnswerList("").empty());
  // Upper-case digests read as lower case; broken parts are skipped, the others kept.
  EXPECT_EQ(ParseSavedAnswerList("a.wov,900150983CD24FB0D6963F7D28E17F72;;x.wav,123;"
                                 "../b.wav,d41d8cd98f00b204e9800998ecf8427e;nocomma"),
            std::vector<SavedAnswerEntry>({entries[0]}));
  EXPECT_TRUE(IsMd5Hex("900150983CD24FB0D6963F7D28E17F72"));
  // One digit short of 32; the next has the right length but ends in "g", which is no hex digit.
  EXPECT_FALSE(IsMd5Hex("900150983cd24fb0d6963f7d28e17f7"));
  EXPECT_FALSE(IsMd5Hex("900150983cd24fb0d6963f7d28e17f7g"));
}

}  // namespace
}  // namespace lumora::protocol
