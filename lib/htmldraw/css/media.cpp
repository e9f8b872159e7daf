// Media queries against a still viewport: a screen of the viewport's size, light, not interactive.
#include "htmldraw/css/media.h"

#include <cmath>

#include "htmldraw/css/values.h"

namespace htmldraw::css {

// A node of the parsed condition tree. The default kind is unknown, so the parsers below return a
// plain Cond{} for anything they can't read, and evaluate_condition takes that node as false.
struct MediaCondition {
  enum class Kind : std::uint8_t { feature, all_of, any_of, negation, unknown };
  Kind kind = Kind::unknown;
  // Two or more for all_of and any_of, exactly one for negation, none for a feature.
  std::vector<MediaCondition> children;
  // A feature: name without min-/max-, and up to two comparisons "value op feature op value".
  std::string name;
  bool boolean_context = false;  // "(color)"
  struct Comparison {
    // The default '=' is what "(name: value)" without min- or max- means.
    char op = '=';                     // '<', '>', '=', 'l' (<=), 'g' (>=): feature OP value
    // Holds one component, or nothing for a ratio, whose quotient is in number.
    std::vector<ComponentValue> held;  // owns the value
    double number = 0;
    std::string keyword;
  };
  std::vector<Comparison> comparisons;
};

namespace {

using Cond = MediaCondition;

// Reads a comparison operator starting at w[i]; returns its length in words.
int read_op(const std::vector<const ComponentValue*>& w, std::size_t i, char& op) {
  // The kind test comes first because only a token component has a meaningful delimiter to look
  // at.
  if (i >= w.size() || w[i]->kind != ComponentValue::Kind::token || w[i]->token.type != TokenType::delim)
    return 0;
  char c = w[i]->token.value[0];
  // "<=" arrives as two delimiter tokens, hence the look at the next word and the length of 2.
  bool eq = i + 1 < w.size() && w[i + 1]->token.is_delim('=');
  if (c == '<') {
    op = eq ? 'l' : '<';
    return eq ? 2 : 1;
  }
  if (c == '>') {
    op = eq ? 'g' : '>';
    return eq ? 2 : 1;
  }
  if (c == '=') {
    op = '=';
    return 1;
  }
  return 0;
}

// Mirrors an operator whose value stood on the left: "400px <= width" is stored as width 'g'
// 400px. '=' reads the same both ways.
char flip(char op) {
  switch (op) {
    case '<':
      return '>';
    case '>':
      return '<';
    case 'l':
      return 'g';
    case 'g':
      return 'l';
    default:
      return op;
  }
}

// The value part of a feature: one component, or a ratio "a / b" (kept as its quotient).
bool read_value(const std::vector<const ComponentValue*>& w, std::size_t& i, Cond::Comparison& c) {
  if (i >= w.size()) return false;
  // Has to be tried before the single component, or "16/9" would be read as 16 and leave "/ 9"
  // over.
  if (i + 2 < w.size() && w[i + 1]->token.is_delim('/') && w[i]->is_token(TokenType::number) &&
      w[i + 2]->is_token(TokenType::number)) {
    // A zero denominator gives 1e9 in place of a division by zero, so "1/0" acts as a very large
    // ratio.
    c.number = w[i + 2]->token.number == 0 ? 1e9 : w[i]->token.number / w[i + 2]->token.number;
    // Marks the comparison as a ratio; plain_number looks for this before it turns to held, which
    // stays empty here.
    c.keyword = "#ratio";
    i += 3;
    return true;
  }
  c.held.push_back(*w[i]);
  if (w[i]->is_token(TokenType::ident)) c.keyword = to_lower_ascii(w[i]->token.value);
  ++i;
  return true;
}

Cond parse_feature(const ComponentValue& block) {
  Cond f;
  f.kind = Cond::Kind::feature;
  auto w = words(block.children);
  if (w.empty()) return Cond{};
  // (name), (name: value), (name op value), (value op name), (value op name op value)
  if (w[0]->is_token(TokenType::ident)) {
    std::string name = to_lower_ascii(w[0]->token.value);
    if (w.size() == 1) {
      f.name = name;
      f.boolean_context = true;
      return f;
    }
    if (w[1]->is_token(TokenType::colon)) {
      std::size_t i = 2;
      Cond::Comparison c;
      // Words left over after the value make the whole feature unknown instead of being ignored.
      if (!read_value(w, i, c) || i != w.size()) return Cond{};
      // The prefixes count only in the colon form: "(min-width: 600px)" becomes width 'g' 600px.
      // In "(min-width > 600px)" the name stays as written, and evaluate_feature doesn't know it.
      if (name.starts_with("min-")) {
        c.op = 'g';
        name = name.substr(4);
      } else if (name.starts_with("max-")) {
        c.op = 'l';
        name = name.substr(4);
      }
      f.name = name;
      f.comparisons.push_back(std::move(c));
      return f;
    }
    char op;
    int n = read_op(w, 1, op);
    if (n == 0) return Cond{};
    std::size_t i = 1 + n;
    Cond::Comparison c;
    c.op = op;
    if (!read_value(w, i, c) || i != w.size()) return Cond{};
    f.name = name;
    f.comparisons.push_back(std::move(c));
    return f;
  }
  std::size_t i = 0;
  Cond::Comparison first;
  if (!read_value(w, i, first)) return Cond{};
  char op;
  int n = read_op(w, i, op);
  if (n == 0) return Cond{};
  i += n;
  if (i >= w.size() || !w[i]->is_token(TokenType::ident)) return Cond{};
  f.name = to_lower_ascii(w[i]->token.value);
  ++i;
  // This value came before the name, so its operator is turned round, while the second one below
  // is kept. "400px <= width <= 700px" gives width 'g' 400px and width 'l' 700px, and both must
  // hold.
  first.op = flip(op);
  f.comparisons.push_back(std::move(first));
  if (i < w.size()) {
    n = read_op(w, i, op);
    if (n == 0) return Cond{};
    i += n;
    Cond::Comparison second;
    second.op = op;
    if (!read_value(w, i, second) || i != w.size()) return Cond{};
    f.comparisons.push_back(std::move(second));
  }
  return f;
}

Cond parse_condition(std::span<const ComponentValue> values, int depth);

Cond parse_in_parens(const ComponentValue& c, int depth) {
  // The depth limit bounds the recursion through parse_condition, so deeply nested input can't
  // exhaust the stack.
  if (!c.is_block(TokenType::open_paren) || depth > 16) return Cond{};
  auto w = words(c.children);
  // A nested condition starts with "not" or another parenthesised block.
  if (!w.empty() && (w[0]->is_block(TokenType::open_paren) || w[0]->token.is_ident("not"))) {
    return parse_condition(c.children, depth + 1);
  }
  return parse_feature(c);
}

Cond parse_condition(std::span<const ComponentValue> values, int depth) {
  auto w = words(values);
  if (w.empty()) return Cond{};
  if (w[0]->token.is_ident("not") && w[0]->kind == ComponentValue::Kind::token) {
    // "not" takes a single parenthesised operand, so "not (a) and (b)" is unknown unless it is
    // grouped with more parentheses.
    if (w.size() != 2) return Cond{};
    Cond n;
    n.kind = Cond::Kind::negation;
    n.children.push_back(parse_in_parens(*w[1], depth));
    return n;
  }
  Cond group;
  std::string joiner;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i % 2 == 1) {
      std::string j = w[i]->is_token(TokenType::ident) ? to_lower_ascii(w[i]->token.value) : "";
      // Every second word must be a joiner, and the same one throughout: "(a) and (b) or (c)" is
      // unknown because no precedence is defined between the two.
      if ((j != "and" && j != "or") || (!joiner.empty() && j != joiner)) return Cond{};
      joiner = j;
      continue;
    }
    group.children.push_back(parse_in_parens(*w[i], depth));
  }
  // An even count means the last word is a joiner without an operand, as in "(a) and".
  if (w.size() % 2 == 0) return Cond{};
  if (group.children.size() == 1) return std::move(group.children[0]);
  group.kind = joiner == "or" ? Cond::Kind::any_of : Cond::Kind::all_of;
  return group;
}

