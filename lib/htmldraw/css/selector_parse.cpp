// Selector parsing (Selectors Level 4 grammar, the subset a still picture uses) and specificity.
#include <algorithm>
#include <cctype>

#include "htmldraw/css/selector.h"

namespace htmldraw::css {
namespace {

// Pseudo-classes for states a still picture is never in.
constexpr std::string_view kNeverPseudo[] = {"hover",
                                             "focus",
                                             "active",
                                             "visited",
                                             "link",
                                             "any-link",
                                             "focus-within",
                                             "focus-visible",
                                             "target",
                                             "checked",
                                             "disabled",
                                             "enabled",
                                             "indeterminate",
                                             "default",
                                             "valid",
                                             "invalid",
                                             "required",
                                             "optional",
                                             "read-only",
                                             "read-write",
                                             "placeholder-shown",
                                             "autofill",
                                             "-webkit-autofill",
                                             "in-range",
                                             "out-of-range",
                                             "playing",
                                             "paused",
                                             "fullscreen",
                                             "modal",
                                             "picture-in-picture",
                                             "target-within",
                                             "user-invalid",
                                             "user-valid",
                                             "local-link",
                                             "defined",
                                             "popover-open",
                                             "open",
                                             "closed",
                                             "blank",
                                             "scope",
                                             "host",
                                             "-moz-focusring"};

// Matching recurses once per compound, so a selector's length is bounded.
constexpr std::size_t kMaxCompounds = 256;

// Legacy pseudo-elements that may be written with one colon.
constexpr std::string_view kLegacyPseudoElements[] = {"before", "after", "first-line", "first-letter"};

// Reads the An+B argument of :nth-child() and its kin. Whitespace is dropped and the tokens are
// joined into one lower-case string, which is then cut at its first "n". "2n + 1" and "2n+1" both
// become "2n+1" and give a=2, b=1; "-n+3" gives a=-1, b=3; a plain "5" gives a=0, b=5. On false, a
// may already have been overwritten, so the caller must drop both numbers.
bool parse_an_plus_b(std::span<const ComponentValue> values, int& a, int& b) {
  std::string s;
  for (const ComponentValue& v : values) {
    // A function or block, such as var() or a parenthesis, can't be part of An+B.
    if (v.kind != ComponentValue::Kind::token) return false;
    if (v.is_whitespace()) continue;
    // "2n+1" tokenizes as "2n" and "+1"; serializing the number would lose its sign.
    bool signed_number = v.token.type == TokenType::number && v.token.number >= 0 && !s.empty() &&
                         s.back() != '+' && s.back() != '-';
    // The sign goes back in just where the text has none yet. For "2n + 1" the "+" came as its own
    // delimiter, so s already ends in "+" and a second one would break read_int. A negative number
    // brings its own "-".
    if (signed_number) s += '+';
    s += serialize(v.token);
  }
  s = to_lower_ascii(s);
  // The keywords go first: "even" contains an "n" and would otherwise be cut there.
  if (s == "odd") {
    a = 2, b = 1;
    return true;
  }
  if (s == "even") {
    a = 2, b = 0;
    return true;
  }
  // Reads an optional sign and then digits up to the end of t. Empty text, a lone sign or any
  // other character fails, which is also how an empty argument list is refused.
  auto read_int = [](std::string_view t, int& out) -> bool {
    if (t.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
      negative = t[0] == '-';
      i = 1;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      // Clamping at every digit keeps v * 10 far from overflowing, and the result fits an int with
      // either sign. A long run of nines ends as 1073741824.
      v = std::min<long long>(v * 10 + (t[i] - '0'), 1 << 30);
    }
    out = static_cast<int>(negative ? -v : v);
    return true;
  };
  std::size_t n = s.find('n');
  // Without an "n" there is no step, so the whole text is the one position b.
  if (n == std::string::npos) {
    a = 0;
    return read_int(s, b);
  }
  std::string_view head = std::string_view(s).substr(0, n);
  // A bare or merely signed "n" has an implied factor of 1: "n", "+n" and "-n+3" have no digits
  // for read_int to find.
  if (head.empty() || head == "+") {
    a = 1;
  } else if (head == "-") {
    a = -1;
  } else if (!read_int(head, a)) {
    return false;
  }
  std::string_view tail = std::string_view(s).substr(n + 1);
  if (tail.empty()) {
    b = 0;
    return true;
  }
  // The offset needs a sign: "n-1" is fine, while "n1" is refused here, before read_int could take
  // the 1.
  if (tail[0] != '+' && tail[0] != '-') return false;
  return read_int(tail, b);
}

// Recursive-descent parser over component values that are already split. list() cuts at commas and
// gives each part to a fresh parser's complex(), which calls compound_selector() for each run
// without combinators. pseudo() starts a nested parser for the arguments of :not(), :is() and "of
// S". A failure is passed up by return value, while its reason goes into the shared error string.
class SelectorParser {
 public:
  SelectorParser(std::span<const ComponentValue> values, std::string* error, int depth)
      : v_(values), error_(error), depth_(depth) {}

