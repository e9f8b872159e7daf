// Readers for the grid properties' grammars over component values, one per property.
#include "htmldraw/css/grid_values.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace htmldraw::css {
namespace {

// Turns the component values of the grid properties into typed track lists, lines, areas and flow,
// refusing the whole value at the first part that doesn't fit. Track sizes are built bottom up: a
// breadth reader serves the track size reader, which in turn serves repeat() bodies, template
// lists and auto tracks. Line names are gathered beside the tracks, with one more set of names
// than there are tracks. Lengths stay as written until the absolutize functions rewrite them in
// place for a given context.
bool grid_is_ident(const ComponentValue* v, std::string_view name) {
  return v->kind == ComponentValue::Kind::token && v->token.is_ident(name);
}

bool grid_is_only(std::span<const ComponentValue* const> w, std::string_view keyword) {
  return w.size() == 1 && grid_is_ident(w[0], keyword);
}

std::optional<GridBreadth> read_breadth(const ComponentValue& v) {
  using K = GridBreadth::Kind;
  if (v.kind == ComponentValue::Kind::token) {
    const Token& t = v.token;
    if (t.is_ident("auto")) return GridBreadth::keyword(K::auto_);
    if (t.is_ident("min-content")) return GridBreadth::keyword(K::min_content);
    if (t.is_ident("max-content")) return GridBreadth::keyword(K::max_content);
    if (t.type == TokenType::dimension && equals_ignoring_case(t.unit, "fr")) {
      // A negative or non-finite factor fails here at once and is not tried as a length.
      if (t.number < 0 || !std::isfinite(t.number)) return std::nullopt;
      return GridBreadth{K::flex, {}, t.number};
    }
  }
  // A length-percentage, calc(), min(), max() and clamp() included.
  auto n = parse_numeric(v, Accept::length_percent, true);
  if (!n) return std::nullopt;
  return GridBreadth{K::length, std::move(*n), 0};
}

std::optional<GridBreadth> read_one_breadth(std::span<const ComponentValue> part) {
  auto w = words(part);
  if (w.size() != 1) return std::nullopt;
  return read_breadth(*w[0]);
}

// Tries minmax() and fit-content() first, then takes anything else as a single breadth.
std::optional<GridTrackSize> read_track_size(const ComponentValue& v) {
  if (v.is_function("minmax")) {
    auto parts = comma_parts(v.children);
    if (parts.size() != 2) return std::nullopt;
    auto min = read_one_breadth(parts[0]);
    auto max = read_one_breadth(parts[1]);
    // A flexible breadth may only be the maximum: minmax(10px, 1fr) reads, minmax(1fr, 10px)
    // doesn't.
    if (!min || !max || min->is_flex()) return std::nullopt;
    return GridTrackSize{std::move(*min), std::move(*max), std::nullopt};
  }
  if (v.is_function("fit-content")) {
    auto parts = comma_parts(v.children);
    if (parts.size() != 1) return std::nullopt;
    auto limit = read_one_breadth(parts[0]);
    if (!limit || !limit->is_length()) return std::nullopt;
    // The limit is kept apart from min and max, so code that walks the lengths of a track has
    // three places to visit.
    return GridTrackSize{GridBreadth::keyword(GridBreadth::Kind::auto_),
                         GridBreadth::keyword(GridBreadth::Kind::max_content), std::move(*limit)};
  }
  auto b = read_breadth(v);
  if (!b) return std::nullopt;
  return GridTrackSize::single(std::move(*b));
}

// [a b]: the names, or nothing when the block holds anything but names.
std::optional<GridLineNames> read_line_names(const ComponentValue& block) {
  // An empty block gives an empty list, which is still a success; only a word that can't be a name
  // gives nothing.
  GridLineNames names;
  for (const ComponentValue* v : words(block.children)) {
    if (v->kind != ComponentValue::Kind::token || v->token.type != TokenType::ident) return std::nullopt;
    // parse_grid_line takes these two words as keywords, so a line with such a name could never be
    // referred to.
    if (v->token.is_ident("span") || v->token.is_ident("auto")) return std::nullopt;
    names.push_back(v->token.value);
  }
  return names;
}

// Tracks and the names between them: names[i] are the names of the line before tracks[i].
struct TrackRun {
  std::vector<GridTrackSize> tracks;
  // Starts with one empty set, for the line before the first track. From then on names.size() is
  // tracks.size() + 1, and names.back() is the line after the last track.
  std::vector<GridLineNames> names{GridLineNames{}};

