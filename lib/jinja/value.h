// jinja::Value, what templates compute with and what a host hands to a render.
//
// Building a context:
//   jinja::ValueMap session;
//   session.push("title", jinja::Value::from_string("Fix the login"))
//          .push("since_mins", jinja::Value::from_u64(12))
//          .push("log", jinja::Value::list({jinja::Value::from_string("built")}));
//   jinja::ValueMap root;
//   root.push("sessions", jinja::Value::list({jinja::Value::map(std::move(session))}));
//   env.render("main.html", jinja::Value::map(std::move(root)));
// Values are immutable and cheap to copy (strings, lists and maps are shared by reference count), so one
// value may be read by many renders at once. Maps keep their insertion order. A host object (jinja::Object)
// is a value whose reads call back into the host, for example to record which fields a template reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jinja/error.h"

namespace jinja {

class Value;
class ValueMap;
namespace internal {
class BigInt;
}

// The deepest nesting of lists and maps a template may read; from_json cuts deeper JSON to none.
inline constexpr std::uint16_t max_value_depth = 100;
class State;  // one render's state; defined by the evaluator

// The arguments of a call: positional ones in order, then keyword ones in the order written.
struct Args {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keyword;
};

// Something a template can call: a macro, a built-in function, a bound method.
class Callable {
 public:
  virtual ~Callable() = default;
  virtual Result<Value> call(State& state, const Args& args) const = 0;
  // A call whose result is printed at once: appends what printing it gives to `out`.
  virtual Result<void> call_into(State& state, const Args& args, std::string& out) const;
  virtual std::string_view name() const = 0;
  // What printing the callable gives ("<Macro 'clock'>" for a macro).
  virtual std::string repr() const { return "<" + std::string(name()) + ">"; }
  // `callable.name` (a macro's name, arguments, ...); undefined when it has no such attribute.
  virtual Value attribute(std::string_view name) const;
};

// A host object: attribute and item lookups, iteration, length, truthiness and printing call back into the
// host. Shared by (atomic) reference count, so its methods must be safe to call from the thread rendering
// with it.
class Object {
 public:
  enum class Shape { map, sequence };
  virtual ~Object() = default;

  virtual Shape shape() const { return Shape::map; }
  // Undefined (Value::undefined()) when there is no such member or element.
  virtual Value get_item(const Value& key) const = 0;
  // `obj.name`; by default the same as obj["name"].
  virtual Value get_attr(std::string_view name) const;
  // `key in obj` for a map-shaped object; by default whether get_item finds it. A host may answer without
  // counting the test as a read of the member.
  virtual bool contains(const Value& key) const;
  // The member names of a map-shaped object, in iteration order.
  virtual std::vector<Value> keys() const { return {}; }
  // Map shape: the number of keys; sequence shape: the number of elements (fetched with get_item(i)).
  virtual std::size_t length() const;
  virtual bool truthy() const { return length() != 0; }
  virtual Result<Value> call(const Args& args) const;
  virtual Result<Value> call_method(std::string_view name, const Args& args) const;
  // What `{{ obj }}` prints; by default the printing of the map or list the object enumerates as.
  virtual std::string render() const;
  virtual std::string type_name() const = 0;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    undefined,
    none,
    boolean,
    i64,
    u64,
    f64,
    string,
    list,
    map,
    callable,
    object,
    big  // an integer past 64 bits
  };

  Value() = default;  // none
  Value(const Value& other) noexcept : head_(other.head_), bits_(other.bits_) { retain(); }
  Value(Value&& other) noexcept : head_(other.head_), bits_(other.bits_) { other.head_ = Head{}; }
  Value& operator=(const Value& other) noexcept {
    if (this != &other) {
      // `other` may live inside what this value lets go of (v = v.as_list()->front()).
      Head head = other.head_;
      Bits bits = other.bits_;
      other.retain();
      release();
      head_ = head;
      bits_ = bits;
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      // As above: `other` may live inside what this value lets go of.
      Head head = other.head_;
      Bits bits = other.bits_;
      other.head_ = Head{};
      release();
      head_ = head;
      bits_ = bits;
    }
    return *this;
  }
  ~Value() { release(); }

