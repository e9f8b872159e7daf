// Style sheets and declaration lists from text, in lenient and strict mode. Both modes read the
// same way; strict mode reports the earliest problem instead of dropping what it can't use.
#include "htmldraw/css/stylesheet.h"

#include <algorithm>

#include <fmt/format.h>

namespace htmldraw::css {
namespace {

// At-rules that are known and deliberately not applied.
constexpr std::string_view kIgnoredAtRules[] = {
    "import",         "font-face",     "keyframes",           "-webkit-keyframes",
    "-moz-keyframes", "charset",       "namespace",           "page",
    "property",       "counter-style", "font-feature-values", "font-palette-values",
    "container",      "scope",         "view-transition",     "starting-style",
    "position-try",   "viewport",      "-ms-viewport"};

// Turns raw rules and declarations into typed ones. The error list is the one difference between
// the modes: with null, problems are dropped silently; otherwise they are appended and reading
// goes on. rules() and at_rule() call each other for nested blocks, passing down the enclosing
// media lists.
class SheetBuilder {
 public:
  explicit SheetBuilder(std::vector<SyntaxError>* errors) : errors_(errors) {}

  void error(std::uint32_t line, std::uint32_t column, std::string message) {
    if (errors_ != nullptr) errors_->push_back(SyntaxError{std::move(message), line, column});
  }

  // Rules are added to the sheet in source order. depth counts the enclosing at-rules and is
  // checked in at_rule().
  void rules(const std::vector<RawRule>& raw, const std::vector<std::shared_ptr<const MediaQueryList>>& media,
             StyleSheet& sheet, int depth) {
    for (const RawRule& r : raw) {
      if (r.is_at_rule) {
        at_rule(r, media, sheet, depth);
      } else {
        style_rule(r, media, sheet);
      }
    }
  }

  // Used for the block of a style rule and for a bare declaration list alike, so both keep and
  // refuse the same declarations.
  DeclarationBlock declarations(std::span<const ComponentValue> block) {
    DeclarationBlock out;
    for (RawDeclaration& d : parse_raw_declarations(block, errors_)) add_declaration(d, out);
    return out;
  }

 private:
  void style_rule(const RawRule& r, const std::vector<std::shared_ptr<const MediaQueryList>>& media,
                  StyleSheet& sheet) {
    std::string reason;
    auto selectors = parse_selector_list(r.prelude, &reason);
    // Read before the selector's result is looked at, so that errors inside the block are reported
    // even if the rule is dropped. A style rule must come with a block, as it is dereferenced
    // here.
    DeclarationBlock block = declarations(*r.block);
    if (!selectors) {
      error(r.line, r.column,
            fmt::format("\"{}\" isn't a valid selector: {}", serialize(trim(r.prelude)), reason));
      return;
    }
    // A rule left without any usable declaration adds nothing to the sheet.
    if (block.empty()) return;
    // The rule carries one media list per enclosing @media, outermost first.
    sheet.rules.push_back(
        StyleRule{std::move(*selectors), std::make_shared<const DeclarationBlock>(std::move(block)), media});
  }

  void at_rule(const RawRule& r, const std::vector<std::shared_ptr<const MediaQueryList>>& media,
               StyleSheet& sheet, int depth) {
    if (r.name == "media" || r.name == "supports" || r.name == "layer" || r.name == "document" ||
        r.name == "-moz-document") {
      if (!r.block) {
        // "@layer a, b;" is a valid statement without a block; the other at-rules here need one.
        if (r.name != "layer") error(r.line, r.column, fmt::format("@{} needs a {{ }} block", r.name));
        return;
      }
      if (depth > 32) {
        error(r.line, r.column, "at-rules are nested too deeply");
        return;
      }
      // A copy, so that the condition added below doesn't reach the rules that follow this block.
      auto inner_media = media;
      if (r.name == "media") {
        inner_media.push_back(std::make_shared<const MediaQueryList>(parse_media_query_list(r.prelude)));
      }
      std::vector<RawRule> inner = parse_rule_list(*r.block, errors_);
      if (r.name == "supports" && !supports(r.prelude, 0)) {
        // Read for its errors, never applied.
        StyleSheet ignored;
        rules(inner, inner_media, ignored, depth + 1);
        return;
      }
      // The block has been split into raw rules, which reports errors of that step, but its
      // selectors and declarations aren't read.
      if (r.name == "document" || r.name == "-moz-document") return;
      // The contents of @media, @layer and a supported @supports join the same sheet in source
      // order. A layer's name isn't recorded.
      rules(inner, inner_media, sheet, depth + 1);
      return;
    }
    if (std::find(std::begin(kIgnoredAtRules), std::end(kIgnoredAtRules), r.name) !=
        std::end(kIgnoredAtRules)) {
      // Dropped without an error, block included, in strict mode too.
      return;
    }
    error(r.line, r.column, fmt::format("@{} isn't an at-rule the renderer knows", r.name));
  }

