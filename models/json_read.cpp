// Strict member readers and exception-free parse and dump for the models' JSON forms.
#include "models/json_read.h"

#include <cmath>
#include <limits>

namespace kirova::models::internal {

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> text_member(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_member(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> bool_member(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> whole_number(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (!value.is_number_float()) return std::nullopt;
  const double number = value.get<double>();
  // 2^63 itself does not fit; everything below it that is whole does.
  if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
      number >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> integer_member(const Json& object, const char* name) {
  auto value = member(object, name);
  if (!value) return std::nullopt;
  return whole_number(*value);
}

Json parse(std::string_view text) { return Json::parse(text, nullptr, false); }

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kirova::models::internal