  // One bad selector makes the whole list fail, inside :is() and :not() too. Commas within
  // parentheses or brackets are children of another value, so this loop doesn't see them.
  std::optional<SelectorList> list() {
    SelectorList out;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last part is handled like the ones before a
    // comma. An empty part, as in "a,,b" or after a trailing comma, reaches complex() as an empty
    // span and fails there.
    for (std::size_t i = 0; i <= v_.size(); ++i) {
      if (i == v_.size() || v_[i].is_token(TokenType::comma)) {
        auto s = SelectorParser(trim(v_.subspan(start, i - start)), error_, depth_).complex();
        if (!s) return std::nullopt;
        out.selectors.push_back(std::move(*s));
        start = i + 1;
      }
    }
    return out;
  }

 private:
  // Keeps the first reason and ignores later ones, so the innermost and most exact message
  // survives as the callers fail in turn. Returns false so that callers can write "return
  // fail(...)".
  bool fail(std::string message) {
    if (error_ != nullptr && error_->empty()) *error_ = std::move(message);
    return false;
  }

  // Null at the end of input. Whitespace isn't skipped, since it may be a descendant combinator.
  // The pointer leads into the caller's values and stays usable after pos_ moves on.
  const ComponentValue* peek() const { return pos_ < v_.size() ? &v_[pos_] : nullptr; }

  // Reads one comma-free selector into compounds in source order, the subject last. Each compound
  // stores the combinator that joins it to the one on its left. For "a > b c" the list is a
  // (none), b (child), c (descendant).
  std::optional<Selector> complex() {
    Selector sel;
    if (v_.empty()) {
      fail("an empty selector");
      return std::nullopt;
    }
    // The combinator read but not yet attached to a compound; none means that nothing is waiting.
    Combinator pending = Combinator::none;
    for (;;) {
      bool space = false;
      while (peek() && peek()->is_whitespace()) {
        ++pos_;
        space = true;
      }
      const ComponentValue* c = peek();
      // The end is tested before a space is turned into a combinator, so trailing whitespace
      // doesn't leave a descendant combinator pending.
      if (c == nullptr) break;
      Combinator explicit_combinator = Combinator::none;
      if (c->kind == ComponentValue::Kind::token) {
        if (c->token.is_delim('>')) explicit_combinator = Combinator::child;
        if (c->token.is_delim('+')) explicit_combinator = Combinator::next_sibling;
        if (c->token.is_delim('~')) explicit_combinator = Combinator::subsequent_sibling;
      }
      if (explicit_combinator != Combinator::none) {
        // Refuses a leading combinator as in "> a" and two in a row as in "a > + b".
        if (sel.compounds.empty() || pending != Combinator::none) {
          fail("a combinator with nothing before it");
          return std::nullopt;
        }
        pending = explicit_combinator;
        ++pos_;
        continue;
      }
      // A space counts as a combinator only if no explicit one was seen. In "a > b" the space
      // before b finds child pending and leaves it alone.
      if (space && !sel.compounds.empty() && pending == Combinator::none) pending = Combinator::descendant;
      // The flag was set by an earlier compound, so "a::before b" stops here.
      if (sel.has_pseudo_element) {
        fail("a pseudo-element must come last");
        return std::nullopt;
      }
      if (sel.compounds.size() >= kMaxCompounds) {
        fail("a selector with too many parts");
        return std::nullopt;
      }
      CompoundSelector compound;
      // On success this has moved pos_ past at least one value, so the outer loop always gets
      // closer to the end.
      if (!compound_selector(compound, sel)) return std::nullopt;
      compound.combinator = sel.compounds.empty() ? Combinator::none : pending;
      pending = Combinator::none;
      sel.compounds.push_back(std::move(compound));
    }
    if (pending != Combinator::none) {
      fail("a combinator with nothing after it");
      return std::nullopt;
    }
    if (sel.compounds.empty()) {
      fail("an empty selector");
      return std::nullopt;
    }
    // Specificity and hashes are worked out once, when all compounds are in place. Parsers further
    // out read the specificity of this selector when it is an argument.
    finish(sel);
    return sel;
  }

