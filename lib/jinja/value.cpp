// jinja::Value: construction, exact reads, truthiness, printing as Python prints, lookups and equality.
#include "jinja/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "jinja/internal/text.h"

namespace jinja {

Value Callable::attribute(std::string_view name) const { return Value::undefined(name); }

Value Object::get_attr(std::string_view name) const { return get_item(Value::from_string(name)); }

bool Object::contains(const Value& key) const { return !get_item(key).is_undefined(); }

std::size_t Object::length() const { return shape() == Shape::map ? keys().size() : 0; }

Result<Value> Object::call(const Args&) const {
  return fail(ErrorKind::invalid_operation, "object is not callable");
}

Result<Value> Object::call_method(std::string_view name, const Args&) const {
  return fail(ErrorKind::unknown_method, type_name() + " has no method " + std::string(name));
}

std::string Object::render() const {
  if (shape() == Shape::sequence) {
    std::vector<Value> items;
    std::size_t n = length();
    for (std::size_t i = 0; i < n; ++i) items.push_back(get_item(Value::from_u64(i)));
    return Value::list(std::move(items)).to_string();
  }
  ValueMap m;
  for (auto& k : keys()) m.push(k, get_item(k));
  return Value::map(std::move(m)).to_string();
}

Value Value::undefined(std::string_view hint) {
  Value v;
  v.kind_ = Kind::undefined;
  if (!hint.empty()) v.payload_ = std::make_shared<const std::string>(hint);
  return v;
}

Value Value::from_bool(bool b) {
  Value v;
  v.kind_ = Kind::boolean;
  v.payload_ = b;
  return v;
}

Value Value::from_i64(std::int64_t i) {
  Value v;
  v.kind_ = Kind::i64;
  v.payload_ = i;
  return v;
}

Value Value::from_u64(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::u64;
  v.payload_ = u;
  return v;
}

Value Value::from_f64(double f) {
  Value v;
  v.kind_ = Kind::f64;
  v.payload_ = f;
  return v;
}

Value Value::from_string(std::string s) {
  Value v;
  v.kind_ = Kind::string;
  v.payload_ = std::make_shared<const std::string>(std::move(s));
  return v;
}

Value Value::from_safe_string(std::string s) {
  Value v = from_string(std::move(s));
  v.safe_ = true;
  return v;
}

namespace {

std::uint16_t deeper(std::uint16_t child) {
  return child == UINT16_MAX ? child : static_cast<std::uint16_t>(child + 1);
}

}  // namespace

Value Value::list(std::vector<Value> items) {
  Value v;
  std::uint16_t d = 0;
  for (auto& item : items) d = std::max(d, item.depth_);
  v.depth_ = deeper(d);
  v.kind_ = Kind::list;
  v.payload_ = std::make_shared<std::vector<Value>>(std::move(items));
  return v;
}

Value Value::tuple(std::vector<Value> items) {
  Value v = list(std::move(items));
  v.safe_ = true;
  return v;
}

namespace {

struct RangeItems : std::vector<Value> {
  RangeItems(std::vector<Value> items, std::int64_t a, std::int64_t b, std::int64_t c)
      : std::vector<Value>(std::move(items)), start(a), stop(b), step(c) {}
  std::int64_t start, stop, step;
};

}  // namespace

Value Value::range(std::vector<Value> items, std::int64_t start, std::int64_t stop, std::int64_t step) {
  Value v;
  v.depth_ = 1;
  v.kind_ = Kind::list;
  v.range_ = true;
  v.payload_ = std::make_shared<RangeItems>(std::move(items), start, stop, step);
  return v;
}

Value Value::map(ValueMap entries) {
  Value v;
  std::uint16_t d = 0;
  for (auto& [k, val] : entries) d = std::max({d, k.depth_, val.depth_});
  v.depth_ = deeper(d);
  v.kind_ = Kind::map;
  v.payload_ = std::make_shared<ValueMap>(std::move(entries));
  return v;
}

Value Value::from_callable(std::shared_ptr<const Callable> callable) {
  Value v;
  v.kind_ = Kind::callable;
  v.payload_ = std::move(callable);
  return v;
}

Value Value::from_object(std::shared_ptr<Object> object) {
  Value v;
  v.kind_ = Kind::object;
  v.payload_ = std::move(object);
  return v;
}

void Value::take_children(std::vector<Value>& out) noexcept {
  if (auto* list = std::get_if<std::shared_ptr<std::vector<Value>>>(&payload_)) {
    if (list->use_count() == 1) {
      for (auto& item : **list) out.push_back(std::move(item));
      (*list)->clear();
    }
  } else if (auto* map = std::get_if<std::shared_ptr<ValueMap>>(&payload_)) {
    if (map->use_count() == 1) {
      for (auto& [k, v] : (*map)->entries_) {
        out.push_back(std::move(k));
        out.push_back(std::move(v));
      }
      (*map)->entries_.clear();
    }
  }
}

void Value::release_deep() noexcept {
  // Children are moved out before their parent goes, so no destructor below this one recurses deeply. Moved
  // children keep their depth, but their own release finds them emptied already.
  std::vector<Value> pending;
  take_children(pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    v.depth_ = 0;
    v.take_children(pending);
  }
}

std::optional<bool> Value::as_bool() const {
  if (kind_ == Kind::boolean) return std::get<bool>(payload_);
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  switch (kind_) {
    case Kind::boolean:
      return std::get<bool>(payload_) ? 1 : 0;
    case Kind::i64:
      return std::get<std::int64_t>(payload_);
    case Kind::u64: {
      auto u = std::get<std::uint64_t>(payload_);
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> Value::as_u64() const {
  switch (kind_) {
    case Kind::boolean:
      return std::get<bool>(payload_) ? 1 : 0;
    case Kind::u64:
      return std::get<std::uint64_t>(payload_);
    case Kind::i64: {
      auto i = std::get<std::int64_t>(payload_);
      if (i < 0) return std::nullopt;
      return static_cast<std::uint64_t>(i);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> Value::as_f64() const {
  switch (kind_) {
    case Kind::boolean:
      return std::get<bool>(payload_) ? 1.0 : 0.0;
    case Kind::i64:
      return static_cast<double>(std::get<std::int64_t>(payload_));
    case Kind::u64:
      return static_cast<double>(std::get<std::uint64_t>(payload_));
    case Kind::f64:
      return std::get<double>(payload_);
    default:
      return std::nullopt;
  }
}

const std::string* Value::as_string() const {
  return kind_ == Kind::string ? std::get<std::shared_ptr<const std::string>>(payload_).get() : nullptr;
}

const std::vector<Value>* Value::as_list() const {
  return kind_ == Kind::list ? std::get<std::shared_ptr<std::vector<Value>>>(payload_).get() : nullptr;
}

const ValueMap* Value::as_map() const {
  return kind_ == Kind::map ? std::get<std::shared_ptr<ValueMap>>(payload_).get() : nullptr;
}

const std::shared_ptr<const Callable>* Value::as_callable() const {
  return kind_ == Kind::callable ? &std::get<std::shared_ptr<const Callable>>(payload_) : nullptr;
}

const std::shared_ptr<Object>* Value::as_object() const {
  return kind_ == Kind::object ? &std::get<std::shared_ptr<Object>>(payload_) : nullptr;
}

std::string_view Value::undefined_hint() const {
  if (kind_ != Kind::undefined) return {};
  auto* s = std::get_if<std::shared_ptr<const std::string>>(&payload_);
  return s && *s ? std::string_view(**s) : std::string_view();
}

bool Value::truthy() const {
  switch (kind_) {
    case Kind::undefined:
    case Kind::none:
      return false;
    case Kind::boolean:
      return std::get<bool>(payload_);
    case Kind::i64:
      return std::get<std::int64_t>(payload_) != 0;
    case Kind::u64:
      return std::get<std::uint64_t>(payload_) != 0;
    case Kind::f64:
      return std::get<double>(payload_) != 0.0;
    case Kind::string:
      return !as_string()->empty();
    case Kind::list:
      return !as_list()->empty();
    case Kind::map:
      return !as_map()->empty();
    case Kind::callable:
      return true;
    case Kind::object:
      return (*as_object())->truthy();
  }
  return false;
}

std::optional<std::size_t> Value::length() const {
  switch (kind_) {
    case Kind::undefined:
      return 0;
    case Kind::string:
      return internal::count_code_points(*as_string());
    case Kind::list:
      return as_list()->size();
    case Kind::map:
      return as_map()->size();
    case Kind::object:
      return (*as_object())->length();
    default:
      return std::nullopt;
  }
}

std::string Value::to_string() const {
  switch (kind_) {
    case Kind::undefined:
      return {};
    case Kind::string:
      return *as_string();
    case Kind::object:
      return (*as_object())->render();
    default:
      return repr();
  }
}

std::string Value::repr() const {
  switch (kind_) {
    case Kind::undefined:
      return "Undefined";
    case Kind::none:
      return "None";
    case Kind::boolean:
      return std::get<bool>(payload_) ? "True" : "False";
    case Kind::i64:
      return std::to_string(std::get<std::int64_t>(payload_));
    case Kind::u64:
      return std::to_string(std::get<std::uint64_t>(payload_));
    case Kind::f64:
      return internal::python_float(std::get<double>(payload_));
    case Kind::string:
      return internal::python_quote(*as_string());
    case Kind::list: {
      if (range_) {
        auto& r = static_cast<const RangeItems&>(*as_list());
        return "range(" + std::to_string(r.start) + ", " + std::to_string(r.stop) +
               (r.step != 1 ? ", " + std::to_string(r.step) : std::string()) + ")";
      }
      std::string out = safe_ ? "(" : "[";
      bool first = true;
      for (auto& item : *as_list()) {
        if (!first) out += ", ";
        first = false;
        out += item.repr();
      }
      if (safe_ && as_list()->size() == 1) out += ",";
      return out + (safe_ ? ")" : "]");
    }
    case Kind::map: {
      std::string out = "{";
      bool first = true;
      for (auto& [k, v] : *as_map()) {
        if (!first) out += ", ";
        first = false;
        out += k.repr() + ": " + v.repr();
      }
      return out + "}";
    }
    case Kind::callable:
      return (*as_callable())->repr();
    case Kind::object:
      return (*as_object())->render();
  }
  return {};
}

Value Value::get_attr(std::string_view name) const {
  switch (kind_) {
    case Kind::map: {
      if (auto* v = as_map()->find(name)) return *v;
      return undefined(name);
    }
    case Kind::object:
      return (*as_object())->get_attr(name);
    case Kind::callable:
      return (*as_callable())->attribute(name);
    default:
      return undefined(name);
  }
}

Value Value::get_item(const Value& key) const {
  switch (kind_) {
    case Kind::map: {
      if (auto* v = as_map()->find(key)) return *v;
      return undefined(key.to_string());
    }
    case Kind::list: {
      auto& items = *as_list();
      std::int64_t i;
      if (auto s = key.as_i64(); s && !key.is_bool()) {
        i = *s;
      } else {
        return undefined();
      }
      if (i < 0) i += static_cast<std::int64_t>(items.size());
      if (i < 0 || i >= static_cast<std::int64_t>(items.size())) return undefined();
      return items[static_cast<std::size_t>(i)];
    }
    case Kind::string: {
      auto i = key.as_i64();
      if (!i || key.is_bool()) return undefined();
      const std::string& text = *as_string();
      std::int64_t n = static_cast<std::int64_t>(*i < 0 ? internal::count_code_points(text) : text.size());
      std::int64_t at = *i < 0 ? *i + n : *i;
      if (at < 0 || at >= n) return undefined();
      std::size_t from = internal::code_point_offset(text, static_cast<std::size_t>(at));
      if (from == text.size()) return undefined();
      std::size_t to = from + 1;
      while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
      return from_string(text.substr(from, to - from));
    }
    case Kind::object:
      return (*as_object())->get_item(key);
    default:
      return undefined();
  }
}

bool operator==(const Value& a, const Value& b) {
  using K = Value::Kind;
  auto numeric = [](K k) { return k == K::boolean || k == K::i64 || k == K::u64 || k == K::f64; };
  if (numeric(a.kind_) && numeric(b.kind_)) {
    if (a.kind_ == K::f64 || b.kind_ == K::f64) return *a.as_f64() == *b.as_f64();
    auto ai = a.as_i64(), bi = b.as_i64();
    if (ai && bi) return *ai == *bi;
    auto au = a.as_u64(), bu = b.as_u64();
    return au && bu && *au == *bu;
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case K::undefined:
    case K::none:
      return true;
    case K::string:
      return *a.as_string() == *b.as_string();
    case K::list:
      return *a.as_list() == *b.as_list();
    case K::map: {
      auto& am = *a.as_map();
      auto& bm = *b.as_map();
      if (am.size() != bm.size()) return false;
      for (auto& [k, v] : am) {
        auto* other = bm.find(k);
        if (!other || !(*other == v)) return false;
      }
      return true;
    }
    case K::callable:
      return a.as_callable()->get() == b.as_callable()->get();
    case K::object:
      return a.as_object()->get() == b.as_object()->get();
    default:
      return false;
  }
}

std::string Value::type_name() const {
  switch (kind_) {
    case Kind::undefined:
      return "undefined";
    case Kind::none:
      return "none";
    case Kind::boolean:
      return "bool";
    case Kind::i64:
    case Kind::u64:
      return "integer";
    case Kind::f64:
      return "float";
    case Kind::string:
      return "string";
    case Kind::list:
      return "list";
    case Kind::map:
      return "map";
    case Kind::callable:
      return "callable";
    case Kind::object:
      return (*as_object())->type_name();
  }
  return "value";
}

ValueMap& ValueMap::push(std::string_view key, Value value) {
  entries_.emplace_back(Value::from_string(key), std::move(value));
  return *this;
}

ValueMap& ValueMap::push(Value key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
  return *this;
}

ValueMap& ValueMap::insert(Value key, Value value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return *this;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
  return *this;
}

const Value* ValueMap::find(std::string_view key) const {
  for (auto& [k, v] : entries_) {
    if (auto* s = k.as_string(); s && *s == key) return &v;
  }
  return nullptr;
}

const Value* ValueMap::find(const Value& key) const {
  if (auto* s = key.as_string()) return find(std::string_view(*s));
  for (auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace jinja
