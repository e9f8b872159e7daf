// A line editor for Codex's config.toml: it finds the face tools server's table, writes, updates, takes over
// or removes it, and reads it back, leaving every line it does not own byte for byte as it was.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/connections/connection_state.h"
#include "models/connections/face_server.h"

namespace kirova::models::connections::CodexConfig {

enum class Problem {
  unusual_entry,  // the table, or how other lines touch it, has a shape this editor does not change
  not_text,       // the file is not UTF-8 (raised by the caller)
};

using Path = std::vector<std::string>;

struct Section {
  Path path;
  bool array_of_tables = false;
  int header = -1;  // the header line's index; -1 for the root table
  int end = 0;      // the first line after the body
  bool operator==(const Section&) const = default;
};

// The text as lines without their endings, and the one ending an edited text is written with.
class Lines {
 public:
  explicit Lines(std::string_view text);

  std::vector<std::string> lines;
  std::string newline;

  // For each line, whether it begins inside a multi-line string.
  std::vector<bool> inside_string() const;
  std::vector<Section> sections() const;
  // The one table with exactly this path; unusual_entry for the shapes the editor refuses.
  std::expected<std::optional<Section>, Problem> section(const Path& path) const;
  std::optional<int> key_line(const std::string& key, const Section& section) const;
  // The lines removing a table takes: [first, second).
  std::pair<int, int> removal_range(const Section& section) const;
  void remove_lines(const std::set<int>& indexes);
  void remove_section(const Path& path);
  void rename_section(const Path& from, const Path& to);
  // The lines joined with `newline`, and one more after the last; empty without lines.
  std::string joined() const;

 private:
  // The key path of a key line of a table's body, or none for any other line.
  std::optional<Path> key_of_line(int index, const std::vector<bool>& marked) const;
};

enum class StringState { normal, basic_multiline, literal_multiline };
StringState string_state(std::string_view line, StringState from);
std::optional<std::size_t> unquoted_index(char wanted, std::string_view text);
std::optional<Path> key_path(std::string_view key);
struct Header {
  Path path;
  bool array_of_tables = false;
};
std::optional<Header> header(std::string_view line);
bool is_bare_key(std::string_view key);
std::string quoted(std::string_view text);
bool value_is_complete(std::string_view value);

// Reads one single-line TOML string at the start of `text` and moves `text` past it.
std::optional<std::string> read_string(std::string_view& text);
bool is_blank_or_comment(std::string_view text);
std::optional<std::string> value_string(std::string_view text);
std::optional<std::vector<std::pair<std::string, std::string>>> inline_table(std::string_view text);

std::expected<std::string, Problem> add(const std::optional<std::string>& text, const MCPEndpoint& endpoint);
std::expected<std::string, Problem> remove(const std::string& text, const std::string& name);
ConnectionState state(const std::optional<std::string>& text, const MCPEndpoint& endpoint);
std::vector<std::string> entry_lines(const MCPEndpoint& endpoint);
// The entry's lines joined with line feeds, without one after the last, for setting Codex up by hand.
std::string codex_snippet(const MCPEndpoint& endpoint);

}  // namespace kirova::models::connections::CodexConfig
