#pragma once
// A server home in a temporary folder, a fixed clock and small roster fixtures.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../common/test_folder.h"
#include "lumora/server/core/client_reset.h"
#include "lumora/server/core/scripted_prompts.h"
#include "lumora/server/core/server_core.h"

namespace lumora::server::testing {

inline std::string FixedTime(std::string_view kind) {
  if (kind == "HMS") return "08:05:09";
  if (kind == "YMD") return "2011-03-02";
  if (kind == "DHMS") return "02日08:05:09";
  if (kind == "YMDHM") return "2011.03.02.08.05";
  return "";
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RosterRow {
  std::string ks_h, xm, cc_h, status;
};

// The FIELD elements of a roster file's eight fields, as the rosters of an exam room have them.
inline constexpr std::string_view kRosterFields =
    "<FIELD attrname=\"Ks_h\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Xm\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Kc_h\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Ss_h\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Cc_h\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Zw_h\" fieldtype=\"string\" WIDTH=\"100\"/>"
    "<FIELD attrname=\"Kt_mc\" fieldtype=\"string\" WIDTH=\"255\"/>"
    "<FIELD attrname=\"Status\" fieldtype=\"string\" WIDTH=\"100\"/>";

// A roster in the UTF-8 file form, written by hand (not through our writer), with one extra
// field "Bz" that the server does not use.
inline std::string RosterXml(const std::vector<RosterRow>& rows) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  \n"
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
      std::string(kRosterFields) +
      "<FIELD attrname=\"Bz\" fieldtype=\"string\" WIDTH=\"40\"/>"
      "</FIELDS><PARAMS DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"/></METADATA>"
      "<ROWDATA>";
  for (const RosterRow& row : rows) {
    xml += "<ROW Ks_h=\"" + row.ks_h + "\" Xm=\"" + row.xm + "\" Kc_h=\"01\" Ss_h=\"02\" Cc_h=\"" +
           row.cc_h + "\"";
    if (!row.status.empty()) xml += " Status=\"" + row.status + "\"";
    xml += " Bz=\"keep " + row.ks_h + "\"/>";
  }
  xml += "</ROWDATA></DATAPACKET>";
  return xml;
}

// Remembers every reset and answers from a set of unreachable addresses.
class RecordingResetter : public ClientResetter {
 public:
  std::vector<std::string> unreachable;
  std::vector<std::pair<std::string, std::string>> calls;
  bool ResetClient(const std::string& address, const std::string& exam_number) override {
    calls.emplace_back(address, exam_number);
    for (const std::string& bad : unreachable) {
      if (bad == address) return false;
    }
    return true;
  }
};

class ServerHome {
 public:
  ServerHome() = default;
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path Home() const { return folder_.path() / "home"; }
  void WriteIni(std::string_view text) { WriteFile(Home() / "Data" / "Parameters.ini", text); }
  std::unique_ptr<ServerCore> Start() {
    ServerCoreOptions options;
    options.program_folder = Home();
    options.own_version = "8.34.0.0";
    options.time_text = FixedTime;
    options.wait = [](std::chrono::milliseconds) {};
    return std::make_unique<ServerCore>(std::move(options));
  }

 private:
  TestFolder folder_;
};

}  // namespace lumora::server::testing
