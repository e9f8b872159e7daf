// A line editor for Codex's config.toml: it finds the face tools server's table, writes, updates, takes over
// or removes it, and reads it back, leaving every line it does not own byte for byte as it was. Tables and
// keys are found by a TOML lexer; a text that isn't TOML is never edited.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/connections/connection_state.h"
#include "models/connections/face_server.h"
#include "models/connections/toml_lexer.h"

namespace kirova::models::connections::CodexConfig {

struct Problem {
  enum class Kind {
    unusual_entry,  // the table, or how other lines touch it, has a shape this editor does not change
    not_text,       // the file is not UTF-8 (raised by the caller)
    not_toml,       // the file is not TOML: text says where and why
  };
  Kind kind;
  std::string text;
  bool operator==(const Problem&) const = default;
};

using Path = toml_lexer::Path;
using Statement = toml_lexer::Statement;

struct Section {
  Path path;
  bool array_of_tables = false;
  int header = -1;  // the header line's index; -1 for the root table
  int end = 0;      // the first line after the body
  bool operator==(const Section&) const = default;
};

// The text as lines without their endings, the one ending an edited text is written with, and the
// statements on them.
class Lines {
 public:
  explicit Lines(std::string_view text);

  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& newline() const { return newline_; }
  // The lexer's statements, or where the text stopped being TOML.
  const std::expected<std::vector<Statement>, toml_lexer::Fault>& statements() const { return statements_; }

  std::vector<Section> sections() const;
  // The key statements of a table's body.
  std::vector<Statement> keys(const Section& section) const;
  // The one table with exactly this path; unusual_entry for the shapes the editor refuses.
  std::expected<std::optional<Section>, Problem> section(const Path& path) const;
  std::optional<Statement> key_line(const std::string& key, const Section& section) const;
  // The lines removing a table takes: [first, second).
  std::pair<int, int> removal_range(const Section& section) const;
  void remove_lines(const std::set<int>& indexes);
  void insert_lines(int at, const std::vector<std::string>& lines);
  void remove_section(const Path& path);
  void rename_section(const Path& from, const Path& to);
  // The lines joined with `newline`, and one more after the last; empty without lines.
  std::string joined() const;

 private:
  void rescan();

  std::vector<std::string> lines_;
  std::string newline_;
  std::expected<std::vector<Statement>, toml_lexer::Fault> statements_;
};

bool is_bare_key(std::string_view key);
std::string quoted(std::string_view text);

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
