#pragma once
// The empty tables the programs carry built in, each declared once from its field list.

#include <optional>
#include <string_view>

#include "lumora/datapacket/data_packet.h"

namespace lumora {

// Server "Recordfail.xml": ID i4, Ks_h 20, Xm 50, ip 40, checkstr 256, checkrst 256,
// checktime 256.
DataPacket EmptyRecordFailTable();
// Server resource "XmlPkg" (also spelt "XMLPKG"): the export table and exported rosters.
// Ks_h 20, Xm 20, Kc_h 256, Ss_h 20, Cc_h 20, Zw_h 100, Kt_mc 256, IP 100, Status 100, ksda 256.
DataPacket EmptyExportTable();
// Server resource "xmlPrint": print data of the query list (… Status 100, FileName 200).
DataPacket EmptyPrintTable();
// Roster editor resource "ks" (and "blank.xml"): the roster fields Ks_h … Status.
DataPacket EmptyRosterTable();
// Booth answer list ksda.xml: index i4, filename 40, name 40, value 40 (no primary key).
DataPacket EmptyAnswerListTable();

// Built-in table by resource name, without regard to letter case: "XmlPkg", "xmlPrint", "ks",
// "Recordfail", "ksda". nullopt for any other name.
std::optional<DataPacket> BuiltinTable(std::string_view name);

}  // namespace lumora
