// The global functions every template sees: range, dict, namespace, cycler and joiner.
#include <algorithm>

#include <fmt/core.h>

#include "jinja/internal/state.h"

namespace jinja::internal {
namespace {

// More items than this in one range() is refused even without a fuel budget: the list would not fit.
constexpr std::int64_t max_range = 1'000'000;

// Adapts any callable taking the state and the arguments to the Callable interface. The name is
// kept as a view, not copied, so its text must outlive the object; string literals meet this.
template <class F>
class Builtin : public Callable {
 public:
  Builtin(std::string_view name, F f) : name_(name), f_(std::move(f)) {}
  Result<Value> call(State& st, const Args& args) const override { return f_(st, args); }
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
  F f_;
};

template <class F>
Value builtin(std::string_view name, F f) {
  return Value::from_callable(std::make_shared<Builtin<F>>(name, std::move(f)));
}

// Takes stop, or start and stop, or start, stop and step, as positional arguments. The work runs
// in a fixed order: read the integers, reject a zero step, count the items, pay for them, check
// the limit, and only then allocate the list.
Result<Value> range(State& st, const Args& args) {
  if (!args.keyword.empty()) return fail(ErrorKind::too_many_arguments, "range() takes no keyword arguments");
  if (args.positional.empty())
    return fail(ErrorKind::missing_argument, "range expected at least 1 argument, got 0");
  if (args.positional.size() > 3)
    return fail(ErrorKind::too_many_arguments, "range expected at most 3 arguments");
  std::int64_t n[3] = {0, 0, 0};
  for (std::size_t i = 0; i < args.positional.size(); ++i) {
    auto& a = args.positional[i];
    auto v = a.as_i64();
    // The kind is checked as well as the conversion, so a float is refused even when it holds a
    // whole number.
    if (!v || a.kind() == Value::Kind::f64) {
      return fail(ErrorKind::bad_conversion,
                  fmt::format("'{}' object cannot be interpreted as an integer", python_type(a)));
    }
    n[i] = *v;
  }
  std::int64_t start = 0, stop, step = 1;
  if (args.positional.size() == 1) {
    stop = n[0];
  } else {
    start = n[0];
    stop = n[1];
    if (args.positional.size() == 3) step = n[2];
  }
  if (step == 0) return fail(ErrorKind::invalid_operation, "range() arg 3 must not be zero");
  // The count is 128 bits wide because the distance between two 64-bit bounds can exceed 64 bits.
  // It stays 0 when the step points away from stop, which gives an empty range and not an error.
  __int128 count = 0;
  // The division rounds up, so a last partial step still counts. For range(0, 10, 3) this is (10 -
  // 0 + 3 - 1) / 3 = 4, giving 0, 3, 6 and 9.
  if (step > 0 && stop > start) count = (static_cast<__int128>(stop) - start + step - 1) / step;
  if (step < 0 && stop < start) count = (static_cast<__int128>(start) - stop - step - 1) / -step;
  // Each item is paid for before the list is made, so a huge range runs out of fuel instead of memory.
  if (auto r = st.spend(static_cast<std::uint64_t>(std::min<__int128>(count, INT64_MAX))); !r)
    return std::unexpected(r.error());
  // Exactly max_range items are still accepted. This check comes after the spend, so a refused
  // range has already been charged.
  if (count > max_range) {
    return fail(ErrorKind::invalid_operation, fmt::format("range() of {} items is too long (at most {})",
                                                          static_cast<long long>(count), max_range));
  }
  std::vector<Value> items;
  items.reserve(static_cast<std::size_t>(count));
  // The 128-bit index makes start + i * step a 128-bit sum. Every item lies from start up to but
  // not including stop, so the cast back to 64 bits keeps its value.
  for (__int128 i = 0; i < count; ++i)
    items.push_back(Value::from_i64(static_cast<std::int64_t>(start + i * step)));
  return Value::range(std::move(items), start, stop, step);
}

// Hands out its items in turn, starting over after the last. With no items, both current and
// next() give none, which also keeps the modulo from dividing by zero.
class Cycler : public Object {
 public:
  explicit Cycler(std::vector<Value> items) : items_(std::move(items)) {}
  Value get_item(const Value& key) const override {
    auto* s = key.as_string();
    return s ? get_attr(*s) : Value::undefined();
  }
  Value get_attr(std::string_view name) const override {
    if (name == "current") return items_.empty() ? Value::none() : items_[pos_];
    return Value::undefined(name);
  }
  Result<Value> call_method(std::string_view name, const Args& args) const override {
    if (name == "next") {
      if (items_.empty()) return Value::none();
      // The item is taken before the position moves, so current afterwards shows what the
      // following next() will return. With items a and b, next() returns a and current becomes b;
      // the next call returns b and wraps to a.
      Value v = items_[pos_];
      pos_ = (pos_ + 1) % items_.size();
      return v;
    }
    if (name == "reset") {
      pos_ = 0;
      return Value::none();
    }
    return Object::call_method(name, args);
  }
  bool truthy() const override { return true; }
  std::string render() const override { return "<Cycler>"; }
  std::string type_name() const override { return "Cycler"; }

 private:
  std::vector<Value> items_;
  // Mutable because call_method is const. It stays below items_.size() whenever there are items.
  mutable std::size_t pos_ = 0;
};

// Gives an empty string on the first call and the separator on each later one, so calling it
// before every item of a loop puts separators only between items.
class Joiner : public Object {
 public:
  explicit Joiner(std::string sep) : sep_(std::move(sep)) {}
  Value get_item(const Value&) const override { return Value::undefined(); }
  Result<Value> call(const Args&) const override {
    if (!used_) {
      used_ = true;
      return Value::from_string("");
    }
    return Value::from_string(sep_);
  }
  bool truthy() const override { return true; }
  std::string render() const override { return "<Joiner>"; }
  std::string type_name() const override { return "Joiner"; }