  // Adds one simple selector to the total. An id counts in ids; a class, an attribute or a plain
  // pseudo-class in classes; a type name in types; "*" adds nothing.
  static void add_specificity(Specificity& total, const SimpleSelector& s) {
    switch (s.kind) {
      case SimpleSelector::Kind::id:
        ++total.ids;
        break;
      case SimpleSelector::Kind::class_:
      case SimpleSelector::Kind::attribute:
        ++total.classes;
        break;
      case SimpleSelector::Kind::type:
        ++total.types;
        break;
      case SimpleSelector::Kind::universal:
        break;
      case SimpleSelector::Kind::pseudo_class:
        // These pseudo-classes take their weight from their argument list. :nth-child() without
        // "of" has no argument and falls to the plain case, one class.
        if (s.pseudo == PseudoClass::not_ || s.pseudo == PseudoClass::is ||
            ((s.pseudo == PseudoClass::nth_child || s.pseudo == PseudoClass::nth_last_child) && s.argument)) {
          // With "of S" the pseudo-class itself still counts, on top of its argument:
          // ":nth-child(2n of .a)" adds two classes.
          if (s.pseudo == PseudoClass::nth_child || s.pseudo == PseudoClass::nth_last_child) ++total.classes;
          // :where() ends here and adds nothing, whatever it contains.
          if (s.zero_specificity || !s.argument) break;
          Specificity most;
          // Just the most specific alternative counts, not the sum: ":not(.a, .b)" adds one class.
          // The inner values were filled in by finish() when the nested parser ran.
          for (const Selector& inner : s.argument->selectors) most = std::max(most, inner.specificity);
          total.ids += most.ids;
          total.classes += most.classes;
          total.types += most.types;
        } else {
          ++total.classes;
        }
        break;
    }
  }

  // Fills in what is derived from the complete compounds: the specificity and the ancestor hashes.
  // It adds to both, so it must run once per selector.
  static void finish(Selector& sel) {
    for (const CompoundSelector& c : sel.compounds) {
      for (const SimpleSelector& s : c.simple) add_specificity(sel.specificity, s);
    }
    // A pseudo-element weighs as much as a type name: "p.a::before" has one class and two types.
    if (sel.has_pseudo_element) ++sel.specificity.types;
    // Ancestors the subject must have: compounds reached from the right through child and
    // descendant combinators only.
    for (std::size_t i = sel.compounds.size(); i-- > 1;) {
      // The combinator stored at i links compound i to the one before it. The walk stops at the
      // first sibling combinator: "a + b c" records b but not a, which needn't be an ancestor of
      // c. Stopping early only leaves a hash out; it never adds one that a match doesn't need.
      Combinator c = sel.compounds[i].combinator;
      if (c != Combinator::child && c != Combinator::descendant) break;
      for (const SimpleSelector& s : sel.compounds[i - 1].simple) {
        // The leading character keeps "#a", ".a" and the type a apart, so hashes compared with
        // these must be built with the same characters. Names within :is() or :not() aren't
        // recorded, as an ancestor needn't have them.
        if (s.kind == SimpleSelector::Kind::id) sel.ancestor_hashes.push_back(selector_hash('#', s.name));
        if (s.kind == SimpleSelector::Kind::class_) sel.ancestor_hashes.push_back(selector_hash('.', s.name));
        if (s.kind == SimpleSelector::Kind::type) sel.ancestor_hashes.push_back(selector_hash('t', s.name));
      }
    }
  }

