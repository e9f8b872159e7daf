// Reading clip-path: one basic shape function, each argument a length-percentage or its keywords, or an
// SVG path.
#include "htmldraw/css/clip_path.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace htmldraw::css {
namespace {

using Words = std::vector<const ComponentValue*>;

// The kind is tested first because a function or block carries a token as well; just a plain token
// can match a keyword here.
bool is_ident(const ComponentValue* v, std::string_view name) {
  return v->kind == ComponentValue::Kind::token && v->token.is_ident(name);
}

// Appends to out as it goes, so on failure the values before the bad word are already in it.
// Callers return false in turn and the half-filled ClipPath is dropped.
bool add_lengths(std::vector<Numeric>& out, std::span<const ComponentValue* const> words, bool non_negative) {
  for (const ComponentValue* w : words) {
    auto n = parse_numeric(*w, Accept::length_percent, non_negative);
    if (!n) return false;
    out.push_back(std::move(*n));
  }
  return true;
}

// 1 to 4 values, as margin's are given: top, right, bottom, left.
bool add_box(std::vector<Numeric>& out, std::span<const ComponentValue* const> words, bool non_negative) {
  // An empty list is refused here, which makes inset() with no offsets invalid, and likewise a
  // "round" with nothing after it.
  if (words.empty() || words.size() > 4) return false;
  // The values go to a local list first, since out may already hold the four offsets when the
  // corner radii are read.
  std::vector<Numeric> v;
  if (!add_lengths(v, words, non_negative)) return false;
  const std::size_t n = v.size();
  out.push_back(v[0]);
  out.push_back(n > 1 ? v[1] : v[0]);
  out.push_back(n > 2 ? v[2] : v[0]);
  // By now three values have been pushed, so size() - 2 is the second of them, the right side.
  // With "1px 2px 3px" the left side becomes 2px; with a single value it is v[0] again.
  out.push_back(n > 3 ? v[3] : out[out.size() - 2]);
  return true;
}

// The keywords are tried before the number and leave the length empty. A negative radius makes
// parse_numeric fail, and with it the whole shape.
std::optional<ShapeRadius> radius(const ComponentValue* v) {
  if (is_ident(v, "closest-side")) return ShapeRadius{ShapeRadius::Kind::closest_side, {}};
  if (is_ident(v, "farthest-side")) return ShapeRadius{ShapeRadius::Kind::farthest_side, {}};
  auto n = parse_numeric(*v, Accept::length_percent, true);
  if (!n) return std::nullopt;
  return ShapeRadius{ShapeRadius::Kind::length, std::move(*n)};
}

// Splits the words at "round": offsets before it may be negative, radii after it may not. On
// success lengths holds 4 entries without "round" and 8 with it, which is how the two forms can be
// told apart.
bool inset(ClipPath& out, const Words& args) {
  std::size_t round = 0;
  while (round < args.size() && !is_ident(args[round], "round")) ++round;
  if (!add_box(out.lengths, std::span(args).first(round), false)) return false;
  if (round == args.size()) return true;
  // The same 1 to 4 expansion serves the corners, going round from the top left: "round 4px 8px"
  // gives 4px, 8px, 4px, 8px.
  return add_box(out.lengths, std::span(args).subspan(round + 1), true);
}

// [radius{count}]? [at <position>]?
bool round_shape(ClipPath& out, const Words& args, std::size_t count) {
  std::size_t at = 0;
  while (at < args.size() && !is_ident(args[at], "at")) ++at;
  // The words before "at" are all of the radii or none: circle() and circle(at left) keep the
  // default radius, while ellipse(10px) stops at index 1 with count 2 and is invalid.
  if (at != 0 && at != count) return false;
  if (at == count) {
    auto x = radius(args[0]);
    // A circle copies its one radius into both axes.
    auto y = count == 2 ? radius(args[1]) : x;
    if (!x || !y) return false;
    out.radius_x = *x, out.radius_y = *y;
  }
  // Without "at" the centre stays at the 50% 50% that ClipPath starts with.
  if (at == args.size()) return true;
  auto position = parse_position(std::span(args).subspan(at + 1));
  if (!position) return false;
  out.at = *position;
  return true;
}

// Takes the raw children rather than the words the other shapes get, because the commas between
// points matter.
bool polygon(ClipPath& out, std::span<const ComponentValue> children) {
  auto parts = comma_parts(children);
  std::size_t first = 0;
  if (!parts.empty()) {
    Words rule = words(parts[0]);
    // A fill rule counts only when it is alone in the first comma part. Otherwise that part is
    // read as a point and has to hold two lengths.
    if (rule.size() == 1 && (is_ident(rule[0], "evenodd") || is_ident(rule[0], "nonzero"))) {
      out.even_odd = is_ident(rule[0], "evenodd");
      first = 1;
    }
  }
  // A fill rule with no points after it is invalid. There is no lower limit beyond that: one or
  // two points are accepted.
  if (first >= parts.size()) return false;
  for (std::size_t i = first; i < parts.size(); ++i) {
    Words point = words(parts[i]);
    if (point.size() != 2 || !add_lengths(out.lengths, point, false)) return false;
  }
  return true;
}

// An SVG path's commands (SVG 2 §9.3) made lines: each curve in 16 pieces, an arc from its end points
// to its centre (SVG 2 Appendix B.2.4) in pieces of at most 1/64 turn. False on a syntax error.
constexpr int kPieces = 16;
// Compared after each whole command, so the stored count can pass it by the points of one curve or
// arc.
constexpr std::size_t kMostPoints = 1 << 16;  // a longer path is cut off there

// Walks the path text once, keeping the current point, the start of the subpath and the last
// control point between commands. It holds a view of the text and a reference to the result, so
// both must outlive it; path() uses it within one expression.
class PathReader {
 public:
  PathReader(std::string_view text, ClipPath& out) : text_(text), out_(out) {}

