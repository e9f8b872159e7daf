// Helpers the built-in filters and tests share: binding arguments by position or keyword, reading a value's
// attribute by a dotted name, and the registries of each filter file.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/internal/state.h"

namespace jinja::internal {

// Arguments bound to a filter's parameter names, Python style.
class Params {
 public:
  static Result<Params> bind(std::string_view fn, const Args& args,
                             std::initializer_list<std::string_view> names, std::size_t required = 0);
  // The argument of parameter i, or nullptr when it wasn't given (or was none).
  const Value* get(std::size_t i) const {
    return i < count_ && slots_[i] && !slots_[i]->is_none() ? slots_[i] : nullptr;
  }
  const Value* raw(std::size_t i) const { return i < count_ ? slots_[i] : nullptr; }
  bool given(std::size_t i) const { return i < count_ && slots_[i]; }
  bool flag(std::size_t i, bool dflt = false) const { return given(i) ? slots_[i]->truthy() : dflt; }
  Result<std::int64_t> integer(std::size_t i, std::int64_t dflt) const;
  std::string text(std::size_t i, std::string_view dflt) const {
    return given(i) ? slots_[i]->to_string() : std::string(dflt);
  }

 private:
  static constexpr std::size_t max_params = 6;
  std::array<const Value*, max_params> slots_{};
  std::size_t count_ = 0;
};

// Reads `attr` of `v`: dot-separated parts, each an item (or, for digits, an index). Undefined when missing.
Value get_path(const Value& v, std::string_view attr);

using FilterTable = std::map<std::string_view, FilterFn>;
void add_text_filters(FilterTable& table);
void add_list_filters(FilterTable& table);
void add_other_filters(FilterTable& table);

// The urlize filter's work on text already escaped: links for web and e-mail addresses.
struct UrlizeOptions {
  std::optional<std::int64_t> trim_limit;  // a link's text is cut to this many characters and "..."
  std::string rel;                         // escaped; empty for none
  std::string target;                      // escaped; empty for none
  std::vector<std::string> extra_schemes;  // prefixes such as "ftp://" also made links
};
std::string urlize(std::string_view escaped, const UrlizeOptions& options);
// "ftp://", "tel:": two or more of [\w.+-], ":" and at most two slashes.
bool valid_scheme_prefix(std::string_view s);

// HTML-escaped form of a value; a safe string stays as it is.
Value escape_value(const Value& v);
// The key a sort or comparison uses: the item itself or its attribute, lowered unless case-sensitive.
Value sort_key(const Value& v, bool case_sensitive);

}  // namespace jinja::internal
