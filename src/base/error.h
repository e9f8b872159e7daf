// The one error type of the core: a chain of texts, outermost context first, and Result<T>.
// Errors never cross a module's edge as exceptions; they travel inside Result.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kirova::base {

class Error {
 public:
  explicit Error(std::string cause);

  // An error that carries a tag (a checker rule id such as "files", or a kind such as
  // "page-too-big") that stays findable when contexts are put in front of it.
  static Error tagged(std::string tag, std::string cause);

  // Puts a context in front of the chain: "face \"x\"" before "port 8080: ...".
  Error& context(std::string text) &;
  Error&& context(std::string text) &&;

  // Every context, then the cause, joined by ": ".
  std::string to_string() const;

  const std::vector<std::string>& chain() const { return chain_; }
  const std::string& cause() const { return chain_.back(); }
  const std::optional<std::string>& tag() const { return tag_; }

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;  // outermost first, the cause last
  std::optional<std::string> tag_;
};

template <class T>
using Result = std::expected<T, Error>;

// The platform's text for an errno value ("No such file or directory"), and errors made of it.
std::string errno_text(int number);
Error errno_error(int number);
Error system_error(const std::error_code& code);

inline std::unexpected<Error> fail(std::string cause) { return std::unexpected(Error(std::move(cause))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds a context to a failed result; a success passes unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string text) {
  if (!result) result.error().context(std::move(text));
  return result;
}

}  // namespace kirova::base

// Evaluates a Result; on failure returns its error from the enclosing function, else yields the
// value (nothing for Result<void>). A GNU statement expression, as GCC and Clang support.
#define KIROVA_TRY(expr)                                                                    \
  ({                                                                                        \
    auto&& kirova_try_result_ = (expr);                                                     \
    if (!kirova_try_result_) return std::unexpected(std::move(kirova_try_result_).error()); \
    std::move(kirova_try_result_).value();                                                  \
  })

// As KIROVA_TRY, with a context put in front of the error on the way out.
#define KIROVA_TRY_CONTEXT(expr, text)                                                                    \
  ({                                                                                                      \
    auto&& kirova_try_result_ = (expr);                                                                   \
    if (!kirova_try_result_) return std::unexpected(std::move(kirova_try_result_).error().context(text)); \
    std::move(kirova_try_result_).value();                                                                \
  })
