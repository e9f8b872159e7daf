// Texts of the engine's errors.
#include "jinja/error.h"

#include <fmt/core.h>

namespace jinja {

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::syntax:
      return "syntax error";
    case ErrorKind::not_found:
      return "template not found";
    case ErrorKind::undefined_access:
      return "undefined value";
    case ErrorKind::invalid_operation:
      return "invalid operation";
    case ErrorKind::unknown_filter:
      return "unknown filter";
    case ErrorKind::unknown_test:
      return "unknown test";
    case ErrorKind::unknown_function:
      return "unknown function";
    case ErrorKind::unknown_method:
      return "unknown method";
    case ErrorKind::too_many_arguments:
      return "too many arguments";
    case ErrorKind::missing_argument:
      return "missing argument";
    case ErrorKind::bad_conversion:
      return "cannot convert";
    case ErrorKind::out_of_fuel:
      return "out of fuel";
    case ErrorKind::nesting_limit:
      return "nesting limit";
  }
  return "error";
}

std::string Error::to_string() const {
  std::string text = kind_name(kind);
  if (!message.empty()) text += ": " + message;
  if (!template_name.empty()) {
    text +=
        line ? fmt::format(" (in {} line {})", template_name, line) : fmt::format(" (in {})", template_name);
  }
  return text;
}

}  // namespace jinja
