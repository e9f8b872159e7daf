// Fuzz target: CSS text read as a style sheet and as a declaration list, leniently and strictly.
#include <string_view>

#include "fuzz_target.h"
#include "htmldraw/css/stylesheet.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)htmldraw::css::parse_stylesheet(text);
  (void)htmldraw::css::parse_stylesheet_strict(text);
  (void)htmldraw::css::parse_declaration_list(text);
  (void)htmldraw::css::parse_declaration_list_strict(text);
  return 0;
}
