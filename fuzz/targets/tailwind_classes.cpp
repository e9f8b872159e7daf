// Fuzz target: a tw= attribute's classes, and the declarations they make read back as CSS.
#include <string_view>

#include "fuzz_target.h"
#include "htmldraw/css/stylesheet.h"
#include "htmldraw/css/tailwind.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view classes(reinterpret_cast<const char*>(data), size);
  auto style = htmldraw::css::parse_tailwind(classes);
  (void)htmldraw::css::parse_declaration_list(htmldraw::css::declaration_text(style.declarations));
  (void)htmldraw::css::parse_declaration_list(htmldraw::css::declaration_text(style.between_children));
  return 0;
}
