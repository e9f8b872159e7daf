// The engine's error: what went wrong (kind), a short text, and where (template name and line).
// Every fallible call of the library returns jinja::Result<T>.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace jinja {

enum class ErrorKind {
  syntax,
  not_found,
  undefined_access,
  invalid_operation,
  unknown_filter,
  unknown_test,
  unknown_function,
  unknown_method,
  too_many_arguments,
  missing_argument,
  bad_conversion,
  out_of_fuel,
  nesting_limit,
};

// A short name of the kind, as it opens the error's text ("syntax error", "out of fuel").
const char* kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::invalid_operation;
  std::string message;
  std::string
      template_name;     // empty when the error arose outside any template (a host filter called directly)
  std::size_t line = 0;  // 1-based; 0 when unknown

  // "syntax error: unexpected end of template (in main.html line 3)"
  std::string to_string() const;
};

template <class T>
using Result = std::expected<T, Error>;

// A failure to hand back from a host callback: the engine fills in the template name and line.
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message), {}, 0});
}

}  // namespace jinja
