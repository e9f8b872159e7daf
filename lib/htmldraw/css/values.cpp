// Numeric values: tokens and math functions (calc, min, max, clamp) to typed trees, and their
// resolution to px and percent.
#include "htmldraw/css/values.h"

#include "htmldraw/css/drawn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace htmldraw::css {
namespace {

struct UnitName {
  std::string_view name;
  Unit unit;
};
// The array size is written by hand, so a new unit needs both an entry and a larger count. Plain
// numbers and percentages have no entry because the parsers take them from their token types.
constexpr std::array<UnitName, 23> kUnits = {{
    {"px", Unit::px},     {"em", Unit::em}, {"rem", Unit::rem}, {"ex", Unit::ex},   {"ch", Unit::ch},
    {"cap", Unit::cap},   {"ic", Unit::ic}, {"vw", Unit::vw},   {"vh", Unit::vh},   {"vmin", Unit::vmin},
    {"vmax", Unit::vmax}, {"cm", Unit::cm}, {"mm", Unit::mm},   {"q", Unit::q},     {"in", Unit::in},
    {"pt", Unit::pt},     {"pc", Unit::pc}, {"deg", Unit::deg}, {"rad", Unit::rad}, {"grad", Unit::grad},
    {"turn", Unit::turn}, {"s", Unit::s},   {"ms", Unit::ms},
}};

// Angle is the fallback, so a unit added to the enum outside the length range and not tested here
// would be treated as an angle.
Category category_of(Unit u) {
  if (u == Unit::number) return Category::number;
  if (u == Unit::percent) return Category::percent;
  if (is_length_unit(u)) return Category::length;
  if (u == Unit::s || u == Unit::ms) return Category::time;
  return Category::angle;
}

// The category of a sum of two terms.
Category add_categories(Category a, Category b) {
  // Invalid is sticky: once two terms clash, further terms can't repair the sum, so callers may
  // fold a whole list and test the category once at the end.
  if (a == Category::invalid || b == Category::invalid) return Category::invalid;
  if (a == b) return a;
  auto lengthish = [](Category c) {
    return c == Category::length || c == Category::percent || c == Category::length_percent;
  };
  // 10px + 5% becomes length_percent, while 1 + 2px falls through to invalid because a number
  // never mixes with a length.
  if (lengthish(a) && lengthish(b)) return Category::length_percent;
  return Category::invalid;
}

// Sets unit and category together; the category checks further up a tree rely on the two agreeing.
Numeric leaf(double value, Unit unit) {
  Numeric n;
  n.value = value;
  n.unit = unit;
  n.category = category_of(unit);
  return n;
}

// Recursive descent over component values: sum() splits into terms, product() folds factors, and
// value() reads one operand or descends into a nested group with a new parser one level deeper.
// Failure at any level returns nullopt and abandons the whole expression.
class CalcParser {
 public:
  explicit CalcParser(int depth) : depth_(depth) {}

  std::optional<Numeric> function(const ComponentValue& f) {
    if (depth_ > 32) return std::nullopt;
    std::string name = to_lower_ascii(f.token.value);
    // calc() leaves no node of its own, so calc(10px) gives the same leaf as 10px.
    if (name == "calc") return sum(trim(f.children));
    if (name != "min" && name != "max" && name != "clamp") return std::nullopt;
    std::vector<Numeric> args;
    std::span<const ComponentValue> rest = f.children;
    // Splits the arguments at commas among the direct children; commas of a nested function sit in
    // that function's own children. An empty argument, as in min() or min(1px,), fails in
    // product(), so args holds at least one entry after the loop.
    while (true) {
      std::size_t comma = 0;
      while (comma < rest.size() && !rest[comma].is_token(TokenType::comma)) ++comma;
      auto arg = sum(trim(rest.first(comma)));
      if (!arg) return std::nullopt;
      args.push_back(std::move(*arg));
      if (comma == rest.size()) break;
      rest = rest.subspan(comma + 1);
    }
    // min() and max() take one or more arguments, but clamp() needs exactly three because
    // evaluate() indexes all of them.
    if (name == "clamp" && args.size() != 3) return std::nullopt;
    Numeric n;
    n.op = name == "min" ? Numeric::Op::min : name == "max" ? Numeric::Op::max : Numeric::Op::clamp;
    n.category = args[0].category;
    for (std::size_t i = 1; i < args.size(); ++i) n.category = add_categories(n.category, args[i].category);
    if (n.category == Category::invalid) return std::nullopt;
    n.args = std::move(args);
    return n;
  }

