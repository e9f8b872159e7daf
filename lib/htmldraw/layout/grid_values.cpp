// Parsers for the grid properties' CSS text: a small scanner into words, [names], functions and strings,
// and one reader per property grammar.
#include "htmldraw/layout/grid_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

namespace htmldraw::layout {

namespace {

// One lexical piece of a value. Which fields hold anything depends on kind: Names fills only
// names, Function fills text and args, and the other kinds fill only text. A function's args stay
// unscanned until arguments() is called on the chunk, so nesting is handled one level at a time.
struct Chunk {
  enum class Kind { Word, Names, Function, String, Comma };
  Kind kind;
  std::string text;  // the word, the function name (lower case) or the string's content
  std::string args;  // a function's arguments as written
  std::vector<std::string> names;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string_view s) {
  // tolower is undefined for negative values, so each char goes through unsigned char first; this
  // matters for non-ASCII bytes where char is signed.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    // Trailing whitespace leaves start at the end of the text, and this check keeps that from
    // adding an empty word.
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Nothing when brackets, parentheses or quotes don't close.
std::optional<std::vector<Chunk>> scan(std::string_view s) {
  // Each branch below either moves i forward or returns, which is what ends the loop. As an
  // example, "[a b] minmax(0, 1fr)" gives a Names chunk with a and b, then a Function chunk with
  // text "minmax" and args "0, 1fr".
  std::vector<Chunk> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == ',') {
      out.push_back({Chunk::Kind::Comma, ",", {}, {}});
      ++i;
      continue;
    }
    if (c == '[') {
      auto close = s.find(']', i);
      if (close == std::string_view::npos) return std::nullopt;
      out.push_back({Chunk::Kind::Names, {}, {}, split_words(s.substr(i + 1, close - i - 1))});
      i = close + 1;
      continue;
    }
    // The string runs to the next quote of the same kind, so the other kind may appear inside it.
    // Its content keeps its case and spacing.
    if (c == '"' || c == '\'') {
      auto close = s.find(c, i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.push_back({Chunk::Kind::String, std::string(s.substr(i + 1, close - i - 1)), {}, {}});
      i = close + 1;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '(' && s[i] != ',' && s[i] != '[' && s[i] != ')') ++i;
    if (i < s.size() && s[i] == '(') {
      // Depth counting finds the parenthesis that matches the first one, so inner functions and
      // their commas stay whole inside args.
      int depth = 0;
      std::size_t open = i;
      for (; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) break;
      }
      // The text ran out before depth returned to zero, so the function was never closed.
      if (i >= s.size()) return std::nullopt;
      out.push_back({Chunk::Kind::Function,
                     lower(s.substr(start, open - start)),
                     std::string(s.substr(open + 1, i - open - 1)),
                     {}});
      ++i;
      continue;
    }
    // No character was consumed, so carrying on would loop forever at the same position.
    if (i == start) return std::nullopt;  // a stray ')'
    out.push_back({Chunk::Kind::Word, std::string(s.substr(start, i - start)), {}, {}});
  }
  return out;
}

// A number and its unit, as "12.5px" splits.
bool split_number(std::string_view word, double& number, std::string& unit) {
  const char* begin = word.data();
  const char* end = word.data() + word.size();
  // from_chars accepts a leading minus but not a plus, so the plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, number);
  // from_chars also reads "inf" and "nan" as numbers. Refusing non-finite results means a name
  // such as "info" is not taken for a number with a unit. number may already have been overwritten
  // when this returns false.
  if (ec != std::errc() || !std::isfinite(number)) return false;
  // Whatever follows the number becomes the unit, unchecked; callers decide which units they
  // accept. "2em" splits into 2 and "em", because an e with no digits after it is not read as an
  // exponent.
  unit = lower(std::string_view(ptr, static_cast<std::size_t>(end - ptr)));
  return true;
}

// Reads one breadth from a single word. Relative lengths are resolved here against units, so a
// change of font size or viewport needs a new parse. Functions are refused, whatever their name.
std::optional<GridBreadth> parse_breadth(const Chunk& p, const GridUnits& units) {
  if (p.kind != Chunk::Kind::Word) return std::nullopt;
  std::string word = lower(p.text);
  if (word == "auto") return GridBreadth::keyword(GridBreadth::Kind::Auto);
  if (word == "min-content") return GridBreadth::keyword(GridBreadth::Kind::MinContent);
  if (word == "max-content") return GridBreadth::keyword(GridBreadth::Kind::MaxContent);
  double n = 0;
  std::string unit;
  if (!split_number(word, n, unit) || n < 0) return std::nullopt;
  if (unit == "fr") return GridBreadth::fraction(n);
  // The percentage is passed on as it is, beside a zero length, because units carries no container
  // size to resolve it against.
  if (unit == "%") return GridBreadth::fixed(0, n);
  // Zero is the only number allowed without a unit, so "0" parses and "10" does not.
  if (unit == "px" || (unit.empty() && n == 0)) return GridBreadth::fixed(n);
  if (unit == "em") return GridBreadth::fixed(n * units.font_size);
  if (unit == "rem") return GridBreadth::fixed(n * units.root_font_size);
  if (unit == "vw") return GridBreadth::fixed(n * units.viewport_width / 100);
  if (unit == "vh") return GridBreadth::fixed(n * units.viewport_height / 100);
  // 12pt becomes 12 * 4 / 3 = 16px.
  if (unit == "pt") return GridBreadth::fixed(n * 4 / 3);
  return std::nullopt;
}

// The comma-separated arguments of a function, each scanned.
std::optional<std::vector<std::vector<Chunk>>> arguments(const Chunk& f) {
  auto chunks = scan(f.args);
  if (!chunks) return std::nullopt;
  // Starting with one group means an empty argument list gives one empty group, and a trailing
  // comma gives an empty last group. Callers therefore check the size of each group as well as the
  // number of groups. For "2, minmax(0, 1fr) 10px" there are two groups, holding one and two
  // chunks.
  std::vector<std::vector<Chunk>> out(1);
  for (auto& p : *chunks) {
    if (p.kind == Chunk::Kind::Comma) {
      out.emplace_back();
      continue;
    }
    out.back().push_back(std::move(p));
  }
  return out;
}

// Accepts a plain breadth, minmax() or fit-content(). Any other function gives nothing, and that
// is also how a repeat() gets refused by callers that do not handle it themselves.
std::optional<GridTrackSize> parse_track_size(const Chunk& p, const GridUnits& units) {
  if (p.kind == Chunk::Kind::Word) {
    auto b = parse_breadth(p, units);
    if (!b) return std::nullopt;
    return GridTrackSize::single(*b);
  }
  if (p.kind != Chunk::Kind::Function) return std::nullopt;
  auto args = arguments(p);
  if (!args) return std::nullopt;
  if (p.text == "minmax") {
    if (args->size() != 2 || (*args)[0].size() != 1 || (*args)[1].size() != 1) return std::nullopt;
    auto min = parse_breadth((*args)[0][0], units);
    auto max = parse_breadth((*args)[1][0], units);
    // A flexible breadth is allowed only as the maximum: minmax(100px, 1fr) parses and minmax(1fr,
    // 100px) does not.
    if (!min || !max || min->is_flex()) return std::nullopt;
    return GridTrackSize{*min, *max, std::nullopt};
  }
  if (p.text == "fit-content") {
    if (args->size() != 1 || (*args)[0].size() != 1) return std::nullopt;
    auto limit = parse_breadth((*args)[0][0], units);
    // The limit must be a fixed breadth, so keywords and fr values are refused. It is stored
    // beside an auto minimum and a max-content maximum.
    if (!limit || !limit->is_fixed()) return std::nullopt;
    return GridTrackSize{GridBreadth::keyword(GridBreadth::Kind::Auto),
                         GridBreadth::keyword(GridBreadth::Kind::MaxContent), *limit};
  }
  return std::nullopt;
}

// Tracks and the names between them: names[i] are the names of the line before tracks[i].
struct Run {
  std::vector<GridTrackSize> tracks;
  std::vector<GridLineNames> names{GridLineNames{}};
};

// Adds to the line after the last track so far, so neighbouring groups such as "[a] [b]" end up
// naming the same line.
bool append_names(Run& run, const std::vector<std::string>& names) {
  auto& line = run.names.back();
  line.insert(line.end(), names.begin(), names.end());
  return true;
}

// A sequence of [names] and track sizes, without repeat().
std::optional<Run> parse_run(const std::vector<Chunk>& chunks, const GridUnits& units) {
  Run run;
  for (const auto& p : chunks) {
    if (p.kind == Chunk::Kind::Names) {
      append_names(run, p.names);
      continue;
    }
    auto t = parse_track_size(p, units);
    if (!t) return std::nullopt;
    run.tracks.push_back(*t);
    run.names.emplace_back();
  }
  return run;
}

// The first line of run and the last line of into are the same line, so their names are merged
// rather than given a new entry. Appending "[a] 1fr [b]" twice to an empty run gives two tracks
// and the line names a; b a; b.
void append_run(Run& into, const Run& run) {
  append_names(into, run.names.front());
  for (std::size_t i = 0; i < run.tracks.size(); ++i) {
    into.tracks.push_back(run.tracks[i]);
    into.names.push_back(run.names[i + 1]);
  }
}

}  // namespace

