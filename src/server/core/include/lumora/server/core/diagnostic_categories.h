#pragma once
// The categories of the server's diagnostic log (ServerCore::Diagnostics), one per subsystem.

#include <string_view>

namespace lumora::server {

inline constexpr std::string_view kDiagnosticCore = "core";
inline constexpr std::string_view kDiagnosticHttp = "http";
inline constexpr std::string_view kDiagnosticFtp = "ftp";
inline constexpr std::string_view kDiagnosticUdp = "udp";
inline constexpr std::string_view kDiagnosticControl = "control";
inline constexpr std::string_view kDiagnosticSitting = "sitting";
inline constexpr std::string_view kDiagnosticWindows = "windows";
inline constexpr std::string_view kDiagnosticConsole = "console";
// The tools after the exam: collection, export, exception handling, record-fail log, clearing.
inline constexpr std::string_view kDiagnosticPostExam = "post-exam";

}  // namespace lumora::server
