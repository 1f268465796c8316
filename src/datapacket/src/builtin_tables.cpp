#include "lumora/datapacket/builtin_tables.h"

#include "ascii_text.h"

namespace lumora {

using datapacket_internal::EqualsIgnoreCase;

DataPacket EmptyRecordFailTable() {
  return DataPacket(
      {IntegerField("ID"), StringField("Ks_h", 20), StringField("Xm", 50), StringField("ip", 40),
       StringField("checkstr", 256), StringField("checkrst", 256), StringField("checktime", 256)},
      StandardTableParams());
}

DataPacket EmptyExportTable() {
  return DataPacket({StringField("Ks_h", 20), StringField("Xm", 20), StringField("Kc_h", 256),
                     StringField("Ss_h", 20), StringField("Cc_h", 20), StringField("Zw_h", 100),
                     StringField("Kt_mc", 256), StringField("IP", 100), StringField("Status", 100),
                     StringField("ksda", 256)},
                    StandardTableParams());
}

DataPacket EmptyPrintTable() {
  return DataPacket({StringField("Ks_h", 20), StringField("Xm", 20), StringField("Kc_h", 20),
                     StringField("Ss_h", 20), StringField("Cc_h", 20), StringField("Zw_h", 100),
                     StringField("Kt_mc", 255), StringField("IP", 100), StringField("Status", 100),
                     StringField("FileName", 200)},
                    StandardTableParams());
}

DataPacket EmptyRosterTable() {
  return DataPacket({StringField("Ks_h", 20), StringField("Xm", 20), StringField("Kc_h", 20),
                     StringField("Ss_h", 20), StringField("Cc_h", 20), StringField("Zw_h", 100),
                     StringField("Kt_mc", 255), StringField("Status", 100)},
                    StandardTableParams());
}

DataPacket EmptyAnswerListTable() {
  return DataPacket({IntegerField("index"), StringField("filename", 40), StringField("name", 40),
                     StringField("value", 40)},
                    {{"DEFAULT_ORDER", "1"}, {"LCID", "1033"}});
}

std::optional<DataPacket> BuiltinTable(std::string_view name) {
  struct Entry {
    std::string_view name;
    DataPacket (*make)();
  };
  static constexpr Entry kTables[] = {
      {"XmlPkg", EmptyExportTable},   {"xmlPrint", EmptyPrintTable},
      {"ks", EmptyRosterTable},       {"Recordfail", EmptyRecordFailTable},
      {"ksda", EmptyAnswerListTable},
  };
  for (const Entry& entry : kTables) {
    if (EqualsIgnoreCase(entry.name, name)) return entry.make();
  }
  return std::nullopt;
}

}  // namespace lumora