// Nothing means the text is invalid, while empty text and "none" give a default list. One bad
// chunk rejects the whole value.
std::optional<GridTrackList> parse_grid_track_list(std::string_view text, const GridUnits& units) {
  GridTrackList list;
  auto chunks = scan(text);
  if (!chunks) return std::nullopt;
  if (chunks->empty() ||
      (chunks->size() == 1 && (*chunks)[0].kind == Chunk::Kind::Word && lower((*chunks)[0].text) == "none")) {
    return list;
  }
  Run all;
  for (const auto& p : *chunks) {
    if (p.kind == Chunk::Kind::Function && p.text == "repeat") {
      auto args = arguments(p);
      if (!args || args->size() != 2 || (*args)[0].size() != 1 || (*args)[0][0].kind != Chunk::Kind::Word)
        return std::nullopt;
      // The pattern goes through parse_run, which does not know repeat(), so a repeat inside a
      // repeat is invalid.
      auto inner = parse_run((*args)[1], units);
      if (!inner || inner->tracks.empty()) return std::nullopt;
      std::string count_text = lower((*args)[0][0].text);
      if (count_text == "auto-fill" || count_text == "auto-fit") {
        // One auto-repeat per list, of <fixed-size>s only: a fixed breadth on at least one side.
        if (list.auto_repeat != GridTrackList::AutoRepeat::None) return std::nullopt;
        for (const auto& t : inner->tracks) {
          // minmax(100px, 1fr) passes because its minimum is fixed, while a pattern containing
          // minmax(auto, 1fr) is refused.
          if (!t.min.is_fixed() && !t.max.is_fixed()) return std::nullopt;
          if (t.fit_content_limit) return std::nullopt;
        }
        list.auto_repeat =
            count_text == "auto-fill" ? GridTrackList::AutoRepeat::Fill : GridTrackList::AutoRepeat::Fit;
        // The repeated tracks stay out of the main list; this is the index where they belong.
        // "100px repeat(auto-fill, 50px) 20px" stores the tracks 100px and 20px with
        // auto_repeat_at 1.
        list.auto_repeat_at = all.tracks.size();
        list.repeat_tracks = inner->tracks;
        list.repeat_line_names = inner->names;
        continue;
      }
      double count = 0;
      std::string unit;
      if (!split_number(count_text, count, unit) || !unit.empty() || count < 1 || count != std::floor(count))
        return std::nullopt;
      // The count is limited before the cast, since converting a double too large for size_t is
      // undefined. The + 1 makes up for the fraction the cast drops: with 3 tracks and a cap of
      // 1000, 333 passes would stop at 999, but 334 reach the cap.
      std::size_t times = static_cast<std::size_t>(
          std::min<double>(count, static_cast<double>(kMaxGridTracks) / inner->tracks.size() + 1));
      // The cap is tested between passes, so a pattern is never cut in the middle and the last
      // pass may go past the cap by less than one pattern.
      for (std::size_t k = 0; k < times && all.tracks.size() < kMaxGridTracks; ++k) append_run(all, *inner);
      continue;
    }
    if (p.kind == Chunk::Kind::Names) {
      append_names(all, p.names);
      continue;
    }
    auto t = parse_track_size(p, units);
    if (!t) return std::nullopt;
    // Tracks beyond the cap are dropped without an error, but they have been parsed by now, so a
    // bad size late in the list still makes the value invalid.
    if (all.tracks.size() < kMaxGridTracks) {
      all.tracks.push_back(*t);
      all.names.emplace_back();
    }
  }
  list.tracks = std::move(all.tracks);
  list.line_names = std::move(all.names);
  return list;
}

