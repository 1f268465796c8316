// The code each kind of table failure carries, so that callers can tell a missing file from a
// damaged one or a wrong call without reading the message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(DataPacketErrc, EachFailureCarriesItsCode) {
  const fs::path dir = fs::path(testing::TempDir()) / "datapacket_errc";
  fs::create_directories(dir);
  { std::ofstream(dir / "broken.xml") << "<DATAPACKET><METADATA>"; }
  const DataPacket roster = EmptyRecordFailTable();
  const struct {
    const char* label;
    std::function<void()> call;
    DataPacketErrc code;
  } rows[] = {
      {"missing file", [&] { DataPacket::LoadFromFile(dir / "none.xml"); },
       DataPacketErrc::kOpenFailed},
      {"file that is not XML keeps the reader's code",
       [&] { DataPacket::LoadFromFile(dir / "broken.xml"); }, DataPacketErrc::kNotATable},
      {"XML of another kind", [] { DataPacket::Parse("<?xml version=\"1.0\"?><a/>"); },
       DataPacketErrc::kNotATable},
      {"field declared twice",
       [] {
         DataPacket({IntegerField("id"), IntegerField("ID")}, {});
       },
       DataPacketErrc::kBadField},
      {"unknown field", [&] { (void)roster.RequireField("nope"); }, DataPacketErrc::kNoSuchField},
      {"row past the end", [&] { roster.GetString(5, size_t{0}); }, DataPacketErrc::kOutOfRange},
      {"word in a number field",
       [] {
         DataPacket t = EmptyRecordFailTable();
         t.SetString(t.AppendRow(), "ID", "seven");
       },
       DataPacketErrc::kBadValue},
      {"malformed filter",
       [] {
         DataPacket t = EmptyRecordFailTable();
         t.SetFilter("ID = ");
       },
       DataPacketErrc::kBadFilter},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      row.call();
      ADD_FAILURE() << "no error raised";
    } catch (const DataPacketError& e) {
      EXPECT_EQ(e.code(), row.code) << e.what();
    }
  }
}

TEST(DataPacketErrc, TheEdgesKeepCodeAndCause) {
  const fs::path missing = fs::path(testing::TempDir()) / "datapacket_errc" / "absent.xml";
  const auto loaded = CatchDataPacketError([&] { return DataPacket::LoadFromFile(missing); });
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.code(), DataPacketErrc::kOpenFailed);
  EXPECT_NE(loaded.cause().find("absent.xml"), std::string::npos) << loaded.cause();

  DataPacket table = EmptyRecordFailTable();
  const auto filtered = CatchFilterError([&] { table.SetFilter("ID = "); });
  ASSERT_FALSE(filtered.ok());
  EXPECT_EQ(filtered.code(), DataPacketErrc::kBadFilter);
  // The filter edge is for filter expressions alone: another table failure passes through.
  EXPECT_THROW((void)CatchFilterError([&] { (void)table.RequireField("nope"); }), DataPacketError);
}

TEST(DataPacketErrc, EveryCodeHasItsOwnText) {
  std::set<std::string_view> texts;
  for (int i = 0; i <= static_cast<int>(DataPacketErrc::kBadFilter); ++i) {
    const std::string_view text = ErrcText(static_cast<DataPacketErrc>(i));
    EXPECT_TRUE(texts.insert(text).second) << "code " << i << " repeats \"" << text << "\"";
    EXPECT_EQ(text.find("unknown"), std::string_view::npos) << "code " << i;
  }
}

}  // namespace
}  // namespace lumora
