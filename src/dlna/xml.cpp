// Literal XML and header reading for renderer answers.
#include "dlna/xml.h"

#include <fmt/format.h>

namespace kirova::dlna {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    auto found = text.find(from, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(text, at);
  return out;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> header(std::string_view answer, std::string_view name) {
  while (!answer.empty()) {
    auto end = answer.find('\n');
    auto line = answer.substr(0, end);
    answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_iequals(trim(line.substr(0, colon)), name)) return std::string(trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::optional<std::size_t> xml_find(std::string_view xml, std::string_view name, std::size_t start) {
  if (start > xml.size()) return std::nullopt;
  std::string open = fmt::format("<{}>", name);
  auto at = xml.find(open, start);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<std::string_view> xml_text(std::string_view xml, std::string_view name, std::size_t start) {
  auto at = xml_find(xml, name, start);
  if (!at) return std::nullopt;
  auto begin = *at + name.size() + 2;
  std::string close = fmt::format("</{}>", name);
  auto end = xml.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return xml.substr(begin, end - begin);
}

std::string xml_escape(std::string_view text) {
  std::string out = replace_all(std::string(text), "&", "&amp;");
  out = replace_all(std::move(out), "<", "&lt;");
  out = replace_all(std::move(out), ">", "&gt;");
  return replace_all(std::move(out), "\"", "&quot;");
}

std::string xml_unescape(std::string_view text) {
  std::string out = replace_all(std::string(text), "&lt;", "<");
  out = replace_all(std::move(out), "&gt;", ">");
  out = replace_all(std::move(out), "&quot;", "\"");
  out = replace_all(std::move(out), "&apos;", "'");
  return replace_all(std::move(out), "&amp;", "&");
}

}  // namespace kirova::dlna