  // Each turn of the loop reads one command with one set of arguments. A number where a letter
  // could stand repeats the previous command, so "L1 1 2 2" runs step('L') twice.
  bool read() {
    char command = 0;
    while (skip(), at_ < text_.size()) {
      if (std::isalpha(static_cast<unsigned char>(text_[at_]))) {
        command = text_[at_++];
        if (last_ == 0 && command != 'M' && command != 'm') return false;  // a path starts with a move
      } else if (command == 0 || command == 'Z' || command == 'z') {
        return false;
      } else if (command == 'M') {
        command = 'L';  // more pairs after a move are lines
      } else if (command == 'm') {
        command = 'l';
      }
      if (!step(command)) return false;
      // points holds two floats per point, hence the factor 2. Stopping here still counts as
      // success, and the path keeps what it has so far.
      if (out_.points.size() > 2 * kMostPoints) break;
    }
    // Empty or blank text gives no points and so makes path() invalid.
    return !out_.points.empty();
  }

 private:
  // Commas are skipped just like white space, however many there are.
  void skip() {
    while (at_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == ','))
      ++at_;
  }
  // strtod stops at the first character that cannot continue the number, so "10-5" reads as 10 and
  // then -5, and "1.5.5" as 1.5 and then .5.
  bool number(double& v) {
    skip();
    // strtod needs a terminated string, which a string_view does not promise. The copy is capped
    // at 64 characters so that a long path is not copied whole for each number.
    const std::string rest(text_.substr(at_, std::min<std::size_t>(64, text_.size() - at_)));
    char* end = nullptr;
    v = std::strtod(rest.c_str(), &end);
    // The isfinite test turns away "inf" and "nan", which strtod accepts, and overflowing values.
    if (end == rest.c_str() || !std::isfinite(v)) return false;
    at_ += static_cast<std::size_t>(end - rest.c_str());
    return true;
  }
  // Takes exactly one character, since arc flags may be written without separators: in "a5 5 0
  // 0110 10" the flags are 0 and 1 and the end point is 10 10. number() would swallow "0110" as
  // one value.
  bool flag(bool& f) {
    skip();
    if (at_ >= text_.size() || (text_[at_] != '0' && text_[at_] != '1')) return false;
    f = text_[at_++] == '1';
    return true;
  }
  // Every stored point goes through here, which keeps the current point in step with the output.
  // The current point stays in double so relative commands don't add up float rounding.
  void line_to(double x, double y) {
    out_.points.push_back(static_cast<float>(x));
    out_.points.push_back(static_cast<float>(y));
    x_ = x, y_ = y;
  }
  void move_to(double x, double y) {
    // The index is taken before the point is added, so it names the new subpath's first point: in
    // "M0 0 L10 0 M5 5" starts receives 2. The first subpath's start is implied and not stored.
    if (!out_.points.empty()) out_.starts.push_back(static_cast<std::uint32_t>(out_.points.size() / 2));
    line_to(x, y);
    start_x_ = x, start_y_ = y;
  }
  void cubic(double x1, double y1, double x2, double y2, double x, double y) {
    // line_to() moves x_ and y_ at every piece, so the curve's own start has to be copied first.
    const double x0 = x_, y0 = y_;
    for (int i = 1; i <= kPieces; ++i) {
      double t = double(i) / kPieces, u = 1 - t;
      line_to(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x,
              u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y);
    }
    // The second control point is kept for a following S, which mirrors it.
    ctrl_x_ = x2, ctrl_y_ = y2;
  }
  void quadratic(double x1, double y1, double x, double y) {
    const double x0 = x_, y0 = y_;
    for (int i = 1; i <= kPieces; ++i) {
      double t = double(i) / kPieces, u = 1 - t;
      line_to(u * u * x0 + 2 * u * t * x1 + t * t * x, u * u * y0 + 2 * u * t * y1 + t * t * y);
    }
    // Here the single control point is kept, for a following T.
    ctrl_x_ = x1, ctrl_y_ = y1;
  }
  void arc(double rx, double ry, double degrees, bool large, bool sweep, double x, double y) {
    const double x0 = x_, y0 = y_;
    rx = std::abs(rx), ry = std::abs(ry);
    // Zero radii would divide by zero below, and equal end points leave the centre undefined, so
    // both cases become a straight line.
    if (rx == 0 || ry == 0 || (x0 == x && y0 == y)) return line_to(x, y);
    const double phi = degrees * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned back by the ellipse's rotation into px, py, so that the ellipse's
    // axes lie along x and y for the steps that follow.
    const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    const double px = c * dx + s * dy, py = -s * dx + c * dy;
    const double scale = px * px / (rx * rx) + py * py / (ry * ry);
    // Radii too small to span the end points grow until they just do. From (0,0) to (20,0) with
    // radii 5, px is -10 and scale is 100 / 25 = 4, so both radii double to 10.
    if (scale > 1) rx *= std::sqrt(scale), ry *= std::sqrt(scale);
    double k =
        (rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px) / (rx * rx * py * py + ry * ry * px * px);
    // Two ellipses fit the end points; the sign picks the centre that suits the two flags.
    // Rounding can bring k just below zero after the scaling above, hence the max before the root.
    k = std::sqrt(std::max(0.0, k)) * (large == sweep ? -1 : 1);
    const double cpx = k * rx * py / ry, cpy = -k * ry * px / rx;
    const double cx = c * cpx - s * cpy + (x0 + x) / 2, cy = s * cpx + c * cpy + (y0 + y) / 2;
    // The signed angle from u to v, between -pi and pi.
    auto angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double from = angle(1, 0, (px - cpx) / rx, (py - cpy) / ry);
    double turn = angle((px - cpx) / rx, (py - cpy) / ry, (-px - cpx) / rx, (-py - cpy) / ry);
    // atan2 gives the shorter way round; a full turn is added or taken off when the sweep flag
    // asks for the other direction.
    if (!sweep && turn > 0) turn -= 2 * M_PI;
    if (sweep && turn < 0) turn += 2 * M_PI;
    // pi / 32 is 1/64 of a turn, so a half turn needs about 32 pieces.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(turn) / (M_PI / 32))));
    // The loop stops one short and the end point is added as written, so rounding in the angles
    // does not shift where the next command begins.
    for (int i = 1; i < pieces; ++i) {
      const double a = from + turn * i / pieces;
      line_to(cx + rx * std::cos(a) * c - ry * std::sin(a) * s,
              cy + rx * std::cos(a) * s + ry * std::sin(a) * c);
    }
    line_to(x, y);
  }