  static Value none() { return Value(); }
  // A missing name or member; `hint` names it for error messages.
  static Value undefined(std::string_view hint = {});
  static Value from_bool(bool b);
  static Value from_i64(std::int64_t i);
  static Value from_u64(std::uint64_t u);
  static Value from_f64(double f);
  // An integer of any size: i64 or u64 when it fits.
  static Value from_big(const internal::BigInt& n);
  static Value from_string(std::string s);
  static Value from_string(std::string_view s) { return from_string(std::string(s)); }
  static Value from_string(const char* s) { return from_string(std::string(s)); }
  // A string already escaped for HTML: printed unchanged when autoescape is on.
  static Value from_safe_string(std::string s);
  static Value list(std::vector<Value> items);
  // A list that prints as Python's tuple: "(1, 2)". Otherwise the same as a list.
  static Value tuple(std::vector<Value> items);
  // What range() gives: a list of its numbers that prints as Python's range ("range(0, 3)").
  static Value range(std::vector<Value> items, std::int64_t start, std::int64_t stop, std::int64_t step);
  static Value map(ValueMap entries);
  static Value from_callable(std::shared_ptr<const Callable> callable);
  static Value from_object(std::shared_ptr<Object> object);

  Kind kind() const { return head_.kind; }
  bool is_undefined() const { return head_.kind == Kind::undefined; }
  bool is_none() const { return head_.kind == Kind::none; }
  bool is_bool() const { return head_.kind == Kind::boolean; }
  bool is_integer() const {
    return head_.kind == Kind::i64 || head_.kind == Kind::u64 || head_.kind == Kind::big;
  }
  bool is_number() const { return is_integer() || head_.kind == Kind::f64; }  // booleans aren't numbers here
  bool is_string() const { return head_.kind == Kind::string; }
  bool is_safe() const { return head_.kind == Kind::string && (head_.flags & safe_flag); }
  bool is_list() const { return head_.kind == Kind::list; }
  bool is_tuple() const { return head_.kind == Kind::list && (head_.flags & safe_flag); }
  bool is_range() const { return head_.kind == Kind::list && (head_.flags & range_flag); }
  bool is_map() const { return head_.kind == Kind::map; }
  bool is_callable() const { return head_.kind == Kind::callable; }
  bool is_object() const { return head_.kind == Kind::object; }

  // Exact reads: nullopt (or nullptr) when the value isn't of that kind. as_i64 and as_u64 also take the
  // other integer kind and booleans when the number fits; as_f64 takes any number or boolean (an integer too
  // large for a double is infinite).
  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_f64() const;
  const std::string* as_string() const {
    return head_.kind == Kind::string ? &static_cast<const StringBox*>(bits_.box)->text : nullptr;
  }
  const std::vector<Value>* as_list() const {
    return head_.kind == Kind::list ? &static_cast<const ListBox*>(bits_.box)->items : nullptr;
  }
  const internal::BigInt* as_big() const;
  const ValueMap* as_map() const;
  const std::shared_ptr<const Callable>* as_callable() const;
  const std::shared_ptr<Object>* as_object() const;
  // What a range value was made from: range(start, stop, step).
  struct RangeBounds {
    std::int64_t start, stop, step;
  };
  std::optional<RangeBounds> as_range() const;
  // The name an undefined value stands for (may be empty).
  std::string_view undefined_hint() const;

  // Jinja's truthiness: none, undefined, false, 0, "" and empty containers are false.
  bool truthy() const;
  // Length of a string (code points), list, map or object; nullopt for anything else. Undefined has length 0.
  std::optional<std::size_t> length() const;
  // What `{{ value }}` prints (no escaping): Python's str() of the value; undefined prints nothing.
  std::string to_string() const;
  // Python's repr(): strings quoted, as inside a printed list.
  std::string repr() const;
  // `value.name` and `value[key]`; undefined when absent. An undefined value gives undefined again here:
  // the evaluator, not this, decides that reading from undefined is an error.
  Value get_attr(std::string_view name) const;
  Value get_item(const Value& key) const;

  // Python's ==: numbers by value (true == 1), containers element by element, maps regardless of order.
  friend bool operator==(const Value& a, const Value& b);

  // The same value, not merely an equal one: the same scalar, or the same shared payload.
  bool same_as(const Value& other) const {
    return head_.kind == other.head_.kind && head_.flags == other.head_.flags && bits_.u == other.bits_.u;
  }

  // How deeply lists and maps nest inside this value: 0 for a scalar, 1 for a flat list (saturates at 65535).
  std::uint16_t depth() const { return head_.depth; }

  // Short name of the kind for messages ("string", "list", "undefined", or an object's type name).
  std::string type_name() const;