  void add_names(const GridLineNames& more) {
    names.back().insert(names.back().end(), more.begin(), more.end());
  }
  // A [names] block; false when it holds anything but names.
  bool add_names(const ComponentValue& block) {
    auto more = read_line_names(block);
    if (more) add_names(*more);
    return more.has_value();
  }
  void add_track(GridTrackSize t) {
    tracks.push_back(std::move(t));
    names.emplace_back();
  }
  // Joins two runs at a shared line: the first names of the added run go onto the current last
  // line, and the rest follow their tracks. Appending "[a] 1fr [b]" twice to an empty run gives
  // the lines {a}, {b, a}, {b} around two tracks.
  void append(const TrackRun& run) {
    add_names(run.names.front());
    for (std::size_t i = 0; i < run.tracks.size(); ++i) {
      tracks.push_back(run.tracks[i]);
      names.push_back(run.names[i + 1]);
    }
  }
};

// A sequence of [names] and track sizes, without repeat().
std::optional<TrackRun> read_run(std::span<const ComponentValue> values) {
  TrackRun run;
  for (const ComponentValue* v : words(values)) {
    if (v->is_block(TokenType::open_square)) {
      if (!run.add_names(*v)) return std::nullopt;
      continue;
    }
    auto t = read_track_size(*v);
    if (!t) return std::nullopt;
    run.add_track(std::move(*t));
  }
  return run;
}

void absolutize(GridBreadth& b, const LengthContext& context) {
  if (b.is_length()) b.length = absolutize(b.length, context);
}

void absolutize(std::vector<GridTrackSize>& sizes, const LengthContext& context) {
  for (GridTrackSize& t : sizes) {
    absolutize(t.min, context);
    absolutize(t.max, context);
    if (t.fit_content_limit) absolutize(*t.fit_content_limit, context);
  }
}

}  // namespace

std::optional<GridTrackList> parse_grid_track_list(std::span<const ComponentValue> value) {
  GridTrackList list;
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  if (grid_is_only(w, "none")) return list;
  TrackRun all;
  for (const ComponentValue* v : w) {
    if (v->is_function("repeat")) {
      auto parts = comma_parts(v->children);
      // Only the commas directly inside repeat() split it; those of a nested minmax() belong to
      // that function's own children.
      if (parts.size() != 2) return std::nullopt;
      auto count = words(parts[0]);
      if (count.size() != 1) return std::nullopt;
      auto inner = read_run(parts[1]);
      if (!inner || inner->tracks.empty()) return std::nullopt;
      if (grid_is_ident(count[0], "auto-fill") || grid_is_ident(count[0], "auto-fit")) {
        // One auto-repeat per list, of <fixed-size>s only: a fixed breadth on at least one side.
        if (list.auto_repeat != GridTrackList::AutoRepeat::none) return std::nullopt;
        for (const auto& t : inner->tracks) {
          // minmax(100px, 1fr) and minmax(auto, 100px) pass, as each has one length; minmax(auto,
          // 1fr) has none and fails.
          if (!t.min.is_length() && !t.max.is_length()) return std::nullopt;
          if (t.fit_content_limit) return std::nullopt;
        }
        list.auto_repeat = grid_is_ident(count[0], "auto-fill") ? GridTrackList::AutoRepeat::fill
                                                                : GridTrackList::AutoRepeat::fit;
        // The place is an index into the other tracks: in "10px repeat(auto-fill, 5px) 20px" it is
        // 1, between 10px and 20px. The repeated tracks are stored separately, not expanded here.
        list.auto_repeat_at = all.tracks.size();
        list.repeat_tracks = std::move(inner->tracks);
        list.repeat_line_names = std::move(inner->names);
        continue;
      }
      auto n = parse_integer(*count[0]);
      if (!n || *n < 1) return std::nullopt;
      // Bounds the count while it is still a double, so a huge one can't overflow the cast. The
      // added 1 makes up for the fraction the cast drops: with a cap of 10 and a body of 3 tracks,
      // 10 / 3 + 1 is cut to 4 copies, enough to reach the cap.
      const auto times = static_cast<std::size_t>(
          std::min<double>(*n, static_cast<double>(kMaxGridTracks) / inner->tracks.size() + 1));
      // Copies are appended whole, which keeps each track paired with its names; the cap is tested
      // only between copies.
      for (std::size_t k = 0; k < times && all.tracks.size() < kMaxGridTracks; ++k) all.append(*inner);
      continue;
    }
    if (v->is_block(TokenType::open_square)) {
      if (!all.add_names(*v)) return std::nullopt;
      continue;
    }
    auto t = read_track_size(*v);
    if (!t) return std::nullopt;
    // A track beyond the cap is dropped only after it has been read, so an invalid one still fails
    // the list.
    if (all.tracks.size() < kMaxGridTracks) all.add_track(std::move(*t));
  }
  // A list needs one track or repeat() at least: names alone are no list.
  if (all.tracks.empty() && list.auto_repeat == GridTrackList::AutoRepeat::none) return std::nullopt;
  list.tracks = std::move(all.tracks);
  list.line_names = std::move(all.names);
  return list;
}

std::optional<GridAutoTracks> parse_grid_auto_tracks(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  GridAutoTracks out;
  // Clears whatever the type holds by default, so that only the sizes written are left.
  out.sizes.clear();
  for (const ComponentValue* v : w) {
    auto t = read_track_size(*v);
    if (!t) return std::nullopt;
    out.sizes.push_back(std::move(*t));
  }
  return out;
}