bool compare(double feature, char op, double value) {
  // Absorbs rounding from unit conversions. Strict comparisons need a difference above 1e-6 and
  // inclusive ones allow that much, so a width of 600 fails '<' 600 and passes 'l' 600.
  constexpr double kEpsilon = 1e-6;
  switch (op) {
    case '<':
      return feature < value - kEpsilon;
    case '>':
      return feature > value + kEpsilon;
    case 'l':
      return feature <= value + kEpsilon;
    case 'g':
      return feature >= value - kEpsilon;
    default:
      return std::fabs(feature - value) <= kEpsilon;
  }
}

std::optional<double> length_px(const Cond::Comparison& c, const Viewport& v) {
  if (c.held.empty()) return std::nullopt;
  auto n = parse_numeric(c.held[0], Accept::length);
  if (!n) return std::nullopt;
  // A query has no element of its own, so the root font size is given for both font sizes: with a
  // 16px root, 40em is 640px.
  LengthContext context{v.root_font_size, v.root_font_size, v.width, v.height};
  ResolvedLength r = resolve_length(*n, context);
  return r.px;
}

std::optional<double> plain_number(const Cond::Comparison& c) {
  if (c.keyword == "#ratio") return c.number;
  if (c.held.empty()) return std::nullopt;
  auto n = parse_numeric(c.held[0], Accept::number);
  if (!n) return std::nullopt;
  return evaluate_number(*n);
}