 private:
  // <calc-sum> = <calc-product> [ [ '+' | '-' ] <calc-product> ]*
  std::optional<Numeric> sum(std::span<const ComponentValue> values) {
    std::vector<std::span<const ComponentValue>> terms;
    // Starts with an entry for the first term, which has no operator before it, so negative[i]
    // always belongs to terms[i].
    std::vector<bool> negative{false};
    std::size_t start = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const ComponentValue& v = values[i];
      // Only free-standing signs arrive as delims. In "1px +2px" the sign is part of the second
      // dimension, so no split happens here and product() rejects two operands with no operator
      // between them.
      if (v.kind == ComponentValue::Kind::token && (v.token.is_delim('+') || v.token.is_delim('-'))) {
        // The operator must have white space on both sides.
        if (i == 0 || i + 1 >= values.size() || !values[i - 1].is_whitespace() ||
            !values[i + 1].is_whitespace()) {
          return std::nullopt;
        }
        // May be empty, as between the signs of "1px + + 2px"; product() then returns nothing and
        // the sum fails.
        terms.push_back(trim(values.subspan(start, i - start)));
        negative.push_back(v.token.is_delim('-'));
        start = i + 1;
      }
    }
    terms.push_back(trim(values.subspan(start)));
    // A single term gets no sum node, which keeps trees small and lets a parenthesised value stay
    // a leaf.
    if (terms.size() == 1) return product(terms[0]);
    Numeric n;
    n.op = Numeric::Op::sum;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      auto term = product(terms[i]);
      if (!term) return std::nullopt;
      // Subtraction is stored as a product with -1, so the evaluators need no separate operation:
      // 10px - 5% becomes 10px + (5% * -1).
      if (negative[i]) term = scaled(std::move(*term), -1);
      // The first term seeds the category. Folding it into the default, number, would make every
      // sum of lengths invalid.
      n.category = i == 0 ? term->category : add_categories(n.category, term->category);
      n.args.push_back(std::move(*term));
    }
    if (n.category == Category::invalid) return std::nullopt;
    return n;
  }

  static Numeric scaled(Numeric n, double factor) {
    Numeric p;
    p.op = Numeric::Op::product;
    p.category = n.category;
    p.args.push_back(std::move(n));
    p.args.push_back(leaf(factor, Unit::number));
    return p;
  }

  // <calc-product> = <calc-value> [ [ '*' | '/' ] <calc-value> ]*
  std::optional<Numeric> product(std::span<const ComponentValue> values) {
    // Folds from left to right, so 12px / 2 * 3 is (12px / 2) * 3 = 18px. An empty result means no
    // operand has been read yet, and pending holds an operator still waiting for its right side.
    std::optional<Numeric> result;
    char pending = 0;
    for (const ComponentValue& v : values) {
      if (v.is_whitespace()) continue;
      if (v.kind == ComponentValue::Kind::token && (v.token.is_delim('*') || v.token.is_delim('/'))) {
        // Rejects an operator with nothing before it and two operators in a row.
        if (!result || pending != 0) return std::nullopt;
        pending = v.token.value[0];
        continue;
      }
      auto operand = value(v);
      if (!operand) return std::nullopt;
      if (!result) {
        if (pending != 0) return std::nullopt;
        result = std::move(operand);
        continue;
      }
      // Two operands side by side, such as "2px 3px", have no meaning.
      if (pending == 0) return std::nullopt;
      Numeric n;
      if (pending == '*') {
        // At least one factor must be a plain number, since 2px * 3px would be an area. The
        // product then takes the other factor's category, and linear() relies on this to find its
        // factor.
        if (result->category != Category::number && operand->category != Category::number)
          return std::nullopt;
        n.op = Numeric::Op::product;
        n.category = result->category == Category::number ? operand->category : result->category;
      } else {
        // The divisor must be a plain number, so 10px / 2px fails even though the units would
        // cancel.
        if (operand->category != Category::number) return std::nullopt;
        n.op = Numeric::Op::quotient;
        n.category = result->category;
      }
      n.args.push_back(std::move(*result));
      n.args.push_back(std::move(*operand));
      result = std::move(n);
      pending = 0;
    }
    // Catches a trailing operator. With no operands at all, the empty result returned below is
    // what makes calc() and empty arguments fail.
    if (pending != 0) return std::nullopt;
    return result;
  }

  std::optional<Numeric> value(const ComponentValue& v) {
    if (v.kind == ComponentValue::Kind::block) {
      if (!v.is_block(TokenType::open_paren)) return std::nullopt;
      return CalcParser(depth_ + 1).sum(trim(v.children));
    }
    if (v.kind == ComponentValue::Kind::function) return CalcParser(depth_ + 1).function(v);
    const Token& t = v.token;
    switch (t.type) {
      case TokenType::number:
        // Zero stays a number inside math functions, so calc(0 + 1px) is invalid; the bare 0 that
        // counts as a length is handled in parse_numeric() for a lone token.
        return leaf(t.number, Unit::number);
      case TokenType::percentage:
        return leaf(t.number, Unit::percent);
      case TokenType::dimension: {
        auto unit = unit_from_name(t.unit);
        if (!unit) return std::nullopt;
        return leaf(t.number, *unit);
      }
      case TokenType::ident:
        if (t.is_ident("pi")) return leaf(3.14159265358979323846, Unit::number);
        if (t.is_ident("e")) return leaf(2.71828182845904523536, Unit::number);
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  // Nesting level, raised by parentheses as well as functions; function() gives up once it exceeds
  // 32.
  int depth_;
};

// A mixed length_percent passes only where Accept::length_percent is asked for; a pure length or
// percentage passes there too.
bool accepts(Accept accept, Category c) {
  switch (accept) {
    case Accept::number:
    case Accept::integer:
      return c == Category::number;
    case Accept::length:
      return c == Category::length;
    case Accept::length_percent:
      return c == Category::length || c == Category::percent || c == Category::length_percent;
    case Accept::number_or_percent:
      return c == Category::number || c == Category::percent;
    case Accept::angle:
      return c == Category::angle;
    case Accept::time:
      return c == Category::time;
  }
  return false;
}

double length_to_px(double v, Unit u, const LengthContext& c) {
  switch (u) {
    case Unit::px:
      return v;
    case Unit::em:
      return v * c.font_size;
    case Unit::rem:
      return v * c.root_font_size;
    case Unit::ex:
      // The callback is called for each such unit met, with no caching here. Without one the
      // default ratio applies, so 1ex at a 16px font is 8px.
      return v * c.font_size * (c.font_units ? c.font_units().ex : FontUnitRatios{}.ex);
    case Unit::ch:
      return v * c.font_size * (c.font_units ? c.font_units().ch : FontUnitRatios{}.ch);
    case Unit::cap:
      return v * c.font_size * (c.font_units ? c.font_units().cap : FontUnitRatios{}.cap);
    case Unit::ic:
      return v * c.font_size * (c.font_units ? c.font_units().ic : FontUnitRatios{}.ic);
    case Unit::vw:
      return v * c.viewport_width / 100;
    case Unit::vh:
      return v * c.viewport_height / 100;
    case Unit::vmin:
      return v * std::min(c.viewport_width, c.viewport_height) / 100;
    case Unit::vmax:
      return v * std::max(c.viewport_width, c.viewport_height) / 100;
    case Unit::cm:
      // Absolute units go through 96px to the inch: 2.54cm, 25.4mm, 101.6q, 72pt or 6pc, so 12pt
      // is 16px.
      return v * 96 / 2.54;
    case Unit::mm:
      return v * 96 / 25.4;
    case Unit::q:
      return v * 96 / 101.6;
    case Unit::in:
      return v * 96;
    case Unit::pt:
      return v * 96 / 72;
    case Unit::pc:
      return v * 16;
    default:
      return v;
  }
}

// Brings angles to degrees and times to seconds: 100grad is 90 and 500ms is 0.5. Other units pass
// unchanged, including em, so lengths must go through absolutize() first.
double angle_or_time(double v, Unit u) {
  switch (u) {
    case Unit::rad:
      return v * 180 / 3.14159265358979323846;
    case Unit::grad:
      return v * 0.9;
    case Unit::turn:
      return v * 360;
    case Unit::ms:
      return v / 1000;
    default:
      return v;
  }
}

bool has_percent(const Numeric& n) {
  if (n.is_leaf()) return n.unit == Unit::percent;
  return std::any_of(n.args.begin(), n.args.end(), has_percent);
}

// Linear evaluation: (px, percent) of an expression; nullopt when min/max/clamp meet percentages.
std::optional<std::pair<double, double>> linear(const Numeric& n) {
  switch (n.op) {
    case Numeric::Op::leaf:
      if (n.unit == Unit::percent) return std::pair{0.0, n.value};
      // The value is taken as px or a plain number without looking at the unit, which holds only
      // after absolutize().
      return std::pair{n.value, 0.0};
    case Numeric::Op::sum: {
      std::pair<double, double> total{0, 0};
      for (const Numeric& a : n.args) {
        auto v = linear(a);
        if (!v) return std::nullopt;
        total.first += v->first;
        total.second += v->second;
      }
      return total;
    }
    case Numeric::Op::product: {
      auto a = linear(n.args[0]);
      auto b = linear(n.args[1]);
      if (!a || !b) return std::nullopt;
      // Picks the plain number as the factor and scales both parts of the other side: 2 * (10px +
      // 5%) gives (20, 10). If both are numbers, either choice gives the same result.
      bool a_number = n.args[0].category == Category::number;
      double factor = a_number ? a->first : b->first;
      auto& other = a_number ? *b : *a;
      return std::pair{other.first * factor, other.second * factor};
    }
    case Numeric::Op::quotient: {
      auto a = linear(n.args[0]);
      auto b = linear(n.args[1]);
      if (!a || !b) return std::nullopt;
      double d = b->first;
      // Division by zero yields zero, matching evaluate(), so both routes agree.
      if (d == 0) return std::pair{0.0, 0.0};
      return std::pair{a->first / d, a->second / d};
    }
    default: {
      // Which argument of min(), max() or clamp() wins can depend on the percentage basis, unknown
      // here. Without percentages the basis has no effect and 0 will do: min(10px, 2px * 3) gives
      // (6, 0).
      if (has_percent(n)) return std::nullopt;
      return std::pair{evaluate(n, 0), 0.0};
    }
  }
}

double finite(double v) {
  // NaN is tested first because its comparisons are all false and the clamp would let it through.
  // Infinities become the limit, 1e9 or -1e9.
  if (std::isnan(v)) return 0;
  return std::clamp(v, -1e9, 1e9);
}

}  // namespace

