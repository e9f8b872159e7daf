// Conversion between nlohmann::json and jinja::Value.
#include "jinja/json.h"

namespace jinja {
namespace {

// `room` is how many more levels of lists and maps may nest; past it a list or map becomes none, so the
// conversion recurses no deeper than a template may read.
template <class Json>
Value convert(const Json& json, std::uint16_t room) {
  switch (json.type()) {
    case Json::value_t::null:
      return Value::none();
    case Json::value_t::boolean:
      return Value::from_bool(json.template get<bool>());
    case Json::value_t::number_unsigned:
      return Value::from_u64(json.template get<std::uint64_t>());
    case Json::value_t::number_integer: {
      auto i = json.template get<std::int64_t>();
      return i >= 0 ? Value::from_u64(static_cast<std::uint64_t>(i)) : Value::from_i64(i);
    }
    case Json::value_t::number_float:
      return Value::from_f64(json.template get<double>());
    case Json::value_t::string:
      return Value::from_string(json.template get<std::string>());
    case Json::value_t::array: {
      if (room == 0) return Value::none();
      std::vector<Value> items;
      items.reserve(json.size());
      for (auto& item : json) items.push_back(convert(item, static_cast<std::uint16_t>(room - 1)));
      return Value::list(std::move(items));
    }
    case Json::value_t::object: {
      if (room == 0) return Value::none();
      ValueMap map;
      map.reserve(json.size());
      for (auto& [k, v] : json.items()) map.push(k, convert(v, static_cast<std::uint16_t>(room - 1)));
      return Value::map(std::move(map));
    }
    default:
      return Value::none();
  }
}

}  // namespace

Value from_json(const nlohmann::json& json) { return convert(json, max_value_depth); }
Value from_json(const nlohmann::ordered_json& json) { return convert(json, max_value_depth); }

nlohmann::json to_json(const Value& value) {
  using K = Value::Kind;
  switch (value.kind()) {
    case K::boolean:
      return *value.as_bool();
    case K::i64:
      return *value.as_i64();
    case K::u64:
      return *value.as_u64();
    case K::f64:
    case K::big:
      return *value.as_f64();
    case K::string:
      return *value.as_string();
    case K::list: {
      auto out = nlohmann::json::array();
      for (auto& item : *value.as_list()) out.push_back(to_json(item));
      return out;
    }
    case K::map: {
      auto out = nlohmann::json::object();
      for (auto& [k, v] : *value.as_map()) out[k.to_string()] = to_json(v);
      return out;
    }
    default:
      return nullptr;
  }
}

}  // namespace jinja
