// jinja::Value: construction, exact reads, truthiness, printing as Python prints, lookups and equality.
#include "jinja/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "jinja/internal/bigint.h"
#include "jinja/internal/text.h"

namespace jinja {

Value Callable::attribute(std::string_view name) const { return Value::undefined(name); }

Value Object::get_attr(std::string_view name) const { return get_item(Value::from_string(name)); }

// Built on get_item(), so a key whose stored value is undefined counts as absent.
bool Object::contains(const Value& key) const { return !get_item(key).is_undefined(); }

// A sequence gets 0 from this default, and render() would then print it as an empty list; such an
// object has to supply its own length.
std::size_t Object::length() const { return shape() == Shape::map ? keys().size() : 0; }

Result<Value> Object::call(const Args&) const {
  return fail(ErrorKind::invalid_operation, "object is not callable");
}

Result<Value> Object::call_method(std::string_view name, const Args&) const {
  return fail(ErrorKind::unknown_method, type_name() + " has no method " + std::string(name));
}

// Copies the contents into a plain list or map and prints that, so an object looks like the
// built-in value of its shape. Anything that isn't a sequence is printed as a map of its keys.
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

// Extends ListBox so that code reading list items works on a range unchanged, while the bounds are
// kept for as_range() and repr(). Value::range_flag tells the two boxes apart, and casts to
// RangeBox depend on it.
struct Value::RangeBox : ListBox {
  RangeBox(std::vector<Value> v, RangeBounds b) : ListBox(std::move(v)), bounds(b) {}
  RangeBounds bounds;
};
struct Value::BigBox : Box {
  explicit BigBox(internal::BigInt n) : number(std::move(n)) {}
  internal::BigInt number;
};

// Sets boxed_flag along with the pointer; sole_owner(), undefined_hint() and operator== test that
// flag before they use bits_.box. The kind must match the box's real type, since free_box() picks
// the type to delete from it.
Value Value::boxed(Kind kind, Box* box, std::uint16_t depth, std::uint8_t flags) {
  Value v;
  v.head_ = Head{kind, static_cast<std::uint8_t>(flags | boxed_flag), depth};
  v.bits_.box = box;
  return v;
}

// Without a hint nothing is allocated, so an undefined value may or may not have a box; code that
// reads the hint must check boxed_flag, not just the kind.
Value Value::undefined(std::string_view hint) {
  if (hint.empty()) {
    Value v;
    v.head_.kind = Kind::undefined;
    return v;
  }
  return boxed(Kind::undefined, new StringBox(std::string(hint)));
}

Value Value::from_bool(bool b) {
  Value v;
  v.head_.kind = Kind::boolean;
  v.bits_.b = b;
  return v;
}

Value Value::from_i64(std::int64_t i) {
  Value v;
  v.head_.kind = Kind::i64;
  v.bits_.i = i;
  return v;
}

Value Value::from_u64(std::uint64_t u) {
  Value v;
  v.head_.kind = Kind::u64;
  v.bits_.u = u;
  return v;
}

Value Value::from_f64(double f) {
  Value v;
  v.head_.kind = Kind::f64;
  v.bits_.f = f;
  return v;
}

// Stores an integer in the smallest kind that holds it: 2^63 becomes u64, while 2^64 and -2^63 - 1
// stay big. truthy() and operator== rely on a big value never fitting 64 bits.
Value Value::from_big(const internal::BigInt& n) {
  if (auto w = n.to_wide()) {
    if (*w >= INT64_MIN && *w <= INT64_MAX) return from_i64(static_cast<std::int64_t>(*w));
    if (*w > 0 && *w <= static_cast<__int128>(UINT64_MAX)) return from_u64(static_cast<std::uint64_t>(*w));
  }
  return boxed(Kind::big, new BigBox(n));
}

Value Value::from_string(std::string s) { return boxed(Kind::string, new StringBox(std::move(s))); }

Value Value::from_safe_string(std::string s) {
  return boxed(Kind::string, new StringBox(std::move(s)), 0, safe_flag);
}

namespace {

// Stops at 65535 instead of wrapping to 0, which would make a very deep value look flat and send
// free_box() down its recursive path.
std::uint16_t deeper(std::uint16_t child) {
  return child == UINT16_MAX ? child : static_cast<std::uint16_t>(child + 1);
}

}  // namespace

// The depth is one more than that of the deepest item: an empty list gets 1 and a list holding it
// gets 2. free_box() uses it to choose how to free the value.
Value Value::list(std::vector<Value> items) {
  std::uint16_t d = 0;
  for (auto& item : items) d = std::max(d, item.head_.depth);
  return boxed(Kind::list, new ListBox(std::move(items)), deeper(d));
}

Value Value::tuple(std::vector<Value> items) {
  Value v = list(std::move(items));
  // On a list this flag marks a tuple, while on a string it marks safe text, so it can only be
  // read together with the kind. The box is the same as a list's.
  v.head_.flags |= safe_flag;
  return v;
}

// Items and bounds are stored side by side without comparing them, so the caller has to pass items
// that agree with the bounds. The depth is fixed at 1, which fits numbers but not nested
// containers.
Value Value::range(std::vector<Value> items, std::int64_t start, std::int64_t stop, std::int64_t step) {
  return boxed(Kind::list, new RangeBox(std::move(items), RangeBounds{start, stop, step}), 1, range_flag);
}

Value Value::map(ValueMap entries) {
  std::uint16_t d = 0;
  // Keys count too, as a tuple used as a key can be nested as deeply as a value.
  for (auto& [k, val] : entries) d = std::max({d, k.head_.depth, val.head_.depth});
  // Indexed before the map goes into its box, so the const find() has no index to build later.
  entries.index_keys();
  return boxed(Kind::map, new MapBox(std::move(entries)), deeper(d));
}

Value Value::from_callable(std::shared_ptr<const Callable> callable) {
  return boxed(Kind::callable, new CallableBox(std::move(callable)));
}

Value Value::from_object(std::shared_ptr<Object> object) {
  return boxed(Kind::object, new ObjectBox(std::move(object)));
}

// The acquire order keeps later work on the payload from being moved ahead of this check;
// free_deep() empties a container on the strength of it.
bool Value::sole_owner() const noexcept {
  return (head_.flags & boxed_flag) && bits_.box->refs.load(std::memory_order_acquire) == 1;
}

// Expects a Value that has a box, as the undefined case deletes one without looking at boxed_flag.
// Each kind is deleted as the type it was created with, so a new boxed kind needs its own case
// here.
void Value::free_box() noexcept {
  switch (head_.kind) {
    case Kind::undefined:
    case Kind::string:
      delete static_cast<StringBox*>(bits_.box);
      break;
    case Kind::list:
      // Up to 16 levels the ordinary destructors may recurse; anything deeper is taken apart in a
      // loop so that it can't exhaust the stack.
      if (head_.depth > 16) [[unlikely]]
        return free_deep();
      if (head_.flags & range_flag)
        delete static_cast<RangeBox*>(bits_.box);
      else
        delete static_cast<ListBox*>(bits_.box);
      break;
    case Kind::map:
      if (head_.depth > 16) [[unlikely]]
        return free_deep();
      delete static_cast<MapBox*>(bits_.box);
      break;
    case Kind::callable:
      delete static_cast<CallableBox*>(bits_.box);
      break;
    case Kind::object:
      delete static_cast<ObjectBox*>(bits_.box);
      break;
    case Kind::big:
      delete static_cast<BigBox*>(bits_.box);
      break;
    default:
      break;
  }
}

// Leaves the container empty but its box in place. It changes the shared payload directly, so it
// may only be called when no other Value refers to the box.
void Value::take_children(std::vector<Value>& out) noexcept {
  if (head_.kind == Kind::list) {
    auto& items = static_cast<ListBox*>(bits_.box)->items;
    for (auto& item : items) out.push_back(std::move(item));
    items.clear();
  } else if (head_.kind == Kind::map) {
    auto& map = static_cast<MapBox*>(bits_.box)->map;
    // The slots hold positions in entries_, so they have to go along with the entries.
    map.slots_.clear();
    auto& entries = map.entries_;
    for (auto& [k, v] : entries) {
      out.push_back(std::move(k));
      out.push_back(std::move(v));
    }
    entries.clear();
  }
}

void Value::free_deep() noexcept {
  // Children are moved out before their parent goes, so no destructor below this one recurses deeply. A
  // child is emptied only when the parent held its last reference; a shared one stays whole for its owners.
  std::vector<Value> pending;
  take_children(pending);
  // With the old depth, free_box() would come straight back here; at 0 it deletes the box, which
  // is empty by now.
  head_.depth = 0;
  free_box();
  while (!pending.empty()) {
    // Moved out and popped first, because take_children() appends to the same vector and may
    // reallocate it.
    Value v = std::move(pending.back());
    pending.pop_back();
    if (v.sole_owner()) {
      v.take_children(pending);
      // Only the depth is reset. The flags stay, so a range is still deleted as a RangeBox when v
      // goes out of scope at the end of this pass.
      v.head_.depth = 0;
    }
  }
}

// Reads a real boolean only; truthy() is the one that converts other kinds.
std::optional<bool> Value::as_bool() const {
  if (head_.kind == Kind::boolean) return bits_.b;
  return std::nullopt;
}

// Reads integers without loss: a float gives nothing, even 2.0, and so does a u64 above INT64_MAX.
// Booleans read as 0 or 1, so a caller that must refuse them, such as get_item(), has to check
// is_bool() itself.
std::optional<std::int64_t> Value::as_i64() const {
  switch (head_.kind) {
    case Kind::boolean:
      return bits_.b ? 1 : 0;
    case Kind::i64:
      return bits_.i;
    case Kind::u64:
      if (bits_.u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(bits_.u);
    default:
      return std::nullopt;
  }
}

// The counterpart for unsigned values: a negative i64 gives nothing instead of wrapping round to a
// huge number.
std::optional<std::uint64_t> Value::as_u64() const {
  switch (head_.kind) {
    case Kind::boolean:
      return bits_.b ? 1 : 0;
    case Kind::u64:
      return bits_.u;
    case Kind::i64:
      if (bits_.i < 0) return std::nullopt;
      return static_cast<std::uint64_t>(bits_.i);
    default:
      return std::nullopt;
  }
}

// Unlike the integer reads this one may round, since a double holds integers exactly only up to
// 2^53.
std::optional<double> Value::as_f64() const {
  switch (head_.kind) {
    case Kind::boolean:
      return bits_.b ? 1.0 : 0.0;
    case Kind::i64:
      return static_cast<double>(bits_.i);
    case Kind::u64:
      return static_cast<double>(bits_.u);
    case Kind::f64:
      return bits_.f;
    case Kind::big:
      return as_big()->to_double();
    default:
      return std::nullopt;
  }
}

// Gives null for integers that fit 64 bits, so a null result doesn't mean that the value isn't an
// integer.
const internal::BigInt* Value::as_big() const {
  return head_.kind == Kind::big ? &static_cast<const BigBox*>(bits_.box)->number : nullptr;
}

std::optional<Value::RangeBounds> Value::as_range() const {
  if (!is_range()) return std::nullopt;
  return static_cast<const RangeBox*>(bits_.box)->bounds;
}

// The view points into the box, so it is valid only while some Value still holds that box.
std::string_view Value::undefined_hint() const {
  if (head_.kind != Kind::undefined || !(head_.flags & boxed_flag)) return {};
  return static_cast<const StringBox*>(bits_.box)->text;
}

bool Value::truthy() const {
  switch (head_.kind) {
    case Kind::undefined:
    case Kind::none:
      return false;
    case Kind::boolean:
      return bits_.b;
    case Kind::i64:
      return bits_.i != 0;
    case Kind::u64:
      return bits_.u != 0;
    case Kind::f64:
      // NaN differs from 0.0 and is therefore true, as in Python.
      return bits_.f != 0.0;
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
    case Kind::big:
      return true;  // never zero: zero fits 64 bits
  }
  return false;
}

// Strings are counted in code points, not bytes, so "é" has length 1. Numbers, booleans, none and
// callables have no length, which is different from the 0 of an undefined value.
std::optional<std::size_t> Value::length() const {
  switch (head_.kind) {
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

// Differs from repr() at the top level only: a string prints bare and an undefined value prints
// nothing, while inside a list or map both go through repr() and show up quoted or as "Undefined".
std::string Value::to_string() const {
  switch (head_.kind) {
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
  switch (head_.kind) {
    case Kind::undefined:
      return "Undefined";
    case Kind::none:
      return "None";
    case Kind::boolean:
      return bits_.b ? "True" : "False";
    case Kind::i64:
      return std::to_string(bits_.i);
    case Kind::u64:
      return std::to_string(bits_.u);
    case Kind::f64:
      return internal::python_float(bits_.f);
    case Kind::string:
      return internal::python_quote(*as_string());
    case Kind::list: {
      // Printed from the bounds, not the items. The start is shown even when it is 0 and the step
      // only when it isn't 1: "range(0, 3)", "range(0, 6, 2)".
      if (is_range()) {
        auto& r = static_cast<const RangeBox*>(bits_.box)->bounds;
        return "range(" + std::to_string(r.start) + ", " + std::to_string(r.stop) +
               (r.step != 1 ? ", " + std::to_string(r.step) : std::string()) + ")";
      }
      bool tuple = is_tuple();
      std::string out = tuple ? "(" : "[";
      bool first = true;
      for (auto& item : *as_list()) {
        if (!first) out += ", ";
        first = false;
        out += item.repr();
      }
      // A tuple of one item needs the comma, as in "(1,)", to differ from a value in parentheses.
      if (tuple && as_list()->size() == 1) out += ",";
      return out + (tuple ? ")" : "]");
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
    case Kind::big:
      return as_big()->to_string();
  }
  return {};
}

// On a map an attribute is simply a lookup of the name as a string key. A miss isn't an error: it
// gives an undefined value that carries the name as its hint.
Value Value::get_attr(std::string_view name) const {
  switch (head_.kind) {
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
  switch (head_.kind) {
    case Kind::map: {
      if (auto* v = as_map()->find(key)) return *v;
      return undefined(key.to_string());
    }
    case Kind::list: {
      auto& items = *as_list();
      std::int64_t i;
      // as_i64() would read True as 1, so booleans are refused separately. A float or an integer
      // outside the i64 range gives undefined as well.
      if (auto s = key.as_i64(); s && !key.is_bool()) {
        i = *s;
      } else {
        return undefined();
      }
      // Negative indexes count from the end: with 3 items, -1 becomes 2, while -4 becomes -1 and
      // fails the check below.
      if (i < 0) i += static_cast<std::int64_t>(items.size());
      if (i < 0 || i >= static_cast<std::int64_t>(items.size())) return undefined();
      return items[static_cast<std::size_t>(i)];
    }
    case Kind::string: {
      auto i = key.as_i64();
      if (!i || key.is_bool()) return undefined();
      const std::string& text = *as_string();
      // Only a negative index needs the true number of code points. For others the byte size
      // serves as a cheap upper bound, and the exact end is found below: index 1 of the two-byte
      // "é" passes here, but its offset equals the size and gives undefined.
      std::int64_t n = static_cast<std::int64_t>(*i < 0 ? internal::count_code_points(text) : text.size());
      std::int64_t at = *i < 0 ? *i + n : *i;
      if (at < 0 || at >= n) return undefined();
      std::size_t from = internal::code_point_offset(text, static_cast<std::size_t>(at));
      if (from == text.size()) return undefined();
      // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the loop takes in the whole
      // character.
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

// Numbers are compared by value across kinds, so True, 1 and 1.0 are all equal. For everything
// else the kinds must match first.
bool operator==(const Value& a, const Value& b) {
  using K = Value::Kind;
  auto numeric = [](K k) {
    return k == K::boolean || k == K::i64 || k == K::u64 || k == K::f64 || k == K::big;
  };
  if (numeric(a.kind()) && numeric(b.kind())) {
    if (a.kind() == K::f64 || b.kind() == K::f64) return *a.as_f64() == *b.as_f64();
    // A big integer never equals one that fits 64 bits, as both are kept in their smallest kind.
    if (a.kind() == K::big || b.kind() == K::big) return a.kind() == b.kind() && *a.as_big() == *b.as_big();
    // Tried as signed and then as unsigned, so neither side wraps: for -1 and the largest u64 no
    // common reading exists, and they are unequal.
    auto ai = a.as_i64(), bi = b.as_i64();
    if (ai && bi) return *ai == *bi;
    auto au = a.as_u64(), bu = b.as_u64();
    return au && bu && *au == *bu;
  }
  if (a.kind() != b.kind()) return false;
  // The same shared payload (a constant, a name read twice) is equal without a look inside.
  if ((a.head_.flags & Value::boxed_flag) && a.bits_.box == b.bits_.box) return true;
  switch (a.kind()) {
    case K::undefined:
    case K::none:
      return true;
    case K::string:
      return *a.as_string() == *b.as_string();
    case K::list:
      // As in Python, a list never equals a tuple or a range; ranges equal as the numbers they give.
      return a.is_tuple() == b.is_tuple() && a.is_range() == b.is_range() && *a.as_list() == *b.as_list();
    // The order of entries doesn't matter, as each key of one map is looked up in the other.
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
      // Callables and objects are equal only if they are the same instance; their contents aren't
      // compared.
      return a.as_callable()->get() == b.as_callable()->get();
    case K::object:
      return a.as_object()->get() == b.as_object()->get();
    // Numeric kinds have returned above, so no kind is left to reach this.
    default:
      return false;
  }
}

// Names are coarser than the kinds: all three integer kinds are "integer", and tuples and ranges
// are "list". Objects supply their own name.
std::string Value::type_name() const {
  switch (head_.kind) {
    case Kind::undefined:
      return "undefined";
    case Kind::none:
      return "none";
    case Kind::boolean:
      return "bool";
    case Kind::i64:
    case Kind::u64:
    case Kind::big:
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

// Appends without looking for an equal key, which keeps it cheap. If a key is pushed twice both
// entries stay and find() gives the first; insert() is the one that replaces.
ValueMap& ValueMap::push(std::string_view key, Value value) {
  slots_.clear();
  entries_.emplace_back(Value::from_string(key), std::move(value));
  return *this;
}

ValueMap& ValueMap::push(Value key, Value value) {
  slots_.clear();
  entries_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// Builds an open-addressed hash table over the string keys. A slot holds an entry's position plus
// one, so that 0 can mean free.
void ValueMap::index_keys() {
  // Every change of the keys lets go of the index, so one that is there is up to date (a copy's).
  if (!slots_.empty()) return;
  // Small maps are left to a plain scan, and the upper bound keeps positions well inside the 32
  // bits of a slot.
  if (entries_.size() < indexed_from || entries_.size() >= UINT32_MAX / 4) return;
  // A power of two, so a mask can replace the modulo, and at least twice the number of entries: 20
  // entries get 64 slots. The table is at most half full, so each probe ends at a free slot.
  std::size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    auto* key = entries_[e].first.as_string();
    // Keys that aren't strings stay out of the table; find(const Value&) reaches them by scanning
    // the entries.
    if (!key) continue;
    for (std::size_t i = hash_key(*key) & (size - 1);; i = (i + 1) & (size - 1)) {
      if (!slots_[i]) {
        slots_[i] = static_cast<std::uint32_t>(e + 1);
        break;
      }
      // The first of equal keys is the one find() gives.
      if (*entries_[slots_[i] - 1].first.as_string() == *key) break;
    }
  }
}

// Replaces the value of an equal key and keeps that entry's key and position, or appends a new
// entry. Each call scans the entries, so filling a large map this way takes quadratic time. Keys
// match by operator==, so 1 and True share an entry.
ValueMap& ValueMap::insert(Value key, Value value) {
  slots_.clear();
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
  // Small maps are searched in order, without a hash.
  return find(key, slots_.empty() ? 0 : hash_key(key));
}

// The hash must come from hash_key() of the same key if the map has an index; without one it is
// ignored.
const Value* ValueMap::find(std::string_view key, std::uint64_t hash) const {
  if (!slots_.empty()) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = slots_[i];
      // A free slot ends the run of collisions, so the key can't be further on. No scan of the
      // entries is needed after that, because every string key is in the table.
      if (!slot) return nullptr;
      auto& [k, v] = entries_[slot - 1];
      // Slots refer to string keys only, so as_string() can't be null here.
      if (internal::same_text(*k.as_string(), key)) return &v;
    }
  }
  for (auto& [k, v] : entries_) {
    if (auto* s = k.as_string(); s && internal::same_text(*s, key)) return &v;
  }
  return nullptr;
}

// Strings take the path that can use the index. Other keys are compared one by one, which lets a
// lookup of 1.0 find an entry stored under 1.
const Value* ValueMap::find(const Value& key) const {
  if (auto* s = key.as_string()) return find(std::string_view(*s));
  for (auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace jinja