  // Reads simple selectors until whitespace, a combinator or the end, and leaves that value for
  // complex() to handle. A pseudo-element goes into sel rather than into the compound.
  bool compound_selector(CompoundSelector& compound, Selector& sel) {
    // True until something has been read. A type name or "*" may stand only at the start, so
    // "[x]a" is an error.
    bool first = true;
    while (const ComponentValue* c = peek()) {
      if (c->is_whitespace()) break;
      if (c->kind == ComponentValue::Kind::token) {
        const Token& t = c->token;
        if (t.is_delim('>') || t.is_delim('+') || t.is_delim('~')) break;
        if (first && t.type == TokenType::ident) {
          // Type names are lower-cased here, while ids and classes below keep the case they were
          // written in.
          compound.simple.push_back(
              SimpleSelector{.kind = SimpleSelector::Kind::type, .name = to_lower_ascii(t.value)});
          ++pos_;
          first = false;
          continue;
        }
        if (first && t.is_delim('*')) {
          compound.simple.push_back(SimpleSelector{.kind = SimpleSelector::Kind::universal});
          ++pos_;
          first = false;
          continue;
        }
        if (t.type == TokenType::hash) {
          // The tokenizer also makes hash tokens of text that can't be an identifier, such as
          // "#1a"; those are no id selectors.
          if (!t.hash_is_id) return fail("\"#" + t.value + "\" isn't a valid id selector");
          compound.simple.push_back(SimpleSelector{.kind = SimpleSelector::Kind::id, .name = t.value});
          ++pos_;
          first = false;
          continue;
        }
        if (t.is_delim('.')) {
          ++pos_;
          const ComponentValue* n = peek();
          // peek() doesn't skip whitespace, so ". a" is an error too.
          if (!n || !n->is_token(TokenType::ident)) return fail("\".\" must be followed by a class name");
          compound.simple.push_back(
              SimpleSelector{.kind = SimpleSelector::Kind::class_, .name = n->token.value});
          ++pos_;
          first = false;
          continue;
        }
        if (t.type == TokenType::colon) {
          // One colon is consumed here; pseudo() looks for the second one and reads the name.
          ++pos_;
          if (!pseudo(compound, sel)) return false;
          first = false;
          continue;
        }
        return fail("unexpected \"" + serialize(t) + "\" in a selector");
      }
      if (c->is_block(TokenType::open_square)) {
        if (!attribute(*c, compound)) return false;
        ++pos_;
        first = false;
        continue;
      }
      return fail("unexpected \"" + serialize(std::span(c, 1)) + "\" in a selector");
    }
    // "::before" alone is "*::before".
    if (compound.simple.empty() && sel.has_pseudo_element)
      compound.simple.push_back(SimpleSelector{.kind = SimpleSelector::Kind::universal});
    // A successful compound holds at least one simple selector.
    if (compound.simple.empty()) return fail("an empty compound selector");
    return true;
  }

  // Reads the inside of [...] after dropping its whitespace. For [lang|="en" i] w holds lang, "|",
  // "=", "en" and i: the operator takes two places, the value is at index 3 and the flag at index
  // 4. The caller moves pos_ past the block.
  bool attribute(const ComponentValue& block, CompoundSelector& compound) {
    std::vector<const ComponentValue*> w;
    for (const ComponentValue& c : block.children) {
      if (!c.is_whitespace()) w.push_back(&c);
    }
    if (w.empty() || !w[0]->is_token(TokenType::ident)) return fail("an attribute selector needs a name");
    SimpleSelector s{.kind = SimpleSelector::Kind::attribute, .name = to_lower_ascii(w[0]->token.value)};
    // A name alone, as in [href], leaves s.op at its default.
    if (w.size() == 1) {
      compound.simple.push_back(std::move(s));
      return true;
    }
    std::size_t i = 1;
    const Token& op = w[i]->token;
    if (w[i]->kind != ComponentValue::Kind::token || op.type != TokenType::delim) {
      return fail("a bad attribute selector operator");
    }
    char o = op.value[0];
    if (o == '=') {
      s.op = AttributeOperator::equals;
      ++i;
    } else {
      // An operator such as "~=" arrives as two delimiters, so the "=" has to be checked
      // separately. This also refuses a namespace form such as [a|b].
      if (i + 1 >= w.size() || !w[i + 1]->token.is_delim('='))
        return fail("a bad attribute selector operator");
      switch (o) {
        case '~':
          s.op = AttributeOperator::includes;
          break;
        case '|':
          s.op = AttributeOperator::dash;
          break;
        case '^':
          s.op = AttributeOperator::prefix;
          break;
        case '$':
          s.op = AttributeOperator::suffix;
          break;
        case '*':
          s.op = AttributeOperator::substring;
          break;
        default:
          return fail("a bad attribute selector operator");
      }
      i += 2;
    }
    // The value must be an identifier or a string; an unquoted number as in [a=1] is refused.
    if (i >= w.size() || (!w[i]->is_token(TokenType::ident) && !w[i]->is_token(TokenType::string))) {
      return fail("an attribute selector needs a value");
    }
    s.value = w[i]->token.value;
    ++i;
    if (i < w.size()) {
      if (w[i]->token.is_ident("i")) {
        // The flag is recorded and the value itself stays as written. An explicit "s" is accepted
        // and changes nothing.
        s.case_insensitive = true;
      } else if (!w[i]->token.is_ident("s")) {
        return fail("unexpected text after an attribute value");
      }
      ++i;
    }
    if (i != w.size()) return fail("unexpected text after an attribute value");
    compound.simple.push_back(std::move(s));
    return true;
  }