// Takes track sizes only: line names, repeat(), commas and "none" all make it invalid, and so does
// empty text.
std::optional<std::vector<GridTrackSize>> parse_grid_auto_tracks(std::string_view text,
                                                                 const GridUnits& units) {
  auto chunks = scan(text);
  if (!chunks || chunks->empty()) return std::nullopt;
  std::vector<GridTrackSize> out;
  for (const auto& p : *chunks) {
    auto t = parse_track_size(p, units);
    if (!t) return std::nullopt;
    out.push_back(*t);
  }
  return out;
}

// Reads "auto", or a mix of "span", one integer and one name in any order. The flags and the
// optional integer record what has been seen, so a repeated part is refused.
std::optional<GridLine> parse_grid_line(std::string_view text) {
  auto words = split_words(text);
  GridLine line;
  if (words.empty()) return std::nullopt;
  if (words.size() == 1 && lower(words[0]) == "auto") return line;
  bool span = false;
  std::optional<int> integer;
  std::string name;
  for (const auto& w : words) {
    std::string l = lower(w);
    if (l == "span") {
      if (span) return std::nullopt;
      span = true;
      continue;
    }
    double n = 0;
    std::string unit;
    if (split_number(w, n, unit) && unit.empty()) {
      // Line numbers have no zero, so 0 is refused along with fractions and a second integer.
      if (integer || n != std::floor(n) || n == 0) return std::nullopt;
      integer = static_cast<int>(std::clamp<double>(n, -kMaxGridTracks, kMaxGridTracks));
      continue;
    }
    // "auto" is valid only as the sole word, which was handled above, so "span auto" fails here.
    if (l == "auto" || !name.empty()) return std::nullopt;
    // The name is stored as written, not in lower case, so names differing in case stay distinct.
    name = w;
  }
  // A negative integer is fine for a line, as in "-1", but not for a span.
  if (span && integer && *integer < 0) return std::nullopt;
  if (!integer && name.empty()) return std::nullopt;
  line.kind = span ? GridLine::Kind::Span : GridLine::Kind::Line;
  // With a name and no integer, as in "a" or "span a", the stored integer is 0. A written zero is
  // refused above, so 0 can only mean that none was given.
  line.integer = integer.value_or(span && name.empty() ? 1 : 0);
  line.name = name;
  return line;
}

