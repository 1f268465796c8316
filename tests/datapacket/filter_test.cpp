// The filter syntax: the expressions the programs build, near misses, and malformed text.

#include "lumora/datapacket/filter.h"

#include <gtest/gtest.h>

#include "lumora/datapacket/builtin_tables.h"
#include "test_util.h"

namespace lumora {
namespace {

// Rows keyed by Ks_h; statuses cover final, other, empty; sittings "1", "01", "2".
DataPacket Fixture() {
  DataPacket t({StringField("Ks_h", 20), StringField("Kc_h", 20), StringField("Ss_h", 20),
                StringField("Cc_h", 20), StringField("Status", 100), StringField("Xm", 20),
                IntegerField("FileType")},
               StandardTableParams());
  t.AppendRow({{"Ks_h", "a"}, {"Cc_h", "1"}, {"Status", "考试完毕"}, {"FileType", "0"}});
  t.AppendRow({{"Ks_h", "b"}, {"Cc_h", "1"}, {"Status", "正在考试"}, {"FileType", "7"}});
  t.AppendRow({{"Ks_h", "c"}, {"Cc_h", "1"}, {"Xm", "O'Neil"}, {"FileType", "0"}});
  t.AppendRow({{"Ks_h", "d"}, {"Cc_h", "01"}, {"Status", "等待开始"}, {"FileType", "-3"}});
  t.AppendRow({{"Ks_h", "e"}, {"Cc_h", "2"}, {"Status", "考试完毕"}, {"Xm", "x"}});
  return t;
}

std::string Keys(const DataPacket& t) {
  std::string out;
  for (size_t r : t.VisibleRows()) out += t.GetString(r, "Ks_h");
  return out;
}

TEST(Filter, SelectsTheRowsTheExpressionsDescribe) {
  struct Case {
    std::string filter;
    const char* keys;
  };
  const Case cases[] = {
      // The sitting filter and the query categories, with and without a sitting.
      {"Cc_h=" + QuoteFilterLiteral("1"), "abc"},
      {"Cc_h='1' and (Status<>'考试完毕' and Status<>'')", "b"},
      {"Cc_h='1' and (Status='' or Status=Null)", "c"},
      {"Cc_h='1' and (Status<>'考试完毕' or Status=Null)", "bc"},
      {"Cc_h='1' and Status='考试完毕'", "a"},
      {"Status<>'考试完毕' and Status<>''", "bd"},
      {"Status='' or Status=Null", "c"},
      {"Status<>'考试完毕' or Status=Null", "bcd"},
      {"Status='考试完毕'", "ae"},
      // The roster editor's filter: lower-case names, AND in capitals, exact text.
      {"kc_h='x' AND cc_h='2'", ""},
      {"cc_h='1' AND ss_h=''", "abc"},
      {"cc_h='01'", "d"},
      // Item table filters compare numbers.
      {"FileType=0", "ac"},
      {"FileType=7", "b"},
      {"FileType<0", "d"},
      {"FileType>=0", "abc"},
      {"FileType<>0", "bd"},
      {"FileType='7'", "b"},
      {"FileType=Null", "e"},
      {"Cc_h=1", "abcd"},  // a number against a text field compares as a number
      // Doubled quotes, keywords and names in any case, NOT, IS NULL, brackets, !=.
      {"Xm='O''Neil'", "c"},
      {"xm = 'o''neil'", ""},
      {"NOT (cc_h='1') oR Ks_h='a'", "ade"},
      {"not not Ks_h='b'", "b"},
      {"Status IS NULL or Xm is not null", "ce"},
      {"[Ks_h]='e' or Ks_h != Ks_h", "e"},
      {"Status>'正' and Status<='考试完毕'", "abde"},
      {"'a'='a'", "abcde"},
      {"((Ks_h='a'))or(Ks_h='b')", "ab"},
  };
  DataPacket t = Fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    t.SetFilter(c.filter);
    EXPECT_EQ(Keys(t), c.keys);
    EXPECT_EQ(t.VisibleCount(), std::string(c.keys).size());
    EXPECT_EQ(t.FilterText(), c.filter);
  }
  t.SetFilter("  ");
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(Keys(t), "abcde");
}

TEST(Filter, MalformedExpressionsAreErrorsAndKeepThePreviousFilter) {
  struct Case {
    const char* filter;
    const char* message;
  };
  const Case cases[] = {
      {"Cc_h='1", "unclosed quote"},
      {"Cc_h='1' and", "expected a field or a value"},
      {"Cc_h='1' Status=''", "unexpected \"Status\""},
      {"(Cc_h='1'", "expected \")\""},
      {"Cc_h='1')", "unexpected \")\""},
      {"Nope='1'", "unknown field \"Nope\""},
      {"Cc_h", "expected a comparison operator"},
      {"Cc_h=='1'", "expected a field or a value"},
      {"Cc_h ~ '1'", "unexpected character"},
      {"FileType='seven'", "not a number"},
      {"FileType=1.5", "malformed number"},
      {"FileType=99999999999999999999", "out of range"},
      {"Null=Null", "Null can only be compared with a field"},
      {"Status<Null", "Null can only be tested with = or <>"},
      {"Status is '1'", "expected NULL after IS"},
      {"'a' is null", "IS NULL needs a field"},
      {"and='1'", "unexpected \"and\""},
      {"[Ks_h='1'", "unclosed \"[\""},
      {"Ks_h ! '1'", "unexpected \"!\""},
      {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((Ks_h='a'",
       "nested too deeply"},
  };
  DataPacket t = Fixture();
  t.SetFilter("Ks_h='a'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    try {
      t.SetFilter(c.filter);
      ADD_FAILURE() << "no error";
    } catch (const FilterError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("position"), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.FilterText(), "Ks_h='a'");
    EXPECT_EQ(Keys(t), "a");
  }
}

TEST(Filter, QuotesLiteralsAndRefusesRowsOfAnotherShape) {
  EXPECT_EQ(QuoteFilterLiteral(""), "''");
  EXPECT_EQ(QuoteFilterLiteral("O'Neil's"), "'O''Neil''s'");
  DataPacket t = Fixture();
  Filter f = Filter::Compile("Ks_h=" + QuoteFilterLiteral("it's"), t.Fields());
  EXPECT_TRUE(f.Matches({"it's", "", "", "", "", "", ""}));
  EXPECT_FALSE(f.Matches({"it''s", "", "", "", "", "", ""}));
  EXPECT_THROW(f.Matches({"it's"}), FilterError);
}

}  // namespace
}  // namespace lumora
