// The content property's grammar, as far as a still picture generates text: strings and attr().
#include "htmldraw/css/content_value.h"

namespace htmldraw::css {

std::optional<Content> parse_content(std::span<const ComponentValue> value) {
  auto w = words(value);
  if (w.empty()) return std::nullopt;
  Content out;
  if (w.size() == 1 && w[0]->is_token(TokenType::ident)) {
    if (w[0]->token.is_ident("normal")) return out;
    if (w[0]->token.is_ident("none")) {
      out.kind = Content::Kind::none;
      return out;
    }
  }
  out.kind = Content::Kind::items;
  for (const ComponentValue* v : w) {
    if (v->is_token(TokenType::string)) {
      out.items.push_back({ContentItem::Kind::string, v->token.value});
      continue;
    }
    if (v->is_function("attr")) {
      auto args = words(v->children);
      if (args.size() != 1 || !args[0]->is_token(TokenType::ident)) return std::nullopt;
      out.items.push_back({ContentItem::Kind::attribute, to_lower_ascii(args[0]->token.value)});
      continue;
    }
    return std::nullopt;
  }
  return out;
}

}  // namespace htmldraw::css