  // @supports conditions: a declaration is supported when this engine keeps something of it.
  bool supports(std::span<const ComponentValue> prelude, int depth) {
    // With whitespace gone, conditions are at even places and the words between them at odd ones.
    // A malformed condition gives false, the same as an unsupported one, and no error.
    std::vector<const ComponentValue*> w;
    for (const ComponentValue& c : prelude) {
      if (!c.is_whitespace()) w.push_back(&c);
    }
    if (w.empty() || depth > 16) return false;
    if (w[0]->token.is_ident("not") && w[0]->kind == ComponentValue::Kind::token) {
      return w.size() == 2 && !supports_in_parens(*w[1], depth);
    }
    bool any = false, all = true;
    // The first connecting word decides for the whole condition. "(a) and (b) or (c)" has a
    // different word later on and is therefore false; mixing needs parentheses.
    bool is_or = w.size() > 1 && w[1]->token.is_ident("or");
    for (std::size_t i = 0; i < w.size(); i += 2) {
      bool v = supports_in_parens(*w[i], depth);
      any = any || v;
      all = all && v;
      if (i + 1 < w.size() && !w[i + 1]->token.is_ident(is_or ? "or" : "and")) return false;
    }
    return is_or ? any : all;
  }

  bool supports_in_parens(const ComponentValue& c, int depth) {
    if (c.is_function("selector")) return parse_selector_list(c.children, nullptr).has_value();
    if (!c.is_block(TokenType::open_paren)) return false;
    std::span<const ComponentValue> inside = trim(c.children);
    // A parenthesis that starts with another one or with "not" is a nested condition; otherwise it
    // should hold one declaration.
    if (!inside.empty() && (inside[0].is_block(TokenType::open_paren) || inside[0].token.is_ident("not"))) {
      return supports(inside, depth + 1);
    }
    // Null for the errors: asking about an unknown feature isn't a mistake in the sheet.
    auto raw = parse_raw_declarations(inside, nullptr);
    if (raw.size() != 1) return false;
    std::string name = raw[0].name.starts_with("--") ? raw[0].name : to_lower_ascii(raw[0].name);
    if (name.starts_with("--")) return true;
    return !parse_property(name, raw[0].value).empty();
  }

  // Appends what one raw declaration stands for: one entry for a custom property or a longhand,
  // several for a shorthand. May move d.value away, so d isn't usable afterwards.
  void add_declaration(RawDeclaration& d, DeclarationBlock& out) {
    if (d.name.starts_with("--")) {
      // Custom property names keep their case, and the value is stored unparsed and unchecked,
      // even if it is empty.
      out.push_back(Declaration{.property = d.name, .value = std::move(d.value), .important = d.important});
      return;
    }
    std::string name = to_lower_ascii(d.name);
    if (!is_known_property(name)) return;  // not an error: such properties are ignored, as a browser does
    if (d.value.empty()) {
      error(d.line, d.column, fmt::format("\"{}\" has no value", name));
      return;
    }
    // The text as written, shared by all entries made from this declaration. It must be taken
    // before d.value is moved below.
    auto written = std::make_shared<const WrittenDeclaration>(name, serialize(d.value));
    // A value with var() can't be parsed until the variable is known, so its component values are
    // kept. For "margin: var(--m)" each longhand of margin gets the whole value, with
    // pending_shorthand naming margin.
    if (contains_var(d.value)) {
      if (is_shorthand(name)) {
        for (PropertyId id : longhands_of(name)) {
          out.push_back(Declaration{.property = std::string(property_name(id)),
                                    .id = id,
                                    .value = d.value,
                                    .important = d.important,
                                    .pending_shorthand = name,
                                    .written = written});
        }
      } else {
        // The name is known and no shorthand, so a longhand id is expected to exist.
        PropertyId id = *longhand_id(name);
        out.push_back(Declaration{.property = std::string(property_name(id)),
                                  .id = id,
                                  .value = std::move(d.value),
                                  .important = d.important,
                                  .written = written});
      }
      return;
    }
    auto parsed = parse_property(name, d.value);
    if (parsed.empty()) {
      error(d.line, d.column, fmt::format("\"{}\" isn't a value {} can take", serialize(d.value), name));
      return;
    }
    // The longhands' values in one block, each declaration holding its own part of it.
    auto values = std::make_shared<std::vector<Value>>();
    values->reserve(parsed.size());
    // All values must be in place before pointers to them are taken below; growing the vector
    // later would leave those pointers dangling.
    for (auto& [id, value] : parsed) values->push_back(std::move(value));
    // At least doubles the capacity, since reserving the exact size each time could reallocate on
    // nearly every declaration. With size 7, capacity 8 and 4 new entries it reserves 16, not 11.
    if (out.capacity() < out.size() + parsed.size())
      out.reserve(std::max(out.size() + parsed.size(), 2 * out.capacity()));
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      const PropertyId id = parsed[i].first;
      // The parsed pointer refers to one element but shares ownership of the whole vector, which
      // lives as long as any of these declarations.
      out.push_back(Declaration{.property = std::string(property_name(id)),
                                .id = id,
                                .value = {},
                                .important = d.important,
                                .parsed = std::shared_ptr<const Value>(values, &(*values)[i]),
                                .written = written});
    }
  }