 private:
  friend class State;  // counts the large strings a render holds
  friend class ValueMap;
  // A shared payload (a string, list, map, callable or host object), counted atomically: a value may be read
  // by many renders at once.
  struct Box {
    std::atomic<std::uint64_t> refs{1};
  };
  struct StringBox : Box {
    explicit StringBox(std::string s) : text(std::move(s)) {}
    std::string text;
  };
  struct ListBox : Box {
    explicit ListBox(std::vector<Value> v) : items(std::move(v)) {}
    std::vector<Value> items;
  };
  struct RangeBox;
  struct BigBox;
  struct MapBox;
  struct CallableBox;
  struct ObjectBox;

  static constexpr std::uint8_t boxed_flag = 1;  // bits_ holds a Box*
  static constexpr std::uint8_t safe_flag = 2;   // strings: safe; lists: a tuple
  static constexpr std::uint8_t range_flag = 4;  // lists: made by range(), the box a RangeBox

  // Sixteen bytes in all: copies and moves are a few word copies and, for shared payloads, a count.
  struct Head {
    Kind kind = Kind::none;
    std::uint8_t flags = 0;
    std::uint16_t depth = 0;
  };
  union Bits {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double f;
    Box* box;
  };

  static Value boxed(Kind kind, Box* box, std::uint16_t depth = 0, std::uint8_t flags = 0);
  void retain() const noexcept {
    if (head_.flags & boxed_flag) bits_.box->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if ((head_.flags & boxed_flag) && bits_.box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      free_box();
  }
  // The last owner frees the box, and a deep list or map without recursion.
  void free_box() noexcept;
  void free_deep() noexcept;
  // Moves the children of a list or map this value alone owns into `out`.
  void take_children(std::vector<Value>& out) noexcept;
  bool sole_owner() const noexcept;

  Head head_;
  Bits bits_{.u = 0};
};

// An insertion-ordered map. Keys are usually strings but may be any value (`{1: "a"}` in a template).
class ValueMap {
 public:
  using Entry = std::pair<Value, Value>;

  // Appends without looking for the key: for builders that know their keys are distinct. Chains.
  ValueMap& push(std::string_view key, Value value);
  ValueMap& push(Value key, Value value);
  // Replaces the value of an existing key in place, else appends.
  ValueMap& insert(Value key, Value value);
  ValueMap& insert(std::string_view key, Value value) {
    return insert(Value::from_string(key), std::move(value));
  }

  // Replaces the value of entry `i` (< size()); the keys stay as they are.
  void set_value(std::size_t i, Value value) { entries_[i].second = std::move(value); }

  const Value* find(std::string_view key) const;
  // With the key's hash_key() worked out beforehand (a compiled template's names are hashed once).
  const Value* find(std::string_view key, std::uint64_t hash) const;
  const Value* find(const Value& key) const;

  // The hash large maps index string keys by (FNV-1a, mixed so that its low bits spread).
  static constexpr std::uint64_t hash_key(std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    h ^= h >> 32;
    h *= 0x9e3779b97f4a7c15u;
    return h ^ (h >> 29);
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class Value;
  // Large maps (a context, an imported module) find string keys by hash once a value holds them.
  static constexpr std::size_t indexed_from = 12;
  void index_keys();
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing: an entry's index + 1, or 0 for an empty slot
};

// The boxes whose payloads the inline reads below reach.
struct Value::MapBox : Box {
  explicit MapBox(ValueMap m) : map(std::move(m)) {}
  ValueMap map;
};
struct Value::CallableBox : Box {
  explicit CallableBox(std::shared_ptr<const Callable> c) : fn(std::move(c)) {}
  std::shared_ptr<const Callable> fn;
};
struct Value::ObjectBox : Box {
  explicit ObjectBox(std::shared_ptr<Object> o) : obj(std::move(o)) {}
  std::shared_ptr<Object> obj;
};

inline const ValueMap* Value::as_map() const {
  return head_.kind == Kind::map ? &static_cast<const MapBox*>(bits_.box)->map : nullptr;
}
inline const std::shared_ptr<const Callable>* Value::as_callable() const {
  return head_.kind == Kind::callable ? &static_cast<const CallableBox*>(bits_.box)->fn : nullptr;
}
inline const std::shared_ptr<Object>* Value::as_object() const {
  return head_.kind == Kind::object ? &static_cast<const ObjectBox*>(bits_.box)->obj : nullptr;
}

}  // namespace jinja
