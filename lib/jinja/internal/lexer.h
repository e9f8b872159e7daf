// Splitting a template's text into tokens: text runs, tag delimiters and the expression tokens inside tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/error.h"

namespace jinja::internal {

enum class Tok { text, var_begin, var_end, block_begin, block_end, name, string, integer, floating, op, eof };

struct Token {
  Tok kind;
  std::string text;  // the text run, the decoded string, the name, the number's digits or the operator
  std::size_t line;
};

// Whitespace control and raw blocks are applied here; a single trailing newline of the source is dropped, as
// Jinja does by default. Errors are syntax errors without a template name.
Result<std::vector<Token>> tokenize(std::string_view source);

}  // namespace jinja::internal
