// Small text helpers of the transcript readers.
#include "sessions/text.h"

#include <cstdint>

#include "base/utf8.h"
#include "sessions/state.h"

namespace kirova::sessions {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
}

std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, begin);
    if (!c.valid || !is_unicode_space(c.code)) break;
    begin += c.length;
  }
  // Scan forward so multi-byte spaces at the end are recognised; remember where the last non-space ended.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, at);
    at += c.length;
    if (!c.valid || !is_unicode_space(c.code)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::string file_name(std::string_view path) {
  const std::optional<std::string_view> last = last_component(path);
  if (!last) return std::string(path);
  return base::lossy_utf8(*last);
}

}  // namespace kirova::sessions
