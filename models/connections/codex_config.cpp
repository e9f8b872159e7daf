// The Codex configuration editor: tables and keys found by the TOML lexer, edits confined to the server's
// own lines, and the reading of its url and header. A text toml++ doesn't read is refused untouched.
#include "models/connections/codex_config.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "models/connections/toml_check.h"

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

std::unexpected<Problem> unusual() { return std::unexpected(Problem{Problem::Kind::unusual_entry, ""}); }

// The text made into lines, when toml++ reads it and so does the lexer (which knows fewer shapes than a
// parser only where toml++ itself is lenient).
std::expected<Lines, Problem> editable(std::string_view text) {
  if (auto fault = toml_fault(text)) return std::unexpected(Problem{Problem::Kind::not_toml, *fault});
  Lines lines(text);
  if (!lines.statements()) {
    return std::unexpected(Problem{Problem::Kind::not_toml, lines.statements().error().description()});
  }
  return lines;
}

bool has_tables_under(const Lines& lines, const Path& path) {
  const auto sections = lines.sections();
  return std::any_of(sections.begin(), sections.end(), [&](const Section& table) {
    return table.path.size() > path.size() && begins_with(table.path, path);
  });
}

// Every table under the path named after a server key ("env", "http_headers", ...), which an update
// replaces whether or not the path's own table is there.
void remove_server_subtables(Lines& lines, const Path& path) {
  std::set<int> removed;
  for (const auto& sub : lines.sections()) {
    if (sub.path.size() > path.size() && begins_with(sub.path, path) &&
        is_server_key(sub.path[path.size()])) {
      const auto [first, stop] = lines.removal_range(sub);
      for (int i = first; i < stop; ++i) removed.insert(i);
    }
  }
  lines.remove_lines(removed);
}

}  // namespace

Lines::Lines(std::string_view text) : statements_(toml_lexer::statements(text)) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const bool crlf =
      std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return !l.empty() && l.back() == '\r'; });
  newline_ = crlf ? "\r\n" : "\n";
  for (auto& line : lines_) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
}

void Lines::rescan() { statements_ = toml_lexer::statements(joined()); }

std::vector<Section> Lines::sections() const {
  const int count = static_cast<int>(lines_.size());
  std::vector<Section> found = {Section{{}, false, -1, count}};
  if (!statements_) return found;
  for (const auto& statement : *statements_) {
    if (statement.kind == Statement::Kind::key) continue;
    found.back().end = statement.first_line;
    found.push_back(Section{statement.path, statement.kind == Statement::Kind::array_of_tables,
                            statement.first_line, count});
  }
  return found;
}

std::vector<Statement> Lines::keys(const Section& section) const {
  std::vector<Statement> found;
  if (!statements_) return found;
  for (const auto& statement : *statements_) {
    if (statement.kind == Statement::Kind::key && statement.first_line > section.header &&
        statement.first_line < section.end) {
      found.push_back(statement);
    }
  }
  return found;
}

std::expected<std::optional<Section>, Problem> Lines::section(const Path& path) const {
  if (!statements_)
    return std::unexpected(Problem{Problem::Kind::not_toml, statements_.error().description()});
  std::optional<Section> found;
  for (const auto& table : sections()) {
    if (table.path == path) {
      if (found || table.array_of_tables) return unusual();
      found = table;
    } else if (table.path.size() > path.size() && begins_with(table.path, path)) {
      if (table.array_of_tables) return unusual();
    } else if (table.path.size() < path.size() && begins_with(path, table.path)) {
      // An enclosing array of tables would take our table into its last element.
      if (table.array_of_tables) return unusual();
      // An enclosing table must not set anything on the way to the wanted one with a dotted key or an
      // inline table: a table a key made can't take a header of its own.
      const auto& next = path[table.path.size()];
      for (const auto& key : keys(table)) {
        if (key.path.front() == next) return unusual();
      }
    }
  }
  return found;
}

std::optional<Statement> Lines::key_line(const std::string& key, const Section& section) const {
  for (auto& statement : keys(section)) {
    if (statement.path == Path{key}) return statement;
  }
  return std::nullopt;
}

std::pair<int, int> Lines::removal_range(const Section& section) const {
  int last = section.header;
  for (const auto& key : keys(section)) last = std::max(last, key.last_line);
  int stop = last + 1;
  while (stop < section.end && is_blank(lines_[stop])) ++stop;
  return {section.header, stop};
}

