// The syntax and ignored-property checks ask the renderer's own parsers, and what it keeps without
// drawing comes from its own record of a render; the declaration cutter is a small quote- and
// bracket-aware walk, enough for the font and text-size checks.
#include "check/css_checks.h"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "htmldraw/css/drawn.h"
#include "htmldraw/css/stylesheet.h"

namespace kirova::check {

namespace {

constexpr std::size_t MAX_MESSAGE_CHARS = 240;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Runs of white space made one space, ends trimmed, cut after 240 characters with "…".
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : trim_spaces(text)) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xc0) == 0x80) continue;
    if (chars == MAX_MESSAGE_CHARS) return out.substr(0, i) + "…";
    ++chars;
  }
  return out;
}

std::string without_comments(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("/*", at);
    if (open == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, open - at);
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string::npos) break;
    at = close + 2;
  }
  return out;
}

std::optional<Declaration> declaration_of(std::string_view piece) {
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string property(trim_spaces(piece.substr(0, colon)));
  for (char& c : property) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (property.empty() || property.front() == '@') return std::nullopt;
  for (char c : property) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) return std::nullopt;
  }
  std::string_view value = trim_spaces(piece.substr(colon + 1));
  while (value.ends_with("!important")) value.remove_suffix(10);
  return Declaration{std::move(property), std::string(trim_spaces(value))};
}

std::vector<LintItem> block_syntax_items(const std::string& block) {
  if (auto sheet = htmldraw::css::parse_stylesheet_strict(block); !sheet) {
    return {{rule::CSS, Level::Error, one_line(sheet.error().to_string())}};
  }
  return {};
}

std::vector<LintItem> inline_syntax_items(const std::string& style) {
  if (auto list = htmldraw::css::parse_declaration_list_strict(style); !list) {
    return {{rule::CSS, Level::Error, one_line(list.error().to_string())}};
  }
  return {};
}

std::vector<LintItem> declaration_items(const Declaration& declaration) {
  if (htmldraw::css::changes_nothing_still(declaration.property, declaration.value)) return {};
  auto block = htmldraw::css::parse_declaration_list_strict(declaration.property + ": " + declaration.value);
  if (!block || !block->empty()) return {};
  return {{rule::CSS, Level::Warning,
           fmt::format("{} isn't a property the renderer draws, so it's ignored", declaration.property)}};
}

std::vector<LintItem> block_pseudo_element_items(const std::string& block) {
  std::vector<LintItem> items;
  for (const htmldraw::css::StyleRule& rule : htmldraw::css::parse_stylesheet(block).rules) {
    for (const htmldraw::css::Selector& selector : rule.selectors.selectors) {
      if (!selector.has_pseudo_element || htmldraw::css::draws_pseudo_element(selector.pseudo_element_name))
        continue;
      items.push_back({rule::CSS, Level::Warning,
                       fmt::format("::{} isn't a pseudo-element the renderer draws, so its rules are ignored",
                                   selector.pseudo_element_name)});
    }
  }
  return items;
}

// `make(text)`'s items after `items`, from the memo when there is one.
template <class Make>
void append(std::vector<LintItem>& items, CssMemo* memo, CssMemo::Of kind, const std::string& text,
            Make make) {
  std::vector<LintItem> made = memo ? memo->items(kind, text, [&] { return make(text); }) : make(text);
  for (LintItem& item : made) items.push_back(std::move(item));
}

}  // namespace

std::optional<std::vector<LintItem>> CssMemo::find(Of kind, const std::string& text) const {
  std::lock_guard lock(mutex_);
  const auto& kept = kept_[static_cast<std::size_t>(kind)];
  auto it = kept.find(text);
  if (it == kept.end()) return std::nullopt;
  return it->second;
}

void CssMemo::keep(Of kind, const std::string& text, const std::vector<LintItem>& made) {
  std::lock_guard lock(mutex_);
  kept_[static_cast<std::size_t>(kind)].try_emplace(text, made);
}

std::vector<LintItem> css_syntax_items(const std::vector<std::string>& blocks,
                                       const std::vector<std::string>& inline_styles, CssMemo* memo) {
  std::vector<LintItem> items;
  for (const std::string& block : blocks) append(items, memo, CssMemo::Of::block, block, block_syntax_items);
  for (const std::string& style : inline_styles) {
    append(items, memo, CssMemo::Of::inline_style, style, inline_syntax_items);
  }
  return items;
}

std::vector<Declaration> css_declarations(const std::vector<std::string>& blocks,
                                          const std::vector<std::string>& inline_styles) {
  std::string all;
  bool first = true;
  for (const auto* list : {&blocks, &inline_styles}) {
    for (const std::string& text : *list) {
      if (!first) all += ';';
      first = false;
      all += text;
    }
  }
  const std::string text = without_comments(all);

  std::vector<Declaration> declarations;
  std::string piece;
  auto end_piece = [&] {
    if (auto declaration = declaration_of(piece)) declarations.push_back(std::move(*declaration));
    piece.clear();
  };
  char quote = 0;
  long depth = 0;
  for (char c : text) {
    if (quote) {
      piece += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      piece += c;
    } else if (c == '(') {
      ++depth;
      piece += c;
    } else if (c == ')') {
      --depth;
      piece += c;
    } else if (depth == 0 && c == '{') {
      piece.clear();
    } else if (depth == 0 && (c == ';' || c == '}')) {
      end_piece();
    } else {
      piece += c;
    }
  }
  end_piece();
  return declarations;
}

std::vector<LintItem> ignored_property_items(const std::vector<Declaration>& declarations, CssMemo* memo) {
  std::vector<LintItem> items;
  for (const Declaration& declaration : declarations) {
    if (declaration.property.starts_with("--")) continue;
    // The property has no ":" in it, so the pair is known again by the text.
    append(items, memo, CssMemo::Of::declaration, declaration.property + ":" + declaration.value,
           [&](const std::string&) { return declaration_items(declaration); });
  }
  return items;
}

std::vector<LintItem> undrawn_items(const htmldraw::css::UndrawnRecord& undrawn) {
  std::vector<LintItem> items;
  std::set<std::string_view> said;
  for (const htmldraw::css::UndrawnDeclaration& declaration : undrawn) {
    if (said.insert(declaration.message).second) {
      items.push_back({rule::CSS, Level::Warning, declaration.message});
    }
  }
  return items;
}

std::vector<LintItem> pseudo_element_items(const std::vector<std::string>& blocks, CssMemo* memo) {
  std::vector<LintItem> items;
  for (const std::string& block : blocks) {
    append(items, memo, CssMemo::Of::pseudo_elements, block, block_pseudo_element_items);
  }
  return items;
}

}  // namespace kirova::check
