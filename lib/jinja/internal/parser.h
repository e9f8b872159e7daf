// Building the syntax tree from tokens. Errors are syntax errors carrying the template's name and line.
#pragma once

#include <string>
#include <string_view>

#include "jinja/internal/ast.h"

namespace jinja::internal {

// Deeper nesting of expressions or blocks than this is refused, so the tree's walkers can't overflow the
// stack.
inline constexpr int max_parse_depth = 128;

Result<TemplateAst> parse(std::string name, std::string_view source);

}  // namespace jinja::internal