  // Reads the arguments of one command and draws it. Lower case means relative: ox and oy are then
  // the current point and otherwise zero, so the same additions serve both forms.
  bool step(char command) {
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const double ox = relative ? x_ : 0, oy = relative ? y_ : 0;
    double v[7];
    auto read = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!number(v[i])) return false;
      return true;
    };
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    const char last = last_;
    // Recorded before the arguments are read; last keeps the previous command for S and T. A
    // non-zero last_ also tells read() that the path has had its first move.
    last_ = upper;
    switch (upper) {
      case 'M':
        if (!read(2)) return false;
        move_to(ox + v[0], oy + v[1]);
        return true;
      case 'L':
        if (!read(2)) return false;
        line_to(ox + v[0], oy + v[1]);
        return true;
      case 'H':
        if (!read(1)) return false;
        line_to(ox + v[0], y_);
        return true;
      case 'V':
        if (!read(1)) return false;
        // oy would give the same value, as it was taken from y_ before anything moved.
        line_to(x_, (relative ? y_ : 0) + v[0]);
        return true;
      case 'C':
        if (!read(6)) return false;
        cubic(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        return true;
      case 'S': {
        if (!read(4)) return false;
        // The mirrored control point is valid only right after another cubic; after anything else
        // the current point stands in. With x_ at 10 and the old control at 8, the new one is at
        // 12.
        bool smooth = last == 'C' || last == 'S';
        cubic(smooth ? 2 * x_ - ctrl_x_ : x_, smooth ? 2 * y_ - ctrl_y_ : y_, ox + v[0], oy + v[1], ox + v[2],
              oy + v[3]);
        return true;
      }
      case 'Q':
        if (!read(4)) return false;
        quadratic(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        return true;
      case 'T': {
        if (!read(2)) return false;
        // As for S, but only a quadratic before it counts. Since quadratic() stores the mirrored
        // point, a run of T commands keeps mirroring the one before.
        bool smooth = last == 'Q' || last == 'T';
        quadratic(smooth ? 2 * x_ - ctrl_x_ : x_, smooth ? 2 * y_ - ctrl_y_ : y_, ox + v[0], oy + v[1]);
        return true;
      }
      case 'A': {
        bool large = false, sweep = false;
        // The flags sit in the middle of the numbers, so this cannot be one read(7). Only the end
        // point is offset for the relative form, not the radii or the angle.
        if (!read(3) || !flag(large) || !flag(sweep) || !number(v[3]) || !number(v[4])) return false;
        arc(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
        return true;
      }
      case 'Z':
        // Closing adds no point; it only moves the current point back, so a relative command after
        // it counts from the subpath's start.
        x_ = start_x_, y_ = start_y_;
        return true;
      default:
        return false;
    }
  }

  std::string_view text_;
  ClipPath& out_;
  std::size_t at_ = 0;
  double x_ = 0, y_ = 0, start_x_ = 0, start_y_ = 0, ctrl_x_ = 0, ctrl_y_ = 0;
  char last_ = 0;
};

// The path text is one string token, so commas inside it do not split it; a second comma part can
// only come from a fill rule in front.
bool path(ClipPath& out, std::span<const ComponentValue> children) {
  auto parts = comma_parts(children);
  if (parts.empty() || parts.size() > 2) return false;
  if (parts.size() == 2) {
    Words rule = words(parts[0]);
    if (rule.size() != 1 || !(is_ident(rule[0], "evenodd") || is_ident(rule[0], "nonzero"))) return false;
    out.even_odd = is_ident(rule[0], "evenodd");
  }
  Words text = words(parts.back());
  if (text.size() != 1 || !text[0]->is_token(TokenType::string)) return false;
  return PathReader(text[0]->token.value, out).read();
}

}  // namespace