  // A pseudo-element after another makes the selector invalid, but for a ::marker of ::before or ::after.
  bool second_pseudo_element(const Selector& sel, std::string_view written) {
    // True means that the error is already recorded and the caller must give up, the reverse of
    // the other helpers here.
    if (!sel.has_pseudo_element) return false;
    const bool generated =
        sel.pseudo_element == PseudoElement::before || sel.pseudo_element == PseudoElement::after;
    // Allowed once: after "::before::marker" the current pseudo-element is marker, so a third one
    // is refused.
    if (generated && to_lower_ascii(written) == "marker") return false;
    fail("a pseudo-element must come last");
    return true;
  }

  // Records the pseudo-element on the selector. An unknown name is no error: it becomes other and
  // keeps its lower-case name, so "::selection" doesn't bring down the list it stands in.
  static void set_pseudo_element(Selector& sel, std::string_view written, bool function) {
    sel.has_pseudo_element = true;
    sel.pseudo_element_name = to_lower_ascii(written);
    const std::string& name = sel.pseudo_element_name;
    // A functional form is other whatever its name is, as its arguments aren't kept.
    sel.pseudo_element = function                 ? PseudoElement::other
                         : name == "before"       ? PseudoElement::before
                         : name == "after"        ? PseudoElement::after
                         : name == "marker"       ? PseudoElement::marker
                         : name == "first-letter" ? PseudoElement::first_letter
                         : name == "first-line"   ? PseudoElement::first_line
                                                  : PseudoElement::other;
  }

