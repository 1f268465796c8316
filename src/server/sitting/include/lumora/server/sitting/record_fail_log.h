#pragma once
// The record-fail log: the /RecordFail reports of a sitting (RecordFailText) turned into the
// record-fail table, its log file in "语音质量检测目录", the window's list lines, the text
// export and the rows of the printed incident registration form.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/datapacket/data_packet.h"

namespace lumora::server {

// One report: exam number, name, client address, faulty recordings, the candidate's choice
// and the time of receipt, in the order of the text's fields.
struct RecordFailRecord {
  std::string exam_number;
  std::string name;
  std::string address;
  std::string check_str;
  std::string check_rst;
  std::string check_time;
};

// Records are separated by ";"; each is split at its first five "," and the rest is the time
// (a record with fewer fields leaves the missing ones empty). Empty records are skipped.
std::vector<RecordFailRecord> SplitRecordFailText(std::string_view text);

// The roster name of log and zip names: the roster's file name without ".xml" (that ending
// compared without regard to letter case).
std::string RosterBaseName(const std::filesystem::path& roster_file);

// roster name + "_" + time + "_RecordFailLog.xml".
std::string RecordFailLogName(std::string_view roster_name, std::string_view time_ymdhm);

struct RecordFailLog {
  std::vector<std::string> lines;  // the window's list, one line per record
  std::filesystem::path file;      // the log file written
  DataPacket table;                // the log as read back from that file
};

// LoadRecordFailText: empties a copy of the template table ("Recordfail.xml"), appends one
// record per report with ID 1, 2, ... and writes it as a UTF-8 data packet named by
// RecordFailLogName into `folder` (created when missing), replacing a log of the same name,
// then reads it back. Throws std::runtime_error (DataPacketError) when the template cannot be
// read or the log cannot be written; nothing is written then.
RecordFailLog LoadRecordFailText(std::string_view text, const std::filesystem::path& template_file,
                                 const std::filesystem::path& folder, std::string_view roster_name,
                                 std::string_view time_ymdhm);

// The file name the text export writes: ".txt" appended unless the name ends in exactly
// ".txt" (letter case counts).
std::filesystem::path TextExportName(const std::filesystem::path& chosen);

// "导出txt": writes the lines, each ending in CR LF, in the local code page, to
// TextExportName(chosen) and returns that path. Throws std::runtime_error when it cannot be
// written (or a line holds a character GBK cannot).
std::filesystem::path ExportRecordFailLines(const std::vector<std::string>& lines,
                                            const std::filesystem::path& chosen);

// The fixed "处理意见" of a candidate who applied for a re-test.
inline constexpr std::string_view kRetestText =
    "录音异常，申请重考。____月____日____午____段____批重考,____时____分备考";
inline constexpr std::string_view kRetestChoice = "申请重考";

// One row of the incident registration form's table.
struct IncidentFormRow {
  int number = 0;           // 序号, from 1
  std::string exam_number;  // 考生号
  std::string name;         // 姓名
  std::string school;       // 毕业学校: always empty
  std::string description;  // 异常情况描述: checkstr
  std::string handling;     // 处理意见
  std::string signature;    // 考生签名: always empty
};

// The form's rows from a record-fail table, in table order.
std::vector<IncidentFormRow> IncidentFormRows(const DataPacket& table);
// The same from a log file; a file that does not exist gives no rows.
std::vector<IncidentFormRow> IncidentFormRowsFromFile(const std::filesystem::path& file);

}  // namespace lumora::server
