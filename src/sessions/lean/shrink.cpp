// Cutting the long strings of an over-long JSON line, except a tool call's "arguments", which the Codex
// reader parses whole.
#include "sessions/lean/shrink.h"

namespace kirova::lean {
namespace {

bool white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Whether the string opening at `quote` is the value of a member named arguments.
bool is_arguments_value(std::string_view line, std::size_t quote) {
  std::size_t at = quote;
  while (at > 0 && white(line[at - 1])) --at;
  if (at == 0 || line[at - 1] != ':' || at - 1 == 0) return false;
  std::size_t end = at - 1;  // the colon
  while (end > 0 && white(line[end - 1])) --end;
  constexpr std::string_view name = "\"arguments\"";
  return end >= name.size() && line.substr(end - name.size(), name.size()) == name;
}

bool high_surrogate_escape(std::string_view unit) {
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  return lower(unit[2]) == 'd' &&
         (unit[3] == '8' || unit[3] == '9' || lower(unit[3]) == 'a' || lower(unit[3]) == 'b');
}

// Bytes of the longest run of whole units of `content` that fits in MAX_STRING.
std::size_t cut_length(std::string_view content) {
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t unit = 1;
    if (content[at] == '\\') {
      if (at + 1 < content.size() && content[at + 1] == 'u') {
        unit = 6;
        if (at + 12 <= content.size() && high_surrogate_escape(content.substr(at, 6)) &&
            content[at + 6] == '\\' && content[at + 7] == 'u') {
          unit = 12;
        }
      } else {
        unit = 2;
      }
    } else {
      const auto first = static_cast<unsigned char>(content[at]);
      unit = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    }
    if (at + unit > MAX_STRING) break;
    at += unit;
  }
  return at;
}

}  // namespace

std::string shrink_line(std::string_view line, bool* changed) {
  if (changed) *changed = false;
  if (line.size() <= MAX_LINE) return std::string(line);
  std::string copy;
  std::size_t copied = 0;  // bytes of `line` already accounted for in `copy`
  std::size_t at = 0;
  while (true) {
    const std::size_t open = line.find('"', at);
    if (open == std::string_view::npos) break;
    std::size_t close = open + 1;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    if (close >= line.size()) return std::string(line);  // the line ends inside a string
    const std::string_view content = line.substr(open + 1, close - open - 1);
    at = close + 1;
    if (content.size() <= MAX_STRING || is_arguments_value(line, open)) continue;
    copy.append(line.substr(copied, open + 1 - copied));
    copy.append(content.substr(0, cut_length(content)));
    copy.push_back('"');
    copied = close + 1;
  }
  if (copied == 0) return std::string(line);
  copy.append(line.substr(copied));
  if (changed) *changed = true;
  return copy;
}

}  // namespace kirova::lean
