// Command-line access to the table code for the peer tests and the benchmark script:
//   datapacket_tool convert IN OUT utf8|local     read any data packet, write it in one form
//   datapacket_tool roster N OUT utf8|local       write an N-row sample roster
//   datapacket_tool builtin NAME OUT utf8|local   write a built-in empty table
//   datapacket_tool count IN FILTER               print the rows that pass the filter

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lumora/datapacket/builtin_tables.h"
#include "lumora/datapacket/data_packet.h"

namespace {

lumora::PacketEncoding Form(std::string_view text) {
  if (text == "utf8") return lumora::PacketEncoding::kUtf8;
  if (text == "local") return lumora::PacketEncoding::kLocal;
  throw std::invalid_argument("form must be utf8 or local, not \"" + std::string(text) + "\"");
}

lumora::DataPacket SampleRoster(int rows) {
  lumora::DataPacket t = lumora::EmptyRosterTable();
  char buffer[64];
  for (int i = 1; i <= rows; ++i) {
    const size_t r = t.AppendRow();
    std::snprintf(buffer, sizeof buffer, "2026%06d", i);
    t.SetString(r, "Ks_h", buffer);
    std::snprintf(buffer, sizeof buffer, "考生 %.4d", i);
    t.SetString(r, "Xm", buffer);
    std::snprintf(buffer, sizeof buffer, "%.2d", (i + 1000) / 1000);
    t.SetString(r, "Kc_h", buffer);
    std::snprintf(buffer, sizeof buffer, "%.3d", (i + 100) / 100);
    t.SetString(r, "Ss_h", buffer);
    t.SetString(r, "Cc_h", std::to_string(i % 3 + 1));
    if (i % 2 == 0) {
      std::snprintf(buffer, sizeof buffer, "192.168.%d.%d", i / 250 % 250, i % 250);
      t.SetString(r, "Zw_h", buffer);
      t.SetString(r, "Kt_mc", "试题 A&B <一>");
      t.SetString(r, "Status", "考试完毕");
    }
  }
  return t;
}

int Run(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "convert" && argc == 5) {
    lumora::DataPacket::LoadFromFile(argv[2]).SaveToFile(argv[3], Form(argv[4]));
  } else if (command == "roster" && argc == 5) {
    SampleRoster(std::atoi(argv[2])).SaveToFile(argv[3], Form(argv[4]));
  } else if (command == "builtin" && argc == 5) {
    std::optional<lumora::DataPacket> table = lumora::BuiltinTable(argv[2]);
    if (!table) throw std::invalid_argument("no built-in table \"" + std::string(argv[2]) + "\"");
    table->SaveToFile(argv[3], Form(argv[4]));
  } else if (command == "count" && argc == 4) {
    lumora::DataPacket t = lumora::DataPacket::LoadFromFile(argv[2]);
    t.SetFilter(argv[3]);
    std::cout << t.VisibleCount() << "\n";
  } else {
    std::cerr << "usage: datapacket_tool convert IN OUT utf8|local | roster N OUT utf8|local |"
                 " builtin NAME OUT utf8|local | count IN FILTER\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const lumora::DataPacketError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  } catch (const std::invalid_argument& e) {  // a wrong form or table name on the command line
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