 private:
  std::string sep_;
  mutable bool used_ = false;
};

// What Python's dict(*args, **kwargs) makes, as dict() and namespace() take it: at most one mapping or
// sequence of pairs, then the keywords.
Result<ValueMap> dict_of(const Args& args) {
  ValueMap m;
  if (args.positional.size() > 1)
    return fail(ErrorKind::too_many_arguments,
                fmt::format("dict expected at most 1 argument, got {}", args.positional.size()));
  if (!args.positional.empty()) {
    const Value& src = args.positional[0];
    if (auto* map = src.as_map()) {
      for (auto& [k, v] : *map) m.insert(k, v);
    } else if (auto* items = src.as_list()) {
      for (std::size_t i = 0; i < items->size(); ++i) {
        auto* pair = (*items)[i].as_list();
        // For an element that is not a list, the length serves only the error message. A
        // three-item list reports length 3, while a number gets the "cannot convert" text.
        std::size_t n = pair ? pair->size() : (*items)[i].length().value_or(0);
        if (!pair || n != 2) {
          return fail(
              ErrorKind::invalid_operation,
              pair || (*items)[i].is_string()
                  ? fmt::format("dictionary update sequence element #{} has length {}; 2 is required", i, n)
                  : fmt::format("cannot convert dictionary update sequence element #{} to a sequence", i));
        }
        m.insert((*pair)[0], (*pair)[1]);
      }
    } else if (auto* obj = src.as_object(); obj && (*obj)->shape() == Object::Shape::map) {
      for (auto& k : (*obj)->keys()) m.insert(k, (*obj)->get_item(k));
    } else if (!src.is_undefined()) {
      // An undefined argument does not come here: it counts as an empty source, and just the
      // keywords are added.
      return fail(ErrorKind::invalid_operation, fmt::format("'{}' object is not iterable", python_type(src)));
    }
  }
  for (auto& [k, v] : args.keyword) m.insert(k, v);
  return m;
}

}  // namespace

// The outermost destructor on a thread owns the queue and runs the loop. Destructors triggered
// from inside that loop see pending set, hand over their values and return, so a long chain does
// not deepen the stack level by level.
Namespace::~Namespace() {
  // Namespaces can hold namespaces in chains of any length; free them one level at a time, not recursively.
  thread_local std::vector<ValueMap>* pending = nullptr;
  if (pending) {
    pending->push_back(std::move(values));
    return;
  }
  std::vector<ValueMap> queue;
  pending = &queue;
  queue.push_back(std::move(values));
  while (!queue.empty()) {
    // The map is moved out and popped before it dies at the end of the iteration, because its
    // destruction can push more maps onto this same queue.
    ValueMap next = std::move(queue.back());
    queue.pop_back();
  }
  // Must be cleared before queue goes out of scope, or the next namespace freed on this thread
  // would push into a dead vector.
  pending = nullptr;
}

std::string Namespace::render() const {
  // A namespace may hold itself; print such a loop once.
  thread_local std::vector<const Namespace*> printing;
  // The list holds just the namespaces now being printed, outermost first. One that appears twice
  // side by side is therefore printed in full both times, and only one nested inside itself is
  // shortened.
  if (std::find(printing.begin(), printing.end(), this) != printing.end()) return "<Namespace ...>";
  printing.push_back(this);
  std::string out = "<Namespace " + Value::map(values).repr() + ">";
  printing.pop_back();
  return out;
}

// The first call builds all five functions, whichever name is asked for, and later calls reuse
// them. An unknown name gives an undefined value that carries the name.
Value find_global(std::string_view name) {
  // Never destroyed: a drawing given up on at its time limit may still use them as the process exits.
  static const Value& range_fn = *new Value(builtin("range", range));
  static const Value& dict_fn = *new Value(builtin("dict", [](State&, const Args& args) -> Result<Value> {
    JINJA_TRY(m, dict_of(args));
    return Value::map(std::move(m));
  }));
  static const Value& namespace_fn =
      *new Value(builtin("namespace", [](State& st, const Args& args) -> Result<Value> {
        auto ns = std::make_shared<Namespace>();
        JINJA_TRY(m, dict_of(args));
        ns->values = std::move(m);
        st.track(ns);
        return Value::from_object(ns);
      }));
  static const Value& cycler_fn = *new Value(builtin("cycler", [](State&, const Args& args) -> Result<Value> {
    return Value::from_object(std::make_shared<Cycler>(args.positional));
  }));
  static const Value& joiner_fn = *new Value(builtin("joiner", [](State&, const Args& args) -> Result<Value> {
    std::string sep = ", ";
    if (!args.positional.empty()) sep = args.positional[0].to_string();
    // Keywords are read after the positional argument, so sep wins when both are given: joiner(";
    // ", sep="|") uses "|".
    for (auto& [k, v] : args.keyword) {
      if (k == "sep") sep = v.to_string();
    }
    return Value::from_object(std::make_shared<Joiner>(sep));
  }));
  if (name == "range") return range_fn;
  if (name == "dict") return dict_fn;
  if (name == "namespace") return namespace_fn;
  if (name == "cycler") return cycler_fn;
  if (name == "joiner") return joiner_fn;
  return Value::undefined(name);
}

}  // namespace jinja::internal
