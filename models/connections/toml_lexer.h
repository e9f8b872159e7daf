// The statements of a TOML text as an editor of its lines needs them: each table header and each key's
// assignment with its key path decoded and the lines it spans, strings of all four kinds, arrays, inline
// tables and comments passed over as TOML reads them. Values are skipped by their shape, not checked.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::models::connections::toml_lexer {

using Path = std::vector<std::string>;

struct Statement {
  enum class Kind { table, array_of_tables, key };
  Kind kind = Kind::key;
  Path path;           // the header's or key's components, quotes removed and escapes decoded
  int first_line = 0;  // lines counted from 0 at each line feed
  int last_line = 0;   // the line the statement ends on: later than first_line for a value spread over lines
  std::string value;   // a key's value as written, without the spaces and comment around it
  std::string after;   // what follows on its last line: spaces and a comment, without the line break
  bool operator==(const Statement&) const = default;
};

struct Fault {
  int line = 0;  // counted from 1, as an editor shows it
  std::string reason;
  std::string description() const;
  bool operator==(const Fault&) const = default;
};

// The statements in text order, or the first place that isn't TOML's shape.
std::expected<std::vector<Statement>, Fault> statements(std::string_view text);

// A dotted key, as it stands left of "=" or between a header's brackets, to its components.
std::optional<Path> key_path(std::string_view key);

// One single-line TOML string (basic or literal) at the start of `text`, decoded; moves `text` past it.
// Multi-line strings, unknown escapes, surrogates and unclosed strings give none.
std::optional<std::string> read_string(std::string_view& text);

}  // namespace kirova::models::connections::toml_lexer