// On "auto" the result has kind none, the same value parse_clip_path() gives for "none".
std::optional<ClipPath> parse_clip_rect(std::span<const ComponentValue> value) {
  Words w = words(value);
  if (w.size() == 1 && is_ident(w[0], "auto")) return ClipPath{};
  if (w.size() != 1 || !w[0]->is_function("rect")) return std::nullopt;
  Words args;
  for (const auto& part : comma_parts(w[0]->children)) {
    Words each = words(part);
    args.insert(args.end(), each.begin(), each.end());
  }
  // One part means spaces only, four means commas throughout; a mixture such as rect(1px 2px, 3px
  // 4px) has two parts and is invalid.
  const auto commas = comma_parts(w[0]->children).size();
  if (args.size() != 4 || (commas != 1 && commas != 4)) return std::nullopt;
  ClipPath out;
  out.kind = ClipPath::Kind::rect;
  for (std::size_t i = 0; i < 4; ++i) {
    if (is_ident(args[i], "auto")) {
      out.autos |= static_cast<std::uint8_t>(1u << i);
      // The empty entry keeps lengths at four, so index i is always the same side as bit i of
      // autos. For rect(auto, 10px, auto, 0px) autos is 1 + 4 = 5.
      out.lengths.push_back(Numeric{});
      continue;
    }
    auto n = parse_numeric(*args[i], Accept::length, false);
    if (!n) return std::nullopt;
    out.lengths.push_back(std::move(*n));
  }
  return out;
}

