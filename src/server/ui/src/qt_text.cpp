#include "qt_text.h"

namespace lumora::server::ui {

QString Qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Us(const QString& text) { return text.toStdString(); }

QString BoxText(std::string_view text) {
  QString out = Qs(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QString PathText(const std::filesystem::path& path) { return Qs(path.string()); }

std::filesystem::path TextPath(const QString& text) { return std::filesystem::path(Us(text)); }

}  // namespace lumora::server::ui
