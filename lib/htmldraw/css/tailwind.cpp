// The Tailwind parser's entry points: a class split into its parts, the rules of a class list put in the
// order Tailwind's sheet has them, and the custom-property defaults those rules read.
#include "htmldraw/css/tailwind.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <unordered_set>

#include "htmldraw/css/tailwind_internal.h"

namespace htmldraw::css {
namespace tailwind {
namespace {

// Turns a list of utility classes into CSS declarations to be applied in order, the later ones
// winning. parse_tailwind splits the list and hands each distinct name to parse_class, which tries
// the static utilities first and then a root with a value; a name neither takes is reported as
// unknown. The rules are then sorted, the custom-property defaults they ask for go in front, and
// rules for the children go to a list of their own. decode_arbitrary and negate rewrite the text
// of a single value.
struct ClassRule {
  std::string name;  // as written, "!" and "-" included: ties in sheet order go by it
  Rank rank = 0;
  // Stays 0 for a valued utility, so ties between those fall through to the name.
  std::size_t index = 0;  // a static utility's place in its plugin
  std::uint8_t defaults = defaults::none;
  bool for_children = false;
  Declarations declarations;
};

std::optional<ClassRule> parse_class(std::string_view name) {
  ClassRule rule{std::string(name), 0, 0, defaults::none, false, {}};
  bool important = name.starts_with('!');
  if (important) name.remove_prefix(1);
  bool negative = name.starts_with('-');
  if (negative) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  bool found = false;
  if (const StaticUtility* s = negative ? nullptr : find_static(name)) {
    rule.rank = s->rank;
    // Holds only while find_static returns a pointer into the array static_utilities() spans;
    // subtracting a pointer to a copy would be undefined.
    rule.index = static_cast<std::size_t>(s - static_utilities().data());
    rule.defaults = s->defaults;
    rule.for_children = s->for_children;
    rule.declarations = split_declarations(s->css);
    found = true;
  }
  if (!found) {
    // The root is the longest prefix ending before a "-" (and before any bracket) that a utility takes.
    std::string_view head = name.substr(0, name.find('['));
    std::optional<Made> made;
    // Roots are short, so a long class costs one pass, not one lookup per dash.
    constexpr std::size_t kLongestRoot = 24;
    if (head.size() == name.size() && name.size() <= kLongestRoot && is_valued_root(name)) {
      made = make_valued(name, {}, negative);
    }
    // Dashes are tried from the right, so the longest root that make_valued accepts wins. For
    // "w-[10px]" the head is "w-", i is 1, and root "w" gets the rest "[10px]". The "+ 1" lets a
    // root of exactly 24 characters through, as i is lowered before its first use.
    for (std::size_t i = std::min(head.size(), kLongestRoot + 1); !made && i-- > 0;) {
      if (head[i] != '-') continue;
      std::string_view root = name.substr(0, i);
      if (is_valued_root(root)) made = make_valued(root, name.substr(i + 1), negative);
    }
    if (!made) return std::nullopt;
    rule.rank = made->rank;
    rule.defaults = made->defaults;
    rule.for_children = made->for_children;
    rule.declarations = std::move(made->declarations);
  }
  if (important) {
    for (TailwindDeclaration& d : rule.declarations) d.important = true;
  }
  return rule;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Spaces around + and - between operands of calc(), min(), max() and clamp(), as Tailwind writes them.
std::string space_math(const std::string& text) {
  std::string out;
  // In "calc(100%-(1rem+2px))" the inner bracket is no math function, but math_depth is still 1
  // from calc, so both signs are spaced: "calc(100% - (1rem + 2px))". math_stack notes for each
  // open bracket whether it raised math_depth, so its ")" undoes just that.
  int math_depth = 0, depth = 0, var_depth = 0;
  std::vector<bool> math_stack;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      std::size_t start = i;
      while (start > 0 &&
             (std::isalpha(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '-'))
        --start;
      std::string_view fn(text.data() + start, i - start);
      bool math = fn == "calc" || fn == "min" || fn == "max" || fn == "clamp";
      bool var = fn == "var" || fn == "url";
      math_stack.push_back(math);
      math_depth += math;
      // Brackets nested inside var() or url() count too, or their ")" would end the protected
      // stretch early.
      if (var || var_depth > 0) ++var_depth;
      ++depth;
      out += c;
      continue;
    }
    // A ")" with nothing open is copied as it is; without the depth check, back() would run on an
    // empty vector.
    if (c == ')' && depth > 0) {
      --depth;
      math_depth -= math_stack.back();
      math_stack.pop_back();
      if (var_depth > 0) --var_depth;
      out += c;
      continue;
    }
    if ((c == '+' || c == '-') && math_depth > 0 && var_depth == 0 && i > 0 && i + 1 < text.size()) {
      char before = text[i - 1], after = text[i + 1];
      bool operand_before =
          std::isalnum(static_cast<unsigned char>(before)) || before == '%' || before == ')';
      bool operand_after = std::isdigit(static_cast<unsigned char>(after)) || after == '.' || after == '(';
      if (operand_before && operand_after) {
        out += ' ';
        out += c;
        out += ' ';
        continue;
      }
    }
    out += c;
  }
  return out;
}

constexpr std::string_view kTransformDefaults =
    "--tw-translate-x: 0; --tw-translate-y: 0; --tw-rotate: 0; --tw-skew-x: 0; --tw-skew-y: 0; --tw-scale-x: "
    "1; "
    "--tw-scale-y: 1";
constexpr std::string_view kShadowDefaults =
    "--tw-ring-inset: ; --tw-ring-offset-width: 0px; --tw-ring-offset-color: #fff; "
    "--tw-ring-color: rgb(59 130 246 / 0.5); --tw-ring-offset-shadow: 0 0 #0000; --tw-ring-shadow: 0 0 "
    "#0000; "
    "--tw-shadow: 0 0 #0000; --tw-shadow-colored: 0 0 #0000";

}  // namespace

// The groups are tested in the order their defaults must appear, not by bit value: border_spacing
// is 16 and comes first.
Declarations default_declarations(std::uint8_t groups) {
  Declarations out;
  auto append = [&](std::string_view css) {
    Declarations d = split_declarations(css);
    out.insert(out.end(), d.begin(), d.end());
  };
  if (groups & defaults::border_spacing) append("--tw-border-spacing-x: 0; --tw-border-spacing-y: 0");
  if (groups & defaults::transform) append(kTransformDefaults);
  if (groups & defaults::gradient) {
    for (std::string_view p :
         {"--tw-gradient-from-position", "--tw-gradient-via-position", "--tw-gradient-to-position"})
      out.push_back(TailwindDeclaration{std::string(p), ""});
  }
  if (groups & defaults::numeric) {
    for (std::string_view p : {"--tw-ordinal", "--tw-slashed-zero", "--tw-numeric-figure",
                               "--tw-numeric-spacing", "--tw-numeric-fraction"})
      out.push_back(TailwindDeclaration{std::string(p), ""});
  }
  if (groups & defaults::shadow) append(kShadowDefaults);
  return out;
}

// The separator is "; " with its space, so no value may hold one, and each piece needs a colon.
// From "a: b; c: d" the first pass takes "a: b" and drops 6 characters; the second finds no
// separator, takes "c: d" and stops.
Declarations split_declarations(std::string_view text) {
  Declarations out;
  while (!text.empty()) {
    auto end = text.find("; ");
    std::string_view one = text.substr(0, end);
    auto colon = one.find(':');
    std::string_view value = one.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    out.push_back(TailwindDeclaration{std::string(one.substr(0, colon)), std::string(value)});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return out;
}

std::string decode_arbitrary(std::string_view text) {
  std::string out;
  int url_depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // In "url(/a_b.png)_no-repeat" the first underscore belongs to the address and stays, while
    // the second becomes a space.
    if (c == '(' && std::string_view(out).ends_with("url")) ++url_depth;
    if (c == ')' && url_depth > 0) --url_depth;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '_') {
      out += '_';
      ++i;
    } else if (c == '_' && url_depth == 0) {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Runs after the underscores are decoded, so the "+" in "calc(1px_+_2px)" already has its spaces
  // and gets no second pair.
  return space_math(out);
}

// A number with an optional unit or "%": what Tailwind flips the sign of.
bool is_signed_dimension(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    std::size_t fraction = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++fraction;
    if (fraction == 0) return false;
  } else if (digits == 0) {
    return false;
  }
  // Only an exponent with a sign is read here; "1e3" passes further down with "e3" as its unit,
  // just as "1em" does with "em".
  if (i + 1 < v.size() && v[i] == 'e' && (v[i + 1] == '+' || v[i + 1] == '-')) {
    i += 2;
    if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
  }
  std::string_view unit = v.substr(i);
  if (unit == "%") return true;
  for (char c : unit) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::optional<std::string> negate(std::string_view value) {
  if (value == "0") return std::string(value);
  std::string v(value);
  if (is_signed_dimension(value)) {
    // An accepted dimension has at least one digit, so front() has something to read. "-2px"
    // becomes "2px", and "+2px" becomes "-2px".
    if (v.front() == '-') return v.substr(1);
    if (v.front() == '+') v.erase(0, 1);
    return "-" + v;
  }
  for (std::string_view fn : {"var(", "calc(", "min(", "max(", "clamp("}) {
    if (value.find(fn) != std::string_view::npos) return "calc(" + v + " * -1)";
  }
  return std::nullopt;
}

}  // namespace tailwind

std::vector<TailwindDeclaration> tailwind_class_declarations(std::string_view name) {
  auto rule = tailwind::parse_class(name);
  if (!rule) return {};
  return std::move(rule->declarations);
}

TailwindStyle parse_tailwind(std::string_view classes) {
  TailwindStyle out;
  std::vector<tailwind::ClassRule> rules;
  std::unordered_set<std::string_view> seen;  // a class written twice counts once
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && tailwind::is_space(classes[i])) ++i;
    std::size_t start = i;
    while (i < classes.size() && !tailwind::is_space(classes[i])) ++i;
    if (start == i) break;
    std::string_view name = classes.substr(start, i - start);
    // Unknown names go into the set as well, so each is reported once. "p-4" and "!p-4" are
    // different texts and both count.
    if (!seen.insert(name).second) continue;
    if (auto rule = tailwind::parse_class(name)) {
      rules.push_back(std::move(*rule));
    } else {
      out.unknown.emplace_back(name);
    }
  }
  // Names are distinct by now, so no two rules compare equal and the order the classes were
  // written in can't change the result, though std::sort isn't stable. Names compare as text: at
  // equal rank and index "p-10" sorts before "p-2", so "p-2" wins.
  std::sort(rules.begin(), rules.end(), [](const tailwind::ClassRule& a, const tailwind::ClassRule& b) {
    return std::tie(a.rank, a.index, a.name) < std::tie(b.rank, b.index, b.name);
  });
  std::uint8_t groups = 0;
  for (const auto& r : rules) groups |= r.defaults;
  // Must come before the rules are appended, since a rule that sets one of these properties wins
  // by being later. A group is included even when only a rule for the children asks for it.
  out.declarations = tailwind::default_declarations(groups);
  for (auto& r : rules) {
    auto& to = r.for_children ? out.between_children : out.declarations;
    to.insert(to.end(), std::make_move_iterator(r.declarations.begin()),
              std::make_move_iterator(r.declarations.end()));
  }
  return out;
}

std::string declaration_text(std::span<const TailwindDeclaration> declarations) {
  std::string out;
  for (const TailwindDeclaration& d : declarations) {
    if (!out.empty()) out += "; ";
    out += d.property;
    out += ": ";
    out += d.value;
    // The flag is kept apart from the value, so it has to be written out here; split_declarations
    // would leave it in the value text.
    if (d.important) out += " !important";
  }
  return out;
}

}  // namespace htmldraw::css