bool evaluate_feature(const Cond& f, const Viewport& v) {
  const std::string& name = f.name;
  // Each known name sets either this number or keyword, never both, and the code after the chain
  // tells the two sorts apart by which one is set.
  std::optional<double> feature;
  bool is_length = false, is_ratio = false;
  std::string keyword;
  if (name == "width" || name == "device-width") {
    feature = v.width;
    is_length = true;
  } else if (name == "height" || name == "device-height") {
    feature = v.height;
    is_length = true;
  } else if (name == "aspect-ratio" || name == "device-aspect-ratio") {
    // A viewport without height gets ratio 0 and avoids the division.
    feature = v.height > 0 ? v.width / v.height : 0;
    is_ratio = true;
  } else if (name == "orientation") {
    keyword = v.height > v.width ? "portrait" : "landscape";
  } else if (name == "resolution") {
    feature = v.device_pixel_ratio;
  } else if (name == "color") {
    feature = 8;
  } else if (name == "monochrome" || name == "grid" || name == "color-index") {
    feature = 0;
  } else if (name == "prefers-color-scheme") {
    keyword = "light";
  } else if (name == "prefers-reduced-motion" || name == "prefers-reduced-transparency" ||
             name == "prefers-contrast" || name == "forced-colors" || name == "prefers-reduced-data") {
    keyword = name == "forced-colors" ? "none" : "no-preference";
  } else if (name == "hover" || name == "any-hover" || name == "pointer" || name == "any-pointer" ||
             name == "update") {
    keyword = "none";
  } else if (name == "scan") {
    keyword = "progressive";
  } else if (name == "display-mode") {
    keyword = "browser";
  } else if (name == "dynamic-range" || name == "video-dynamic-range") {
    keyword = "standard";
  } else {
    // An unrecognised name is false whatever it is compared with.
    return false;
  }
  if (f.boolean_context) {
    // Without a value a numeric feature is true when it isn't zero: "(color)" holds and
    // "(monochrome)" doesn't.
    if (feature) return *feature != 0;
    // "(hover)" is false because its keyword is none, while "(prefers-color-scheme)" is true
    // because light is a real choice.
    return keyword != "none" && keyword != "no-preference";
  }
  for (const Cond::Comparison& c : f.comparisons) {
    if (!keyword.empty()) {
      // Keyword features have no order, so a range or a min-/max- prefix on one fails.
      if (c.op != '=' || c.keyword != keyword) return false;
      continue;
    }
    std::optional<double> value;
    if (is_length) {
      value = length_px(c, v);
    } else if (is_ratio) {
      value = plain_number(c);
    } else if (name == "resolution") {
      if (!c.held.empty() && c.held[0].is_token(TokenType::dimension)) {
        std::string unit = to_lower_ascii(c.held[0].token.unit);
        double n = c.held[0].token.number;
        if (unit == "dppx" || unit == "x") value = n;
        // Everything is converted to dots per 96th of an inch, the CSS px: 192dpi is 2. For dpcm,
        // the 2.54 cm in an inch come in first.
        if (unit == "dpi") value = n / 96;
        if (unit == "dpcm") value = n * 2.54 / 96;
      }
    } else {
      value = plain_number(c);
    }
    // A value that can't be read, such as a unit not handled above, fails the feature.
    if (!value || !compare(*feature, c.op, *value)) return false;
  }
  return true;
}

