#pragma once
// Moving texts between the core (UTF-8 std::string) and Qt (QString).

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumora::server::ui {

QString Qs(std::string_view text);
std::string Us(const QString& text);
// The texts of the core end their lines with CR or CR LF; a message box wants LF.
QString BoxText(std::string_view text);
QString PathText(const std::filesystem::path& path);
std::filesystem::path TextPath(const QString& text);

}  // namespace lumora::server::ui