// Takes the reference box off first, then hands the one function left to its reader. Each reader
// fills out in place, and a failure discards it all.
std::optional<ClipPath> parse_clip_path(std::span<const ComponentValue> value) {
  Words w = words(value);
  if (w.size() == 1 && is_ident(w[0], "none")) return ClipPath{};
  auto geometry_box = [](const ComponentValue* v) -> std::optional<ClipPath::Box> {
    using B = ClipPath::Box;
    if (v->kind != ComponentValue::Kind::token) return std::nullopt;
    for (auto [name, box] : {std::pair{"border-box", B::border},
                             {"padding-box", B::padding},
                             {"content-box", B::content},
                             {"margin-box", B::margin},
                             {"fill-box", B::content},
                             {"stroke-box", B::border},
                             {"view-box", B::border}})
      if (v->token.is_ident(name)) return box;
    return std::nullopt;
  };
  ClipPath out;
  if (w.size() == 2) {
    // The last word is tried as the box first. With two box names the first is left over, is not a
    // function, and fails below.
    const bool box_last = geometry_box(w[1]).has_value();
    auto box = geometry_box(box_last ? w[1] : w[0]);
    if (!box) return std::nullopt;
    out.box = *box;
    w.erase(box_last ? w.begin() + 1 : w.begin());
  } else if (w.size() == 1) {
    if (auto box = geometry_box(w[0])) {
      out.kind = ClipPath::Kind::box;
      out.box = *box;
      return out;
    }
  }
  if (w.size() != 1 || w[0]->kind != ComponentValue::Kind::function) return std::nullopt;
  const ComponentValue& f = *w[0];
  // Words drop white space but keep commas, so a comma inside inset() or circle() ends up as an
  // argument that is not a length.
  Words args = words(f.children);
  bool ok = false;
  if (f.is_function("inset")) {
    out.kind = ClipPath::Kind::inset;
    ok = inset(out, args);
  } else if (f.is_function("circle")) {
    out.kind = ClipPath::Kind::circle;
    ok = round_shape(out, args, 1);
  } else if (f.is_function("ellipse")) {
    out.kind = ClipPath::Kind::ellipse;
    ok = round_shape(out, args, 2);
  } else if (f.is_function("polygon")) {
    out.kind = ClipPath::Kind::polygon;
    ok = polygon(out, f.children);
  } else if (f.is_function("path")) {
    out.kind = ClipPath::Kind::path;
    ok = path(out, f.children);
  }
  // A function with none of the names above also arrives here with ok still false.
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace htmldraw::css