bool evaluate_condition(const Cond& c, const Viewport& v) {
  switch (c.kind) {
    case Cond::Kind::feature:
      return evaluate_feature(c, v);
    case Cond::Kind::all_of:
      for (const Cond& child : c.children) {
        if (!evaluate_condition(child, v)) return false;
      }
      return true;
    case Cond::Kind::any_of:
      for (const Cond& child : c.children) {
        if (evaluate_condition(child, v)) return true;
      }
      return false;
    case Cond::Kind::negation:
      return !evaluate_condition(c.children[0], v);
    case Cond::Kind::unknown:
      return false;
  }
  return false;
}

MediaQuery parse_query(std::span<const ComponentValue> values) {
  MediaQuery q;
  auto w = words(values);
  if (w.empty()) {
    q.matches_nothing = true;
    return q;
  }
  std::size_t i = 0;
  if (w[0]->is_token(TokenType::ident)) {
    // [not | only]? <media-type> [and <condition>]?
    bool has_modifier = false;
    if (w[0]->token.is_ident("not") || w[0]->token.is_ident("only")) {
      // "not" is a modifier only before a media type. In "not (color)" it belongs to the
      // condition, so that query skips this branch and is parsed as a whole at the end.
      if (w.size() > 1 && w[1]->is_token(TokenType::ident)) {
        q.negated = w[0]->token.is_ident("not");
        has_modifier = true;
        i = 1;
      }
    }
    if (has_modifier || !w[0]->token.is_ident("not")) {
      std::string type = to_lower_ascii(w[i]->token.value);
      // These words can't be media types. evaluate tests matches_nothing before negated, so a
      // "not" in front doesn't turn such a query into a match.
      if (type == "and" || type == "or" || type == "only" || type == "not") {
        q.matches_nothing = true;
        return q;
      }
      bool type_matches = type == "all" || type == "screen";
      ++i;
      if (i < w.size()) {
        if (!w[i]->token.is_ident("and") || i + 1 >= w.size()) {
          q.matches_nothing = true;
          q.negated = false;
          return q;
        }
        // words gives pointers into values, so the difference is the component's index there, and
        // the condition is parsed from that component on.
        std::size_t start = static_cast<std::size_t>(w[i + 1] - values.data());
        auto cond = std::make_shared<Cond>(parse_condition(values.subspan(start), 0));
        q.condition = std::move(cond);
      }
      // Replaces any condition just parsed with an unknown one, so "print and (color)" fails
      // although color holds.
      if (!type_matches) {
        // "not print" matches; "print" doesn't.
        q.condition = std::make_shared<Cond>();
      }
      return q;
    }
  }
  q.condition = std::make_shared<Cond>(parse_condition(values, 0));
  return q;
}

}  // namespace

MediaQueryList parse_media_query_list(std::span<const ComponentValue> prelude) {
  MediaQueryList list;
  std::size_t start = 0;
  prelude = trim(prelude);
  // An empty prelude gives an empty list, which evaluate takes as matching.
  if (prelude.empty()) return list;
  // Runs one step past the end so that the last query is added as well. Commas within parentheses
  // sit inside a block and don't split; an empty stretch between commas becomes a query that
  // matches nothing.
  for (std::size_t i = 0; i <= prelude.size(); ++i) {
    if (i == prelude.size() || prelude[i].is_token(TokenType::comma)) {
      list.queries.push_back(parse_query(trim(prelude.subspan(start, i - start))));
      start = i + 1;
    }
  }
  return list;
}

bool evaluate(const MediaQueryList& list, const Viewport& viewport) {
  if (list.queries.empty()) return true;
  for (const MediaQuery& q : list.queries) {
    if (q.matches_nothing) continue;
    // No condition means a bare matching type such as "screen". Negation is applied afterwards, to
    // the query as a whole, and one matching query is enough for the list.
    bool result = q.condition ? evaluate_condition(*q.condition, viewport) : true;
    if (q.negated) result = !result;
    if (result) return true;
  }
  return false;
}

}  // namespace htmldraw::css