  // Called with the first colon already consumed. Adds a pseudo-class to the compound or sets the
  // selector's pseudo-element. Unlike an unknown pseudo-element, an unknown pseudo-class is an
  // error and fails the whole list.
  bool pseudo(CompoundSelector& compound, Selector& sel) {
    const ComponentValue* c = peek();
    if (c == nullptr) return fail("\":\" must be followed by a pseudo-class");
    if (c->is_token(TokenType::colon)) {
      ++pos_;
      const ComponentValue* n = peek();
      if (!n || (!n->is_token(TokenType::ident) && n->kind != ComponentValue::Kind::function)) {
        return fail("\"::\" must be followed by a pseudo-element");
      }
      ++pos_;
      if (second_pseudo_element(sel, n->token.value)) return false;
      set_pseudo_element(sel, n->token.value, n->kind == ComponentValue::Kind::function);
      return true;
    }
    // Moves past the name or function now; c still points to it for all the branches below.
    ++pos_;
    if (c->is_token(TokenType::ident)) {
      std::string name = to_lower_ascii(c->token.value);
      if (std::find(std::begin(kLegacyPseudoElements), std::end(kLegacyPseudoElements), name) !=
          std::end(kLegacyPseudoElements)) {
        // The single-colon spelling follows the same rule as "::", so "a::before:after" fails as
        // well.
        if (second_pseudo_element(sel, name)) return false;
        set_pseudo_element(sel, name, false);
        return true;
      }
      struct Named {
        std::string_view name;
        PseudoClass pseudo;
      };
      static constexpr Named kNamed[] = {{"root", PseudoClass::root},
                                         {"first-child", PseudoClass::first_child},
                                         {"last-child", PseudoClass::last_child},
                                         {"only-child", PseudoClass::only_child},
                                         {"first-of-type", PseudoClass::first_of_type},
                                         {"last-of-type", PseudoClass::last_of_type},
                                         {"only-of-type", PseudoClass::only_of_type},
                                         {"empty", PseudoClass::empty}};
      for (const Named& n : kNamed) {
        if (n.name == name) {
          compound.simple.push_back(
              SimpleSelector{.kind = SimpleSelector::Kind::pseudo_class, .pseudo = n.pseudo});
          return true;
        }
      }
      if (std::find(std::begin(kNeverPseudo), std::end(kNeverPseudo), name) != std::end(kNeverPseudo)) {
        // Kept as a simple selector rather than refused, so "a, a:hover" stays valid for its first
        // part and ":not(:hover)" can be parsed.
        compound.simple.push_back(
            SimpleSelector{.kind = SimpleSelector::Kind::pseudo_class, .pseudo = PseudoClass::never});
        return true;
      }
      return fail("\":" + name + "\" isn't a pseudo-class the renderer knows");
    }
    if (c->kind != ComponentValue::Kind::function) return fail("\":\" must be followed by a pseudo-class");
    std::string name = to_lower_ascii(c->token.value);
    SimpleSelector s{.kind = SimpleSelector::Kind::pseudo_class};
    // Bounds the recursion through list(), complex() and compound_selector() back to here. The
    // outermost parser has depth 0, so 17 nested functions are accepted and the 18th fails.
    if (depth_ > 16) return fail("selectors are nested too deeply");
    if (name == "not" || name == "is" || name == "where" || name == "matches" || name == "-webkit-any") {
      // The older spellings and :where() share the kind of :is(); :where() differs just in its
      // zero_specificity flag.
      s.pseudo = name == "not" ? PseudoClass::not_ : PseudoClass::is;
      s.zero_specificity = name == "where";
      auto inner = SelectorParser(trim(c->children), error_, depth_ + 1).list();
      if (!inner) return false;
      // The list is shared and const, so copies of this simple selector refer to one argument.
      s.argument = std::make_shared<const SelectorList>(std::move(*inner));
      compound.simple.push_back(std::move(s));
      return true;
    }
    struct Nth {
      std::string_view name;
      PseudoClass pseudo;
    };
    static constexpr Nth kNth[] = {{"nth-child", PseudoClass::nth_child},
                                   {"nth-last-child", PseudoClass::nth_last_child},
                                   {"nth-of-type", PseudoClass::nth_of_type},
                                   {"nth-last-of-type", PseudoClass::nth_last_of_type}};
    for (const Nth& n : kNth) {
      if (n.name != name) continue;
      s.pseudo = n.pseudo;
      std::span<const ComponentValue> args = c->children;
      // An+B [of S]
      std::size_t of = args.size();
      // args.size() stands for "no of". An "of" inside a nested function is a child of that
      // function and isn't found here.
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].is_token(TokenType::ident) && args[i].token.is_ident("of")) of = i;
      }
      if (of != args.size()) {
        if (n.pseudo != PseudoClass::nth_child && n.pseudo != PseudoClass::nth_last_child) {
          return fail("\"of\" is only for :nth-child() and :nth-last-child()");
        }
        // With nothing after "of" the span is empty and list() fails with the message for an empty
        // selector.
        auto inner = SelectorParser(trim(args.subspan(of + 1)), error_, depth_ + 1).list();
        if (!inner) return false;
        s.argument = std::make_shared<const SelectorList>(std::move(*inner));
      }
      // Gets the part before "of": for "2n+1 of .a" that is "2n+1", giving a=2 and b=1.
      if (!parse_an_plus_b(trim(args.first(of)), s.a, s.b)) return fail("\":" + name + "()\" needs An+B");
      compound.simple.push_back(std::move(s));
      return true;
    }
    // The arguments of these functions are not read, so mistakes in them go unreported.
    if (name == "has" || name == "lang" || name == "dir" || name == "host" || name == "host-context") {
      // States of the whole document this engine doesn't track: never matched.
      s.pseudo = PseudoClass::never;
      compound.simple.push_back(std::move(s));
      return true;
    }
    return fail("\":" + name + "()\" isn't a pseudo-class the renderer knows");
  }

  std::span<const ComponentValue> v_;
  // May be null. Shared with the nested parsers, so that the first message wins across all levels.
  std::string* error_;
  int depth_;
  std::size_t pos_ = 0;
};

}  // namespace

// Puts the three counts in one number that compares like the triple, ids first. One id, two
// classes and three types give 0x010203. Each count stops at 255, so 256 classes can't carry over
// and pass for an id.
std::uint32_t Specificity::packed() const {
  return (std::min(ids, 255u) << 16) | (std::min(classes, 255u) << 8) | std::min(types, 255u);
}

// Returns the whole list or nothing. A caller's error string should be empty on entry, as fail()
// doesn't replace text that is already there.
std::optional<SelectorList> parse_selector_list(std::span<const ComponentValue> prelude, std::string* error) {
  prelude = trim(prelude);
  if (prelude.empty()) {
    if (error != nullptr) *error = "a rule without a selector";
    return std::nullopt;
  }
  std::string local;
  // A caller that passes null gets no reason; the messages go to a local string and are dropped.
  auto list = SelectorParser(prelude, error != nullptr ? error : &local, 0).list();
  return list;
}

}  // namespace htmldraw::css