// Each string is one row. The strings "a a" and "b ." give 2 rows, 2 columns and the cells a, a, b
// and an empty one.
std::optional<GridTemplateAreas> parse_grid_template_areas(std::string_view text) {
  GridTemplateAreas out;
  auto chunks = scan(text);
  if (!chunks) return std::nullopt;
  if (chunks->empty() ||
      (chunks->size() == 1 && (*chunks)[0].kind == Chunk::Kind::Word && lower((*chunks)[0].text) == "none"))
    return out;
  for (const auto& p : *chunks) {
    if (p.kind != Chunk::Kind::String) return std::nullopt;
    std::vector<std::string> row;
    // A run of dots is one empty cell; names and dots need no space between them.
    const std::string& s = p.text;
    for (std::size_t i = 0; i < s.size();) {
      if (is_space(s[i])) {
        ++i;
        continue;
      }
      std::size_t start = i;
      if (s[i] == '.') {
        while (i < s.size() && s[i] == '.') ++i;
        row.emplace_back();
        continue;
      }
      while (i < s.size() && !is_space(s[i]) && s[i] != '.') ++i;
      row.emplace_back(s.substr(start, i - start));
    }
    if (row.empty()) return std::nullopt;
    // The first row sets the column count and later rows must match it, which keeps the r *
    // columns + c indexing of cells valid.
    if (out.rows > 0 && row.size() != out.columns) return std::nullopt;
    out.columns = row.size();
    ++out.rows;
    out.cells.insert(out.cells.end(), row.begin(), row.end());
  }
  // Each name must fill exactly its bounding rectangle.
  for (const auto& area : out.areas()) {
    // For the rows "a b" and "b a", the bounds of a cover all four cells, but the second cell
    // holds b, so the value is invalid.
    for (std::size_t r = area.row_start; r < area.row_end; ++r) {
      for (std::size_t c = area.column_start; c < area.column_end; ++c) {
        if (out.cells[r * out.columns + c] != area.name) return std::nullopt;
      }
    }
  }
  return out;
}

// Finds the bounding box of each name, in order of first appearance, with end indices one past the
// last cell. It does not check that the box is filled; parse_grid_template_areas does that with
// the result.
std::vector<GridTemplateAreas::Area> GridTemplateAreas::areas() const {
  std::vector<Area> out;
  std::map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string& name = cells[r * columns + c];
      if (name.empty()) continue;
      // The map gives a name's position in out. When the name is already there, emplace changes
      // nothing and returns the existing entry, whose box is then widened.
      auto [it, added] = index.emplace(name, out.size());
      if (added) {
        out.push_back({name, r, r + 1, c, c + 1});
        continue;
      }
      auto& a = out[it->second];
      a.row_start = std::min(a.row_start, r);
      a.row_end = std::max(a.row_end, r + 1);
      // A later row can hold the name further left than the row where it first appeared, so the
      // start may have to move back as well.
      a.column_start = std::min(a.column_start, c);
      a.column_end = std::max(a.column_end, c + 1);
    }
  }
  return out;
}

std::optional<GridAutoFlow> parse_grid_auto_flow(std::string_view text) {
  auto words = split_words(text);
  if (words.empty() || words.size() > 2) return std::nullopt;
  bool column = false, dense = false, row = false;
  for (const auto& w : words) {
    std::string l = lower(w);
    // Row and column exclude each other and neither may repeat, while "dense" may come before or
    // after the axis.
    if (l == "row" && !row && !column) {
      row = true;
    } else if (l == "column" && !row && !column) {
      column = true;
    } else if (l == "dense" && !dense) {
      dense = true;
    } else {
      return std::nullopt;
    }
  }
  if (column) return dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column;
  // Row is the default axis, so "dense" alone means RowDense.
  return dense ? GridAutoFlow::RowDense : GridAutoFlow::Row;
}

}  // namespace htmldraw::layout
