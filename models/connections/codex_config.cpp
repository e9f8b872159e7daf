// The Codex configuration editor: tables found by their headers and key lines (multi-line strings and
// quotes respected), edits confined to the server's own lines, and the reading of its url and header.
#include "models/connections/codex_config.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>

namespace kirova::models::connections::CodexConfig {

namespace {

constexpr const char* server_prefix = "mcp_servers";
constexpr std::array<std::string_view, 11> server_keys = {"command",
                                                          "args",
                                                          "env",
                                                          "env_vars",
                                                          "cwd",
                                                          "url",
                                                          "bearer_token",
                                                          "bearer_token_env_var",
                                                          "http_headers",
                                                          "env_http_headers",
                                                          "http_headers_helper"};

bool is_horizontal_space(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_horizontal_space(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_horizontal_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_horizontal_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view fully_trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view line) { return std::all_of(line.begin(), line.end(), is_space); }

void skip_horizontal_space(std::string_view& text) {
  while (!text.empty() && is_horizontal_space(text.front())) text.remove_prefix(1);
}

bool begins_with(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool is_server_key(std::string_view key) {
  return std::find(server_keys.begin(), server_keys.end(), key) != server_keys.end();
}

std::string path_text(const Path& path) {
  std::string text;
  for (const auto& component : path) {
    if (!text.empty()) text += '.';
    text += is_bare_key(component) ? component : CodexConfig::quoted(component);
  }
  return text;
}

Path server_path(const std::string& name) { return {server_prefix, name}; }
Path former_path() { return {server_prefix, former_server_name}; }

std::string entry_url(const MCPEndpoint& endpoint) {
  return fmt::format("http://127.0.0.1:{}/mcp", endpoint.port);
}

// The text after a key line's first "=" outside quotes.
std::string_view value_of(std::string_view line) {
  const auto equals = unquoted_index('=', line);
  return equals ? line.substr(*equals + 1) : std::string_view();
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<char32_t> hex_code(std::string_view digits) {
  char32_t code = 0;
  for (char c : digits) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(value);
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return code;
}

}  // namespace

Lines::Lines(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const bool crlf =
      std::any_of(lines.begin(), lines.end(), [](const auto& l) { return !l.empty() && l.back() == '\r'; });
  newline = crlf ? "\r\n" : "\n";
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
}

std::vector<bool> Lines::inside_string() const {
  std::vector<bool> marked;
  StringState state = StringState::normal;
  for (const auto& line : lines) {
    marked.push_back(state != StringState::normal);
    state = string_state(line, state);
  }
  return marked;
}

std::vector<Section> Lines::sections() const {
  const int count = static_cast<int>(lines.size());
  const auto marked = inside_string();
  std::vector<Section> found = {Section{{}, false, -1, count}};
  for (int i = 0; i < count; ++i) {
    if (marked[i]) continue;
    auto parsed = header(lines[i]);
    if (!parsed) continue;
    found.back().end = i;
    found.push_back(Section{std::move(parsed->path), parsed->array_of_tables, i, count});
  }
  return found;
}

std::optional<Path> Lines::key_of_line(int index, const std::vector<bool>& marked) const {
  if (marked[index]) return std::nullopt;
  const std::string_view line = fully_trimmed(lines[index]);
  if (line.empty() || line.front() == '#' || line.front() == '[') return std::nullopt;
  const auto equals = unquoted_index('=', line);
  if (!equals) return std::nullopt;
  return key_path(line.substr(0, *equals));
}

std::expected<std::optional<Section>, Problem> Lines::section(const Path& path) const {
  const auto marked = inside_string();
  std::optional<Section> found;
  for (const auto& table : sections()) {
    if (table.path == path) {
      if (found || table.array_of_tables) return std::unexpected(Problem::unusual_entry);
      found = table;
    } else if (table.path.size() > path.size() && begins_with(table.path, path)) {
      if (table.array_of_tables) return std::unexpected(Problem::unusual_entry);
    } else if (table.path.size() < path.size() && begins_with(path, table.path)) {
      // An enclosing table must not set the wanted one with a dotted key or an inline table.
      const Path rest(path.begin() + static_cast<std::ptrdiff_t>(table.path.size()), path.end());
      for (int i = table.header + 1; i < table.end; ++i) {
        const auto key = key_of_line(i, marked);
        if (key && (begins_with(*key, rest) || begins_with(rest, *key)))
          return std::unexpected(Problem::unusual_entry);
      }
    }
  }
  return found;
}

std::optional<int> Lines::key_line(const std::string& key, const Section& section) const {
  const auto marked = inside_string();
  for (int i = section.header + 1; i < section.end; ++i) {
    const auto path = key_of_line(i, marked);
    if (path && *path == Path{key}) return i;
  }
  return std::nullopt;
}

std::pair<int, int> Lines::removal_range(const Section& section) const {
  const auto marked = inside_string();
  int last = section.header;
  for (int i = section.end - 1; i > section.header; --i) {
    const std::string_view line = trimmed(lines[i]);
    if (!marked[i] && (is_blank(line) || line.front() == '#')) continue;
    last = i;
    break;
  }
  int stop = last + 1;
  while (stop < section.end && is_blank(lines[stop])) ++stop;
  return {section.header, stop};
}

void Lines::remove_lines(const std::set<int>& indexes) {
  if (indexes.empty()) return;
  const bool took_last = indexes.contains(static_cast<int>(lines.size()) - 1);
  std::vector<std::string> kept;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (!indexes.contains(i)) kept.push_back(std::move(lines[i]));
  }
  lines = std::move(kept);
  if (took_last) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  }
}

void Lines::remove_section(const Path& path) {
  std::set<int> indexes;
  for (const auto& table : sections()) {
    if (table.header < 0 || !begins_with(table.path, path)) continue;
    const auto [first, stop] = removal_range(table);
    for (int i = first; i < stop; ++i) indexes.insert(i);
  }
  remove_lines(indexes);
}

void Lines::rename_section(const Path& from, const Path& to) {
  for (const auto& table : sections()) {
    if (table.header < 0 || !begins_with(table.path, from)) continue;
    Path renamed = to;
    renamed.insert(renamed.end(), table.path.begin() + static_cast<std::ptrdiff_t>(from.size()),
                   table.path.end());
    const std::string_view old = fully_trimmed(lines[table.header]);
    const auto close = unquoted_index(']', old);
    const std::string_view after = close ? old.substr(*close + 1) : std::string_view();
    lines[table.header] = "[" + path_text(renamed) + "]" + std::string(after);
  }
}

std::string Lines::joined() const {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += newline;
  }
  return text;
}

StringState string_state(std::string_view line, StringState from) {
  StringState state = from;
  std::size_t i = 0;
  auto at = [&](std::string_view three) { return line.substr(i, 3) == three; };
  while (i < line.size()) {
    if (state == StringState::basic_multiline) {
      if (line[i] == '\\') {
        i += 2;
      } else if (at("\"\"\"")) {
        state = StringState::normal;
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    if (state == StringState::literal_multiline) {
      if (at("'''")) {
        state = StringState::normal;
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    const char c = line[i];
    if (c == '#') return state;
    if (at("\"\"\"")) {
      state = StringState::basic_multiline;
      i += 3;
    } else if (at("'''")) {
      state = StringState::literal_multiline;
      i += 3;
    } else if (c == '"' || c == '\'') {
      for (++i; i < line.size() && line[i] != c; ++i) {
        if (c == '"' && line[i] == '\\') ++i;
      }
      ++i;
    } else {
      ++i;
    }
  }
  return state;
}

std::optional<std::size_t> unquoted_index(char wanted, std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == wanted) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<Path> key_path(std::string_view key) {
  Path components;
  std::string current;
  char quote = 0;
  for (char c : key) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      components.emplace_back(trimmed(current));
      current.clear();
    } else {
      current += c;
    }
  }
  components.emplace_back(trimmed(current));
  if (std::any_of(components.begin(), components.end(), [](const auto& c) { return c.empty(); }))
    return std::nullopt;
  return components;
}

std::optional<Header> header(std::string_view line) {
  line = fully_trimmed(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const bool array = line.starts_with("[[");
  const std::string_view rest = line.substr(array ? 2 : 1);
  const auto close = unquoted_index(']', rest);
  if (!close) return std::nullopt;
  std::string_view tail = rest.substr(*close);
  const std::string_view closing = array ? "]]" : "]";
  if (!tail.starts_with(closing)) return std::nullopt;
  tail.remove_prefix(closing.size());
  skip_horizontal_space(tail);
  if (!tail.empty() && tail.front() != '#') return std::nullopt;
  auto path = key_path(rest.substr(0, *close));
  if (!path) return std::nullopt;
  return Header{std::move(*path), array};
}

bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{:04X}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

bool value_is_complete(std::string_view value) {
  if (string_state(value, StringState::normal) != StringState::normal) return false;
  int level = 0;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote) {
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '#') break;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '{') {
      ++level;
    } else if (c == ']' || c == '}') {
      --level;
    }
  }
  return level == 0 && quote == 0;
}

std::optional<std::string> read_string(std::string_view& text) {
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return std::nullopt;
  const char quote = text.front();
  if (text.substr(0, 3) == std::string(3, quote)) return std::nullopt;
  std::string value;
  std::size_t i = 1;
  for (;; ++i) {
    if (i >= text.size()) return std::nullopt;
    const char c = text[i];
    if (c == quote) break;
    if (quote == '\'' || c != '\\') {
      value += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'e':
        value += '\x1B';
        break;
      case 'u':
      case 'U': {
        const std::size_t digits = text[i] == 'u' ? 4 : 8;
        if (text.size() - i - 1 < digits) return std::nullopt;
        const auto code = hex_code(text.substr(i + 1, digits));
        if (!code) return std::nullopt;
        append_utf8(value, *code);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  text.remove_prefix(i + 1);
  return value;
}

bool is_blank_or_comment(std::string_view text) {
  while (!text.empty() && (is_horizontal_space(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  return text.empty() || text.front() == '#';
}

std::optional<std::string> value_string(std::string_view text) {
  skip_horizontal_space(text);
  auto value = read_string(text);
  if (!value || !is_blank_or_comment(text)) return std::nullopt;
  return value;
}

std::optional<std::vector<std::pair<std::string, std::string>>> inline_table(std::string_view text) {
  skip_horizontal_space(text);
  if (text.empty() || text.front() != '{') return std::nullopt;
  text.remove_prefix(1);
  std::vector<std::pair<std::string, std::string>> members;
  skip_horizontal_space(text);
  if (!text.empty() && text.front() == '}') {
    text.remove_prefix(1);
    if (!is_blank_or_comment(text)) return std::nullopt;
    return members;
  }
  for (;;) {
    skip_horizontal_space(text);
    std::optional<std::string> key;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
      key = read_string(text);
    } else {
      std::size_t length = 0;
      while (length < text.size() && is_bare_key(text.substr(length, 1))) ++length;
      if (length > 0) key = std::string(text.substr(0, length));
      text.remove_prefix(length);
    }
    if (!key) return std::nullopt;
    skip_horizontal_space(text);
    if (text.empty() || text.front() != '=') return std::nullopt;
    text.remove_prefix(1);
    skip_horizontal_space(text);
    auto value = read_string(text);
    if (!value) return std::nullopt;
    if (std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == *key; })) {
      return std::nullopt;
    }
    members.emplace_back(std::move(*key), std::move(*value));
    skip_horizontal_space(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '}') {
      text.remove_prefix(1);
      break;
    }
    if (text.front() != ',') return std::nullopt;
    text.remove_prefix(1);
  }
  if (!is_blank_or_comment(text)) return std::nullopt;
  return members;
}

std::vector<std::string> entry_lines(const MCPEndpoint& endpoint) {
  return {
      "[" + path_text(server_path(endpoint.name)) + "]",
      "url = " + CodexConfig::quoted(entry_url(endpoint)),
      "http_headers = { Authorization = " + CodexConfig::quoted("Bearer " + endpoint.token) + " }",
  };
}

std::string codex_snippet(const MCPEndpoint& endpoint) {
  const auto lines = entry_lines(endpoint);
  return lines[0] + "\n" + lines[1] + "\n" + lines[2];
}

std::expected<std::string, Problem> add(const std::optional<std::string>& text, const MCPEndpoint& endpoint) {
  Lines lines(text.value_or(""));
  const Path path = server_path(endpoint.name);
  const auto former = lines.section(former_path());
  if (former && *former) {
    const auto own = lines.section(path);
    if (!own) return std::unexpected(own.error());
    if (*own) {
      lines.remove_section(former_path());
    } else {
      // Taken over under our name, so the user's other keys in it stay.
      lines.rename_section(former_path(), path);
    }
  }
  const auto found = lines.section(path);
  if (!found) return std::unexpected(found.error());
  const auto entry = entry_lines(endpoint);
  if (!*found) {
    if (!lines.lines.empty() && !is_blank(lines.lines.back())) lines.lines.emplace_back();
    lines.lines.insert(lines.lines.end(), entry.begin(), entry.end());
    return lines.joined();
  }
  const Section& table = **found;
  const auto marked = lines.inside_string();
  std::set<int> removed;
  for (int i = table.header + 1; i < table.end; ++i) {
    if (marked[i]) continue;
    const std::string_view line = fully_trimmed(lines.lines[i]);
    if (line.empty() || line.front() == '#' || line.front() == '[') continue;
    const auto equals = unquoted_index('=', line);
    if (!equals) continue;
    const auto key = key_path(line.substr(0, *equals));
    if (!key || !is_server_key(key->front())) continue;
    if (!value_is_complete(line.substr(*equals + 1))) return std::unexpected(Problem::unusual_entry);
    removed.insert(i);
  }
  for (const auto& sub : lines.sections()) {
    if (sub.path.size() >= 3 && begins_with(sub.path, path) && is_server_key(sub.path[2])) {
      const auto [first, stop] = lines.removal_range(sub);
      for (int i = first; i < stop; ++i) removed.insert(i);
    }
  }
  lines.remove_lines(removed);
  const auto again = lines.section(path);
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(Problem::unusual_entry);
  const auto at = lines.lines.begin() + (*again)->header + 1;
  lines.lines.insert(at, entry.begin() + 1, entry.end());
  return lines.joined();
}

std::expected<std::string, Problem> remove(const std::string& text, const std::string& name) {
  Lines lines(text);
  const Path path = server_path(name);
  const auto own = lines.section(path);
  if (!own) return std::unexpected(own.error());
  const auto former = lines.section(former_path());
  if (former && *former) {
    if (*own) lines.remove_section(path);
    lines.remove_section(former_path());
  } else {
    if (!*own) return text;
    lines.remove_section(path);
  }
  return lines.joined();
}

ConnectionState state(const std::optional<std::string>& text, const MCPEndpoint& endpoint) {
  if (!text) return ConnectionState::not_connected();
  const Lines lines(*text);
  const auto own = lines.section(server_path(endpoint.name));
  if (!own) return ConnectionState::unreadable();
  auto value_at = [&](const std::string& key, const Section& table) -> std::optional<std::string> {
    const auto line = lines.key_line(key, table);
    return line ? value_string(value_of(lines.lines[*line])) : std::nullopt;
  };
  const auto former = lines.section(former_path());
  if (former && *former) {
    const Section& table = **former;
    if (lines.key_line("url", table)) return ConnectionState::elsewhere(value_at("url", table));
    if (lines.key_line("command", table)) return ConnectionState::elsewhere(value_at("command", table));
    return ConnectionState::elsewhere();
  }
  if (!*own) return ConnectionState::not_connected();
  const Section& table = **own;
  const auto command = value_at("command", table);
  const auto url = value_at("url", table);
  if (!url) return ConnectionState::elsewhere(command);
  if (*url != entry_url(endpoint)) return ConnectionState::elsewhere(url);
  const auto headers_line = lines.key_line("http_headers", table);
  const auto headers = headers_line ? inline_table(value_of(lines.lines[*headers_line])) : std::nullopt;
  std::optional<std::string> authorization;
  if (headers) {
    for (const auto& [key, value] : *headers) {
      if (key == "Authorization") authorization = value;
    }
  }
  if (authorization != "Bearer " + endpoint.token) return ConnectionState::elsewhere(url);
  if (lines.key_line("command", table)) return ConnectionState::elsewhere(url);
  return ConnectionState::connected();
}

}  // namespace kirova::models::connections::CodexConfig
