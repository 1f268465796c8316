// libFuzzer entry point for the filter parser: any text either fails with FilterError or
// compiles to a filter that can be evaluated on every row.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumora/datapacket/data_packet.h"
#include "lumora/datapacket/filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const lumora::DataPacket table = [] {
    lumora::DataPacket t({lumora::StringField("Ks_h", 20), lumora::StringField("Cc_h", 20),
                          lumora::StringField("Status", 100), lumora::IntegerField("FileType")},
                         lumora::StandardTableParams());
    t.AppendRow({{"Ks_h", "0101"}, {"Cc_h", "1"}, {"Status", "考试完毕"}, {"FileType", "0"}});
    t.AppendRow({{"Ks_h", "O'Neil"}, {"FileType", "-7"}});
    t.AppendRow();
    return t;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    lumora::Filter filter = lumora::Filter::Compile(text, table.Fields());
    for (size_t r = 0; r < table.RowCount(); ++r) (void)filter.Matches(table.RowValues(r));
  } catch (const lumora::FilterError&) {
  }
  return 0;
}
