// The reading of a colour text, by characters as a person sees them (a multi-byte first character is
// dropped whole), into one 24-bit number.
#include "app/settings/hex_color.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <cstdint>
#include <vector>

namespace kirova::app::settings {

namespace {

// The text's characters as a person counts them.
std::vector<QString> characters(const QString& text) {
  std::vector<QString> found;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    found.push_back(text.mid(start, end - start));
    start = end;
  }
  return found;
}

// Six characters as an unsigned number in base 16: an optional plus sign, then hexadecimal digits only.
// A minus sign gives 0 (no negative number is a colour).
std::uint32_t read_hex(const std::vector<QString>& digits) {
  std::size_t at = 0;
  if (digits[0] == "-") return 0;
  if (digits[0] == "+") at = 1;
  if (at == digits.size()) return 0;
  std::uint32_t value = 0;
  for (; at < digits.size(); ++at) {
    if (digits[at].size() != 1) return 0;
    const char16_t c = digits[at][0].unicode();
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

QColor hex_color(std::string_view text) {
  auto rest = characters(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (!rest.empty()) rest.erase(rest.begin());
  if (rest.size() == 3) rest = {rest[0], rest[0], rest[1], rest[1], rest[2], rest[2]};
  const std::uint32_t value = rest.size() == 6 ? read_hex(rest) : 0;
  return QColor::fromRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0),
                          static_cast<float>(((value >> 8) & 0xFF) / 255.0),
                          static_cast<float>((value & 0xFF) / 255.0), 1.0f);
}

}  // namespace kirova::app::settings