void Lines::remove_lines(const std::set<int>& indexes) {
  if (indexes.empty()) return;
  const bool took_last = indexes.contains(static_cast<int>(lines_.size()) - 1);
  std::vector<std::string> kept;
  for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
    if (!indexes.contains(i)) kept.push_back(std::move(lines_[i]));
  }
  lines_ = std::move(kept);
  if (took_last) {
    while (!lines_.empty() && is_blank(lines_.back())) lines_.pop_back();
  }
  rescan();
}

void Lines::insert_lines(int at, const std::vector<std::string>& lines) {
  lines_.insert(lines_.begin() + at, lines.begin(), lines.end());
  rescan();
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
  if (!statements_) return;
  for (const auto& statement : *statements_) {
    if (statement.kind == Statement::Kind::key || !begins_with(statement.path, from)) continue;
    Path renamed = to;
    renamed.insert(renamed.end(), statement.path.begin() + static_cast<std::ptrdiff_t>(from.size()),
                   statement.path.end());
    lines_[statement.first_line] = "[" + path_text(renamed) + "]" + statement.after;
  }
  rescan();
}

std::string Lines::joined() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += newline_;
  }
  return text;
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

bool is_blank_or_comment(std::string_view text) {
  while (!text.empty() && (is_horizontal_space(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  return text.empty() || text.front() == '#';
}

std::optional<std::string> value_string(std::string_view text) {
  skip_horizontal_space(text);
  auto value = toml_lexer::read_string(text);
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
      key = toml_lexer::read_string(text);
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
    auto value = toml_lexer::read_string(text);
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
  auto made = editable(text.value_or(""));
  if (!made) return std::unexpected(made.error());
  Lines& lines = *made;
  const Path path = server_path(endpoint.name);
  const auto former = lines.section(former_path());
  if (former && *former) {
    const auto own = lines.section(path);
    if (!own) return std::unexpected(own.error());
    if (*own || has_tables_under(lines, path)) {
      lines.remove_section(former_path());
    } else {
      // Taken over under our name, so the user's other keys in it stay.
      lines.rename_section(former_path(), path);
    }
  }
  // A shape this editor refuses is refused as the file stands, before anything of it is taken away.
  const auto found = lines.section(path);
  if (!found) return std::unexpected(found.error());
  remove_server_subtables(lines, path);
  const auto entry = entry_lines(endpoint);
  const auto table = lines.section(path);
  if (!table) return std::unexpected(table.error());
  if (!*table) {
    const auto& all = lines.lines();
    if (!all.empty() && !is_blank(all.back())) lines.insert_lines(static_cast<int>(all.size()), {""});
    lines.insert_lines(static_cast<int>(lines.lines().size()), entry);
    return lines.joined();
  }
  std::set<int> removed;
  for (const auto& key : lines.keys(**table)) {
    if (!is_server_key(key.path.front())) continue;
    if (key.last_line != key.first_line) return unusual();
    removed.insert(key.first_line);
  }
  lines.remove_lines(removed);
  const auto again = lines.section(path);
  if (!again) return std::unexpected(again.error());
  if (!*again) return unusual();
  lines.insert_lines((*again)->header + 1, {entry.begin() + 1, entry.end()});
  return lines.joined();
}

std::expected<std::string, Problem> remove(const std::string& text, const std::string& name) {
  auto made = editable(text);
  if (!made) return std::unexpected(made.error());
  Lines& lines = *made;
  const Path path = server_path(name);
  const auto own = lines.section(path);
  if (!own) return std::unexpected(own.error());
  // Our sub-tables without our table go too: nothing of the entry is left.
  const bool ours = *own || has_tables_under(lines, path);
  const auto former = lines.section(former_path());
  if (former && *former) {
    if (ours) lines.remove_section(path);
    lines.remove_section(former_path());
  } else {
    if (!ours) return text;
    lines.remove_section(path);
  }
  return lines.joined();
}

ConnectionState state(const std::optional<std::string>& text, const MCPEndpoint& endpoint) {
  if (!text) return ConnectionState::not_connected();
  const auto made = editable(*text);
  if (!made) return ConnectionState::unreadable();
  const Lines& lines = *made;
  const auto own = lines.section(server_path(endpoint.name));
  if (!own) return ConnectionState::unreadable();
  auto value_at = [&](const std::string& key, const Section& table) -> std::optional<std::string> {
    const auto line = lines.key_line(key, table);
    return line ? value_string(line->value) : std::nullopt;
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
  const auto headers = headers_line ? inline_table(headers_line->value) : std::nullopt;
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