  std::vector<SyntaxError>* errors_;
};

std::vector<SyntaxError> token_errors(const std::vector<TokenProblem>& problems) {
  std::vector<SyntaxError> out;
  for (const TokenProblem& p : problems) out.push_back(SyntaxError{p.message, p.line, p.column});
  return out;
}

SyntaxError earliest(std::span<const SyntaxError> errors);

// The earliest problem; a problem of the tokenizer (an unclosed string or comment) explains the ones
// that follow from it, so it comes first.
SyntaxError first_problem(const std::vector<SyntaxError>& errors, std::size_t token_problems) {
  if (token_problems > 0) return earliest(std::span(errors).first(token_problems));
  return earliest(errors);
}

// The list must not be empty, as the result of min_element is dereferenced. Positions compare by
// line and then column; of two at the same place the one reported first wins.
SyntaxError earliest(std::span<const SyntaxError> errors) {
  return *std::min_element(errors.begin(), errors.end(), [](const SyntaxError& a, const SyntaxError& b) {
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
}

// Runs text through tokens, component values and raw rules to the finished sheet. errors is null
// in lenient mode.
StyleSheet build_sheet(std::string_view text, std::vector<SyntaxError>* errors, std::size_t* token_problems) {
  std::vector<TokenProblem> problems;
  std::vector<Token> tokens = tokenize(text, errors != nullptr ? &problems : nullptr);
  // Replaces the list, so it has to come before the later steps append to it. This puts the
  // tokenizer's problems at the front for first_problem().
  if (errors != nullptr) *errors = token_errors(problems);
  if (token_problems != nullptr) *token_problems = problems.size();
  ComponentValues values = parse_component_values(tokens, errors);
  std::vector<RawRule> raw = parse_rule_list(std::span<const ComponentValue>(values), errors);
  StyleSheet sheet;
  SheetBuilder(errors).rules(raw, {}, sheet, 0);
  return sheet;
}

// The same steps for text without selectors or braces, so no rule list is parsed.
DeclarationBlock build_declarations(std::string_view text, std::vector<SyntaxError>* errors,
                                    std::size_t* token_problems) {
  std::vector<TokenProblem> problems;
  std::vector<Token> tokens = tokenize(text, errors != nullptr ? &problems : nullptr);
  if (errors != nullptr) *errors = token_errors(problems);
  if (token_problems != nullptr) *token_problems = problems.size();
  ComponentValues values = parse_component_values(tokens, errors);
  return SheetBuilder(errors).declarations(values);
}

}  // namespace

StyleSheet parse_stylesheet(std::string_view text) { return build_sheet(text, nullptr, nullptr); }

// Reads the sheet to its end and, if there was any error, discards it and returns a single
// problem. Errors aren't collected in order of position, so the first entry in the list won't do.
std::expected<StyleSheet, SyntaxError> parse_stylesheet_strict(std::string_view text) {
  std::vector<SyntaxError> errors;
  std::size_t token_problems = 0;
  StyleSheet sheet = build_sheet(text, &errors, &token_problems);
  if (!errors.empty()) return std::unexpected(first_problem(errors, token_problems));
  return sheet;
}

DeclarationBlock parse_declaration_list(std::string_view text) {
  return build_declarations(text, nullptr, nullptr);
}

// Strict in the same way: one bad declaration discards the whole block.
std::expected<DeclarationBlock, SyntaxError> parse_declaration_list_strict(std::string_view text) {
  std::vector<SyntaxError> errors;
  std::size_t token_problems = 0;
  DeclarationBlock block = build_declarations(text, &errors, &token_problems);
  if (!errors.empty()) return std::unexpected(first_problem(errors, token_problems));
  return block;
}

}  // namespace htmldraw::css