// Depends on the enum order: length units must stay together from px to pc, with nothing else
// between them.
bool is_length_unit(Unit u) { return u >= Unit::px && u <= Unit::pc; }

std::span<const std::string_view> unit_names() {
  // Built once on the first call and kept for the life of the program, so the returned span stays
  // valid.
  static const std::array<std::string_view, kUnits.size()> kNames = [] {
    std::array<std::string_view, kUnits.size()> names{};
    for (std::size_t i = 0; i < kUnits.size(); ++i) names[i] = kUnits[i].name;
    return names;
  }();
  return kNames;
}

std::optional<Unit> unit_from_name(std::string_view name) {
  for (const UnitName& u : kUnits) {
    if (equals_ignoring_case(u.name, name)) return u.unit;
  }
  return std::nullopt;
}

std::optional<Numeric> parse_numeric(const ComponentValue& value, Accept accept, bool non_negative) {
  std::optional<Numeric> n;
  if (value.kind == ComponentValue::Kind::function) {
    n = CalcParser(0).function(value);
    if (!n) return std::nullopt;
    // Math functions clamp to the allowed range at computed time instead of failing.
    if (accept == Accept::integer && n->category == Category::number) return n;
  } else if (value.kind == ComponentValue::Kind::token) {
    const Token& t = value.token;
    if (t.type == TokenType::number) {
      // Becomes 0px so that it passes the category check below; any other bare number fails where
      // a length is wanted.
      if (t.number == 0 && (accept == Accept::length || accept == Accept::length_percent)) {
        n = leaf(0, Unit::px);
      } else {
        // Goes by how the number was written, not its value: 2.0 is not an integer in CSS Syntax.
        if (accept == Accept::integer && !t.is_integer) return std::nullopt;
        n = leaf(t.number, Unit::number);
      }
    } else if (t.type == TokenType::percentage) {
      n = leaf(t.number, Unit::percent);
    } else if (t.type == TokenType::dimension) {
      auto unit = unit_from_name(t.unit);
      if (!unit) return std::nullopt;
      n = leaf(t.number, *unit);
    } else {
      return std::nullopt;
    }
    // Applies to tokens alone: -5px is refused, but calc(-5px) is returned with its negative value
    // even when non_negative is set.
    if (non_negative && n->value < 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!accepts(accept, n->category)) return std::nullopt;
  return n;
}

Numeric absolutize(const Numeric& n, const LengthContext& c) {
  if (n.is_leaf()) {
    if (is_length_unit(n.unit)) return leaf(length_to_px(n.value, n.unit, c), Unit::px);
    return n;
  }
  // The copy keeps each node's operation and category, which remain right because a length in px
  // is still a length.
  Numeric out = n;
  for (Numeric& a : out.args) a = absolutize(a, c);
  return out;
}

std::optional<double> parse_integer(const ComponentValue& value) {
  auto n = parse_numeric(value, Accept::integer);
  if (!n) return std::nullopt;
  double v = evaluate_number(*n);
  if (!std::isfinite(v)) return std::nullopt;
  // Halves go up for negatives too: calc(2.5) gives 3 and calc(-2.5) gives -2. evaluate() has
  // already limited the value to within 1e9 of zero.
  return std::floor(v + 0.5);
}

std::optional<float> parse_angle_degrees(const ComponentValue& value) {
  // parse_numeric() reads a bare 0 as a number, which Accept::angle refuses, so it is let through
  // here.
  if (value.is_token(TokenType::number) && value.token.number == 0) return 0.0f;
  auto n = parse_numeric(value, Accept::angle);
  if (!n) return std::nullopt;
  double deg = evaluate_number(*n);
  if (!std::isfinite(deg)) return std::nullopt;
  return static_cast<float>(deg);
}

ResolvedLength resolve_length(const Numeric& value, const LengthContext& context) {
  ResolvedLength r;
  // Must come before linear(), which reads leaves as px. With a 16px font, calc(2em + 10%)
  // resolves to px 32 and percent 10.
  Numeric abs = absolutize(value, context);
  if (auto l = linear(abs)) {
    r.px = finite(l->first);
    r.percent = finite(l->second);
    return r;
  }
  // px and percent stay 0 in this case and say nothing about the value; the tree has to go through
  // evaluate() once the basis is known, as for min(50%, 100px).
  r.linear = false;
  r.tree = std::move(abs);
  return r;
}

// Every node returns a finite value within 1e9 of zero, so min, max and clamp can compare their
// arguments without meeting NaN.
double evaluate(const Numeric& n, double basis) {
  switch (n.op) {
    case Numeric::Op::leaf:
      // The basis is the length that 100% stands for: 50% of 200 is 100.
      if (n.unit == Unit::percent) return finite(n.value * basis / 100);
      return finite(angle_or_time(n.value, n.unit));
    case Numeric::Op::sum: {
      double total = 0;
      for (const Numeric& a : n.args) total += evaluate(a, basis);
      return finite(total);
    }
    case Numeric::Op::product:
      return finite(evaluate(n.args[0], basis) * evaluate(n.args[1], basis));
    case Numeric::Op::quotient: {
      double d = evaluate(n.args[1], basis);
      return d == 0 ? 0 : finite(evaluate(n.args[0], basis) / d);
    }
    case Numeric::Op::min: {
      double m = evaluate(n.args[0], basis);
      for (std::size_t i = 1; i < n.args.size(); ++i) m = std::min(m, evaluate(n.args[i], basis));
      return m;
    }
    case Numeric::Op::max: {
      double m = evaluate(n.args[0], basis);
      for (std::size_t i = 1; i < n.args.size(); ++i) m = std::max(m, evaluate(n.args[i], basis));
      return m;
    }
    case Numeric::Op::clamp: {
      double lo = evaluate(n.args[0], basis), v = evaluate(n.args[1], basis), hi = evaluate(n.args[2], basis);
      // The lower bound wins when the bounds cross: clamp(10px, 5px, 8px) gives 10px. std::clamp
      // would be undefined with such bounds.
      return std::max(lo, std::min(v, hi));
    }
  }
  return 0;
}

// With a basis of 0 any percentage counts as 0, so callers check the category first, as
// parse_integer() and parse_angle_degrees() do through parse_numeric().
double evaluate_number(const Numeric& value) { return evaluate(value, 0); }

}  // namespace htmldraw::css