// Takes span, an integer and a name in any order, each at most once.
std::optional<GridLine> parse_grid_line(std::span<const ComponentValue> value) {
  auto w = words(value);
  GridLine line;
  if (w.empty()) return std::nullopt;
  if (grid_is_only(w, "auto")) return line;
  bool span = false;
  std::optional<int> integer;
  std::string name;
  for (const ComponentValue* v : w) {
    if (auto n = parse_integer(*v)) {
      // Zero is refused as input, which leaves it free to mean that no integer was written.
      if (integer || *n == 0) return std::nullopt;
      integer = static_cast<int>(std::clamp<double>(*n, -kMaxGridTracks, kMaxGridTracks));
      continue;
    }
    if (v->kind != ComponentValue::Kind::token) return std::nullopt;
    const Token& t = v->token;
    if (t.is_ident("span")) {
      if (span) return std::nullopt;
      span = true;
      continue;
    }
    if (t.type != TokenType::ident || t.is_ident("auto") || !name.empty()) return std::nullopt;
    name = t.value;
  }
  if (span && integer && *integer < 0) return std::nullopt;
  // A lone "span" ends up here and fails, as it needs an integer or a name beside it.
  if (!integer && name.empty()) return std::nullopt;
  line.kind = span ? GridLine::Kind::span : GridLine::Kind::line;
  // "span foo" keeps 0 with the name foo, while "span 2" keeps 2 and an empty name.
  line.integer = integer.value_or(span && name.empty() ? 1 : 0);
  line.name = name;
  return line;
}

std::optional<GridTemplateAreas> parse_grid_template_areas(std::span<const ComponentValue> value) {
  GridTemplateAreas out;
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  if (grid_is_only(w, "none")) return out;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  for (const ComponentValue* v : w) {
    if (!v->is_token(TokenType::string)) return std::nullopt;
    std::vector<std::string> row;
    // A run of dots is one empty cell; names and dots need no space between them.
    const std::string& s = v->token.value;
    // The index moves on inside each branch. "a..b" gives three cells: a, one empty cell for both
    // dots, and b.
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
    // The first row sets the column count and every later row must match it, since cells are found
    // by r * columns + c.
    if (out.rows > 0 && row.size() != out.columns) return std::nullopt;
    out.columns = row.size();
    ++out.rows;
    out.cells.insert(out.cells.end(), row.begin(), row.end());
  }
  // Each name must fill exactly its bounding rectangle.
  for (const auto& area : out.areas()) {
    // For the rows "a b" and "b a", the box of a covers all four cells; the cell at row 0, column
    // 1 holds b, so the value fails.
    for (std::size_t r = area.row_start; r < area.row_end; ++r) {
      for (std::size_t c = area.column_start; c < area.column_end; ++c) {
        if (out.cells[r * out.columns + c] != area.name) return std::nullopt;
      }
    }
  }
  return out;
}

// Finds the bounding box of each name in one pass, row by row, and returns the boxes in order of
// first appearance. Ends are exclusive: a name in both cells of row 0 gets rows 0 to 1 and columns
// 0 to 2. The box may also cover cells of other names, which the parser checks for afterwards.
std::vector<GridTemplateAreas::Area> GridTemplateAreas::areas() const {
  std::vector<Area> out;
  std::map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string& name = cells[r * columns + c];
      // Empty cells come from dots and belong to no area.
      if (name.empty()) continue;
      auto [it, added] = index.emplace(name, out.size());
      if (added) {
        out.push_back({name, r, r + 1, c, c + 1});
        continue;
      }
      auto& a = out[it->second];
      a.row_start = std::min(a.row_start, r);
      a.row_end = std::max(a.row_end, r + 1);
      // A later row can begin further left than the first one did, so the start has to be able to
      // move back.
      a.column_start = std::min(a.column_start, c);
      a.column_end = std::max(a.column_end, c + 1);
    }
  }
  return out;
}

std::optional<GridAutoFlow> parse_grid_auto_flow(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty() || w.size() > 2) return std::nullopt;
  bool column = false, dense = false, row = false;
  for (const ComponentValue* v : w) {
    // Testing both flags refuses "row column" as well as a repeated word, while dense may stand on
    // either side.
    if (grid_is_ident(v, "row") && !row && !column) {
      row = true;
    } else if (grid_is_ident(v, "column") && !row && !column) {
      column = true;
    } else if (grid_is_ident(v, "dense") && !dense) {
      dense = true;
    } else {
      return std::nullopt;
    }
  }
  if (column) return dense ? GridAutoFlow::column_dense : GridAutoFlow::column;
  // Row is the default axis, so "dense" alone means row_dense.
  return dense ? GridAutoFlow::row_dense : GridAutoFlow::row;
}

// The auto-repeat tracks are held in their own vector and need their own pass.
void absolutize(GridTrackList& list, const LengthContext& context) {
  absolutize(list.tracks, context);
  absolutize(list.repeat_tracks, context);
}

void absolutize(GridAutoTracks& tracks, const LengthContext& context) { absolutize(tracks.sizes, context); }

}  // namespace htmldraw::css
