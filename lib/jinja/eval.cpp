// The evaluator: runs a compiled template's statements and expressions against one render's State.
// Every evaluated node and loop step costs fuel, and every nested evaluation counts against the nesting
// limit.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <typeinfo>

#include <fmt/core.h>

#include "jinja/internal/filter_util.h"
#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja {

State::State(const Environment& e, std::optional<std::uint64_t> fuel, Value ctx)
    : env(e),
      context(std::move(ctx)),
      autoescape(e.options().autoescape),
      limited_(fuel.has_value()),
      max_depth_(e.options().max_depth),
      fuel_(fuel.value_or(e.options().max_steps_without_fuel)) {
  root = std::make_shared<internal::Scope>();
  root->context = &context;
}

State::~State() {
  for (auto& w : namespaces_) {
    if (auto n = w.lock()) n->values = ValueMap();
  }
  // A macro's scope reaches the scopes around it too (an imported module's, the importer's that holds the
  // module): both links go.
  for (auto& w : scopes_) {
    if (auto s = w.lock()) {
      s->vars.clear();
      s->parent.reset();
    }
  }
}

Result<void> State::out_of_fuel() {
  fuel_ = 0;
  if (!limited_) {
    return std::unexpected(error(
        ErrorKind::out_of_fuel,
        "the template ran past " + std::to_string(env.options().max_steps_without_fuel) + " steps", line_));
  }
  return std::unexpected(error(ErrorKind::out_of_fuel, "the template used up its fuel", line_));
}

Result<void> State::produce_large(std::uint64_t bytes, std::uint64_t held) {
  if (!text_fits(held + bytes))
    return std::unexpected(error(ErrorKind::invalid_operation, internal::text_too_large, line_));
  return spend(bytes / internal::cost::text_bytes);
}

void State::sweep_large() {
  std::erase_if(large_, [](const Value& v) { return v.sole_owner(); });
  held_large_ = 0;
  for (auto& v : large_) held_large_ += v.as_string()->size();
  sweep_at_ = std::max<std::uint64_t>(1u << 20, held_large_ * 2);
}

bool State::text_fits(std::uint64_t more) {
  if (more > internal::max_text_size) return false;
  sweep_large();
  return more + held_large_ <= internal::max_text_size;
}

void State::hold_large(const Value& v) {
  // A string seen again (a name read twice) counts once.
  for (auto& held : large_) {
    if (held.bits_.box == v.bits_.box) return;
  }
  large_.push_back(v);
  held_large_ += v.as_string()->size();
  if (held_large_ > sweep_at_) sweep_large();
}

Result<void> State::too_deep() {
  --depth_;
  return std::unexpected(
      error(ErrorKind::nesting_limit, "the template nests deeper than " + std::to_string(max_depth_), line_));
}

Error State::step_error() {
  if (depth_ > max_depth_) return std::move(too_deep().error());
  --depth_;  // the step went no deeper
  return std::move(out_of_fuel().error());
}

std::shared_ptr<internal::Scope> State::new_scope(std::shared_ptr<internal::Scope> parent) {
  std::shared_ptr<internal::Scope> s;
  if (spare_scopes_.empty()) {
    s = std::make_shared<internal::Scope>();
  } else {
    s = std::move(spare_scopes_.back());
    spare_scopes_.pop_back();
  }
  s->parent = std::move(parent);
  return s;
}

void State::recycle(std::shared_ptr<internal::Scope>&& scope) {
  // Only a scope that no value holds (no macro closes over it) is handed out again.
  if (!scope || scope.use_count() != 1 || scope->context || spare_scopes_.size() >= 32 ||
      scope->vars.capacity() > 64) {
    scope.reset();
    return;
  }
  scope->vars.clear();
  scope->parent.reset();
  spare_scopes_.push_back(std::move(scope));
}

void State::track_closure(const std::shared_ptr<internal::Scope>& scope) {
  if (scopes_.size() >= compact_at_) {
    std::erase_if(scopes_, [](auto& w) { return w.expired(); });
    compact_at_ = std::max<std::size_t>(64, scopes_.size() * 2);
  }
  scopes_.push_back(scope);
}

void State::track(const std::shared_ptr<internal::Namespace>& ns) {
  if (namespaces_.size() >= compact_namespaces_at_) {
    std::erase_if(namespaces_, [](auto& w) { return w.expired(); });
    compact_namespaces_at_ = std::max<std::size_t>(64, namespaces_.size() * 2);
  }
  namespaces_.push_back(ns);
}

Result<void> Callable::call_into(State& st, const Args& args, std::string& out) const {
  auto v = call(st, args);
  if (!v) return std::unexpected(std::move(v.error()));
  return internal::write_value(st, out, *v);
}

namespace internal {
namespace {

using R = Result<Value>;

// One step in, depth and fuel checked; the Nested guard after it leaves.
#define JINJA_STEP(st, line)            \
  if (!(st).step_in(line)) [[unlikely]] \
  return std::unexpected((st).step_error())

// Depth guard: leave() on every way out.
struct Nested {
  State& st;
  ~Nested() { st.leave(); }
};

}  // namespace

const Value* lookup_ref(Scope& scope, std::string_view name, std::uint64_t hash, Value& slot) {
  for (Scope* s = &scope; s; s = s->parent.get()) {
    if (auto* v = s->find_local(name, hash)) return v;
    if (s->context) {
      if (auto* m = s->context->as_map()) {
        if (auto* v = m->find(name, hash); v && !v->is_undefined()) return v;
        continue;
      }
      Value v = s->context->get_attr(name);
      if (!v.is_undefined()) {
        slot = std::move(v);
        return &slot;
      }
    }
  }
  slot = find_global(name);
  if (slot.is_undefined()) slot = Value::undefined(name);
  return &slot;
}

namespace {

Value lookup(Scope& scope, std::string_view name, std::uint64_t hash) {
  Value slot;
  return *lookup_ref(scope, name, hash, slot);
}

// The hashes of the names the evaluator binds itself.
constexpr std::uint64_t loop_hash = ValueMap::hash_key("loop");
constexpr std::uint64_t caller_hash = ValueMap::hash_key("caller");

Result<const Value*> eval_ref(State& st, Scope& scope, const Expr& e, Value& slot);

// "data.weather" for the expression an undefined value came from.
std::string describe(const Expr& e) {
  switch (e.kind) {
    case ExprKind::name:
      return e.name;
    case ExprKind::attr:
      return describe(*e.a) + "." + e.name;
    case ExprKind::item:
      return describe(*e.a) + "[" + (e.b->kind == ExprKind::constant ? e.b->value.repr() : "...") + "]";
    case ExprKind::call:
      return describe(*e.a) + "()";
    default:
      return "value";
  }
}

Error too_deep_value(State& st, std::size_t line) {
  return st.error(ErrorKind::nesting_limit, "a value nests deeper than " + std::to_string(max_value_depth),
                  line);
}

// Python's methods that change a list or dict where it is, which a template's shared values don't have.
bool changes_in_place(const Value& self, std::string_view method) {
  static constexpr std::string_view list_methods[] = {"append", "extend", "insert", "pop",
                                                      "remove", "clear",  "sort",   "reverse"};
  static constexpr std::string_view dict_methods[] = {"update", "pop", "popitem", "setdefault", "clear"};
  if (self.is_list() && !self.is_tuple())
    return std::ranges::find(list_methods, method) != std::end(list_methods);
  if (self.is_map()) return std::ranges::find(dict_methods, method) != std::end(dict_methods);
  return false;
}

Error undefined_error(State& st, const Expr& from, std::size_t line) {
  return st.error(ErrorKind::undefined_access, fmt::format("'{}' is undefined", describe(from)), line);
}

class Macro : public Callable {
 public:
  Macro(const MacroDef* def, ScopePtr closure, const Template* tmpl, bool autoescape)
      : def_(def), closure_(std::move(closure)), tmpl_(tmpl), autoescape_(autoescape) {}

  std::string_view name() const override { return def_->name; }
  std::string repr() const override { return "<Macro '" + def_->name + "'>"; }
  const MacroDef& def() const { return *def_; }
  // Defined by a run of `t` in `scope` itself (not in a macro or loop inside it).
  bool defined_in(const Template& t, const Scope& scope) const {
    return tmpl_ == &t && closure_.get() == &scope;
  }
  Value attribute(std::string_view attr) const override {
    if (attr == "name") return def_->is_caller ? Value::none() : Value::from_string(def_->name);
    if (attr == "arguments") {
      std::vector<Value> names;
      for (auto& p : def_->params) names.push_back(Value::from_string(p.name));
      return Value::tuple(std::move(names));
    }
    if (attr == "catch_kwargs") return Value::from_bool(def_->uses_kwargs);
    if (attr == "catch_varargs") return Value::from_bool(def_->uses_varargs);
    if (attr == "caller") return Value::from_bool(def_->uses_caller);
    return Value::undefined(attr);
  }

  Result<Value> call(State& st, const Args& args) const override {
    std::string out;
    out.reserve(256);
    JINJA_CHECK(call_into(st, args, out));
    return rendered(st, std::move(out));
  }

  // The body's text goes straight into `out`: a macro called where its text is printed makes no string of
  // its own.
  Result<void> call_into(State& st, const Args& args, std::string& out) const override {
    return run(st, args, nullptr, out);
  }
  // The same, taking the positional arguments out of `args` for its parameters instead of copying them.
  Result<void> call_taking(State& st, Args& args, std::string& out) const {
    return run(st, args, &args.positional, out);
  }

 private:
  // `taken`, when given, is args.positional, whose values the call may take.
  Result<void> run(State& st, const Args& args, std::vector<Value>* taken, std::string& out) const {
    std::size_t line = st.line();
    JINJA_CHECK(st.enter(line));
    Nested guard{st};
    ScopePtr scope = st.new_scope(closure_);
    scope->vars.reserve(def_->params.size() + def_->locals + 1);
    // Which parameters the call gave; on the stack for all but very long parameter lists.
    std::array<bool, 16> bound_here{};
    std::unique_ptr<bool[]> bound_many;
    bool* bound = bound_here.data();
    if (def_->params.size() > bound_here.size()) {
      bound_many = std::make_unique<bool[]>(def_->params.size());
      bound = bound_many.get();
    }
    std::vector<Value> extra;
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
      if (i < def_->params.size()) {
        scope->vars.push_back(Var{def_->params[i].name, def_->params[i].hash,
                                  taken ? std::move((*taken)[i]) : args.positional[i]});
        bound[i] = true;
      } else if (def_->uses_varargs) {
        extra.push_back(taken ? std::move((*taken)[i]) : args.positional[i]);
      } else {
        return std::unexpected(st.error(
            ErrorKind::too_many_arguments,
            fmt::format("macro '{}' takes not more than {} argument(s)", def_->name, def_->params.size()),
            line));
      }
    }
    ValueMap kwargs;
    for (auto& [key, value] : args.keyword) {
      auto it = std::find_if(def_->params.begin(), def_->params.end(),
                             [&](const Param& p) { return p.name == key; });
      if (it != def_->params.end()) {
        std::size_t i = static_cast<std::size_t>(it - def_->params.begin());
        if (bound[i]) {
          return std::unexpected(st.error(
              ErrorKind::invalid_operation,
              fmt::format("macro '{}' got multiple values for argument '{}'", def_->name, key), line));
        }
        scope->vars.push_back(Var{it->name, it->hash, value});
        bound[i] = true;
      } else if (key == "caller" && def_->uses_caller) {
        scope->vars.push_back(Var{"caller", caller_hash, value});
      } else if (def_->uses_kwargs) {
        kwargs.push(key, value);
      } else {
        return std::unexpected(
            st.error(ErrorKind::too_many_arguments,
                     fmt::format("macro '{}' takes no keyword argument '{}'", def_->name, key), line));
      }
    }
    const Template* saved = st.current;
    st.current = tmpl_;
    for (std::size_t i = 0; i < def_->params.size(); ++i) {
      if (bound[i]) continue;
      auto& p = def_->params[i];
      if (p.default_value) {
        auto v = eval(st, *scope, *p.default_value);
        if (!v) {
          st.current = saved;
          return std::unexpected(std::move(v.error()));
        }
        scope->set(p.name, p.hash, std::move(*v));
      } else {
        scope->set(p.name, p.hash, Value::undefined(p.name));
      }
    }
    if (def_->uses_varargs) scope->set("varargs", Value::tuple(std::move(extra)));
    if (def_->uses_kwargs) scope->set("kwargs", Value::map(std::move(kwargs)));
    if (def_->uses_caller && !scope->find_local("caller", caller_hash))
      scope->set("caller", caller_hash, Value::undefined("caller"));
    // The body escapes as where it was written; what the call gives is marked safe as where it is called.
    bool caller_escapes = st.autoescape;
    st.autoescape = autoescape_;
    auto r = exec(st, scope, def_->body, out);
    st.autoescape = caller_escapes;
    st.current = saved;
    st.recycle(std::move(scope));
    return r;
  }

  const MacroDef* def_;
  ScopePtr closure_;
  const Template* tmpl_;
  bool autoescape_;
};

}  // namespace

Value make_macro(const MacroDef* def, ScopePtr closure, const Template* tmpl, bool autoescape) {
  return Value::from_callable(std::make_shared<Macro>(def, std::move(closure), tmpl, autoescape));
}

const MacroDef* macro_defined_in(const Value& v, const Template& t, const Scope& scope) {
  auto* c = v.as_callable();
  if (!c || typeid(Macro) != typeid(**c)) return nullptr;
  auto& macro = static_cast<const Macro&>(**c);
  return macro.defined_in(t, scope) ? &macro.def() : nullptr;
}

namespace {

Result<void> bind_target(State& st, Scope& scope, const Target& t, const Value& v, std::size_t line) {
  if (!t.tuple) {
    scope.set(t.names[0], t.hashes[0], v);
    return {};
  }
  JINJA_TRY(items, iterate(st, v, line));
  std::size_t wanted = t.parts.empty() ? t.names.size() : t.parts.size();
  if (items.size() != wanted) {
    return std::unexpected(
        st.error(ErrorKind::invalid_operation,
                 fmt::format("cannot unpack {} values into {} names", items.size(), wanted), line));
  }
  if (t.parts.empty()) {
    for (std::size_t i = 0; i < items.size(); ++i) scope.set(t.names[i], t.hashes[i], items[i]);
    return {};
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    JINJA_CHECK(bind_target(st, scope, t.parts[i], items[i], line));
  }
  return {};
}

Result<void> run_for(State& st, const ScopePtr& scope, const Stmt& s, const Value& iterable,
                     std::size_t depth, std::string& out);

// The items of a for loop. With an `if` filter each item is tested only when the loop reaches it (or
// when `loop.length`, `loop.last` and the like look ahead), so a condition sees what the body did to a
// namespace before it, as in Jinja2.
class LoopItems {
 public:
  using Test = std::function<Result<bool>(const Value&)>;
  LoopItems(std::vector<Value> all, Test keep) : pending_(std::move(all)), keep_(std::move(keep)) {
    if (!keep_) kept_ = std::move(pending_);
  }
  // All items of `list`, read where the list holds them.
  explicit LoopItems(Value list) : list_(std::move(list)), items_(list_.as_list()) {}
  LoopItems(const LoopItems&) = delete;
  LoopItems& operator=(const LoopItems&) = delete;

  // Whether item `i` (counting kept items) exists, testing items up to it as needed. A failing test
  // ends the loop; its error waits in error().
  bool has(std::size_t i) {
    if (items_ != &kept_) return i < items_->size();
    while (kept_.size() <= i && next_ < pending_.size() && !error_) {
      Value& item = pending_[next_++];
      auto keep = keep_(item);
      if (!keep) {
        error_ = std::move(keep.error());
      } else if (*keep) {
        kept_.push_back(std::move(item));
      }
    }
    return i < kept_.size();
  }
  std::size_t size() {
    has(static_cast<std::size_t>(-1) - 1);
    return items_->size();
  }
  const Value& operator[](std::size_t i) const { return (*items_)[i]; }
  const std::optional<Error>& error() const { return error_; }

 private:
  Value list_;
  std::vector<Value> kept_;
  const std::vector<Value>* items_ = &kept_;
  std::vector<Value> pending_;
  std::size_t next_ = 0;
  Test keep_;
  std::optional<Error> error_;
};

// The `loop` variable of a for loop.
class Loop : public Object {
 public:
  // `items` are what the loop's LoopItems is made from.
  template <class... Items>
  Loop(State& st, const Stmt& s, ScopePtr outer, std::size_t depth, Items&&... items)
      : st_(st), stmt_(s), outer_(std::move(outer)), items_(std::forward<Items>(items)...), depth_(depth) {}

  LoopItems& items() const { return items_; }

  std::size_t index0 = 0;

  Value get_item(const Value& key) const override {
    auto* s = key.as_string();
    return s ? get_attr(*s) : Value::undefined();
  }

  Value get_attr(std::string_view name) const override {
    if (name == "last") return Value::from_bool(!items_.has(index0 + 1));
    if (name == "nextitem") return items_.has(index0 + 1) ? items_[index0 + 1] : Value::undefined("nextitem");
    if (name == "previtem") return index0 > 0 ? items_[index0 - 1] : Value::undefined("previtem");
    if (name != "revindex" && name != "revindex0" && name != "length") return position(name);
    std::size_t n = items_.size();
    if (name == "revindex") return Value::from_i64(static_cast<std::int64_t>(n - index0));
    if (name == "revindex0") return Value::from_i64(static_cast<std::int64_t>(n - index0 - 1));
    return Value::from_i64(static_cast<std::int64_t>(n));
  }

  // What needs no look-ahead.
  Value position(std::string_view name) const {
    if (name == "index") return Value::from_i64(static_cast<std::int64_t>(index0 + 1));
    if (name == "index0") return Value::from_i64(static_cast<std::int64_t>(index0));
    if (name == "first") return Value::from_bool(index0 == 0);
    if (name == "depth") return Value::from_i64(static_cast<std::int64_t>(depth_ + 1));
    if (name == "depth0") return Value::from_i64(static_cast<std::int64_t>(depth_));
    return Value::undefined(name);
  }

  Result<Value> call_method(std::string_view name, const Args& args) const override {
    if (name == "cycle") {
      if (args.positional.empty()) return fail(ErrorKind::missing_argument, "no items for cycling given");
      // A power of two of items (two, most often) is picked without a division.
      std::size_t n = args.positional.size();
      return args.positional[(n & (n - 1)) == 0 ? index0 & (n - 1) : index0 % n];
    }
    if (name == "changed") {
      Value now = Value::list(args.positional);
      if (last_changed_ && *last_changed_ == now) return Value::from_bool(false);
      last_changed_ = std::move(now);
      return Value::from_bool(true);
    }
    return Object::call_method(name, args);
  }

  Result<Value> call(const Args& args) const override {
    if (!stmt_.recursive) return fail(ErrorKind::invalid_operation, "the loop isn't recursive");
    if (args.positional.size() != 1)
      return fail(ErrorKind::invalid_operation, "a recursive loop takes one iterable");
    std::string out;
    JINJA_CHECK(run_for(st_, outer_, stmt_, args.positional[0], depth_ + 1, out));
    return rendered(st_, std::move(out));
  }

  std::string render() const override {
    return "<LoopContext " + std::to_string(index0 + 1) + "/" + std::to_string(items_.size()) + ">";
  }
  std::string type_name() const override { return "LoopContext"; }
  bool truthy() const override { return true; }

 private:
  State& st_;
  const Stmt& stmt_;
  ScopePtr outer_;
  mutable LoopItems items_;
  std::size_t depth_;
  mutable std::optional<Value> last_changed_;
};

// The test of a loop's `if`, or none.
LoopItems::Test make_keep(State& st, const ScopePtr& scope, const Stmt& s) {
  LoopItems::Test keep;
  if (s.cond) {
    // The condition sees the loop's target in a scope of its own, not what the body sets.
    ScopePtr cond_scope = st.new_scope(scope);
    keep = [&st, &s, cond_scope](const Value& item) -> Result<bool> {
      JINJA_CHECK(st.spend());
      JINJA_CHECK(bind_target(st, *cond_scope, s.target, item, s.line));
      JINJA_TRY(kept, eval(st, *cond_scope, *s.cond));
      return kept.truthy();
    };
  }
  return keep;
}

Result<void> run_passes(State& st, const ScopePtr& scope, const Stmt& s, std::shared_ptr<Loop> loop,
                        std::string& out) {
  LoopItems* items = &loop->items();
  if (!items->has(0)) {
    if (items->error()) return std::unexpected(*items->error());
    return exec(st, scope, s.else_body, out);
  }
  Value loop_value = Value::from_object(loop);
  ScopePtr inner;
  std::size_t bound = 0;  // the names a pass's scope holds before its body runs: the loop and the target
  for (std::size_t i = 0; items->has(i); ++i) {
    JINJA_CHECK(st.spend(cost::loop_pass));
    // Each pass starts from the outer scope: what the body sets lives for that pass only. A pass's scope is
    // reused unless something (a macro defined in the body) kept it; it keeps the loop and the target's
    // names, and the body may have bound "loop" to something else.
    bool fresh = !inner || inner.use_count() != 1;
    if (fresh) {
      inner = st.new_scope(scope);
      inner->set("loop", loop_hash, loop_value);
    } else {
      inner->vars.erase(inner->vars.begin() + static_cast<std::ptrdiff_t>(bound), inner->vars.end());
      auto* held = inner->vars[0].value.as_object();
      if (!held || held->get() != loop.get()) inner->vars[0].value = loop_value;
    }
    loop->index0 = i;
    if (!fresh && bound == 2 && !s.target.tuple) {
      // A single name kept in the scope after "loop": it takes the item where it is.
      inner->vars[1].value = (*items)[i];
    } else {
      JINJA_CHECK(bind_target(st, *inner, s.target, (*items)[i], s.line));
    }
    if (fresh) bound = inner->vars.size();
    JINJA_CHECK(exec(st, inner, s.body, out));
    if (items->error()) break;
  }
  st.recycle(std::move(inner));
  if (items->error()) return std::unexpected(*items->error());
  return {};
}

Result<void> run_for(State& st, const ScopePtr& scope, const Stmt& s, const Value& iterable,
                     std::size_t depth, std::string& out) {
  std::shared_ptr<Loop> loop;
  if (iterable.is_list() && !s.cond) {
    // A list is walked where it is, paid for as iterate() pays.
    JINJA_CHECK(st.spend(size_times(iterable.as_list()->size(), cost::item)));
    loop = std::make_shared<Loop>(st, s, scope, depth, iterable);
  } else {
    JINJA_TRY(all, iterate(st, iterable, s.line));
    loop = std::make_shared<Loop>(st, s, scope, depth, std::move(all), make_keep(st, scope, s));
  }
  return run_passes(st, scope, s, std::move(loop), out);
}

// Gives the argument list back to the State when the call is done.
struct ArgsRecycle {
  State& st;
  Args& args;
  ~ArgsRecycle() { st.give_list(args.positional); }
};

// Fills `args`, empty until now, with a call's arguments.
Result<void> eval_args(State& st, Scope& scope, const CallArgs& ca, Args& args) {
  if (!ca.positional.empty()) st.take_list(args.positional);
  args.positional.reserve(ca.positional.size());
  for (auto& p : ca.positional) {
    JINJA_TRY(v, eval(st, scope, *p));
    args.positional.push_back(std::move(v));
  }
  if (ca.star) {
    JINJA_TRY(more, eval(st, scope, *ca.star));
    if (!more.is_list() && !more.is_map() && !more.is_string() && !more.is_object()) {
      return std::unexpected(st.error(
          ErrorKind::invalid_operation,
          fmt::format("argument after * must be an iterable, not {}", python_type(more)), ca.star->line));
    }
    JINJA_TRY(items, iterate(st, more, ca.star->line));
    for (auto& item : items) args.positional.push_back(std::move(item));
  }
  for (auto& [k, p] : ca.keyword) {
    JINJA_TRY(v, eval(st, scope, *p));
    args.keyword.emplace_back(k, std::move(v));
  }
  if (ca.double_star) {
    JINJA_TRY(more, eval(st, scope, *ca.double_star));
    const ValueMap* m = more.as_map();
    if (!m) {
      return std::unexpected(
          st.error(ErrorKind::invalid_operation,
                   fmt::format("argument after ** must be a mapping, not {}", python_type(more)),
                   ca.double_star->line));
    }
    for (auto& [k, v] : *m) args.keyword.emplace_back(k.to_string(), v);
  }
  return {};
}

// Calls `callee`; with `into`, a macro writes its text there and undefined (which prints nothing) comes back.
// A macro of the template takes the call's positional arguments instead of copies.
R call_or_write(State& st, const Value& callee, Args& args, std::size_t line, std::string* into) {
  if (auto* c = callee.as_callable(); c && into) {
    const Callable& fn = **c;
    auto r = typeid(Macro) == typeid(fn) ? static_cast<const Macro&>(fn).call_taking(st, args, *into)
                                         : fn.call_into(st, args, *into);
    if (!r) return std::unexpected(st.locate(std::move(r.error()), line));
    return Value::undefined();
  }
  return call_value(st, callee, args, line);
}

R eval_call(State& st, Scope& scope, const Expr& e, const Value* caller, std::string* into) {
  Args args;
  ArgsRecycle recycle{st, args};
  JINJA_CHECK(eval_args(st, scope, e.args, args));
  if (caller) args.keyword.emplace_back("caller", *caller);
  const Expr& callee = *e.a;
  if (callee.kind == ExprKind::attr) {
    Value held;
    JINJA_TRY(self_ref, eval_ref(st, scope, *callee.a, held));
    const Value& self = *self_ref;
    if (self.is_undefined()) return std::unexpected(undefined_error(st, *callee.a, e.line));
    if (auto* obj = self.as_object()) {
      auto r = (*obj)->call_method(callee.name, args);
      if (r || r.error().kind != ErrorKind::unknown_method) {
        if (!r) return std::unexpected(st.locate(std::move(r.error()), e.line));
        return r;
      }
      Value member = (*obj)->get_attr(callee.name);
      if (member.is_undefined()) return std::unexpected(st.locate(std::move(r.error()), e.line));
      return call_value(st, member, args, e.line);
    }
    // A dict's own methods come before its keys, as Jinja2's attribute lookup has them: foo.items() with a
    // key "items" calls the method.
    if (auto r = call_builtin_method(st, self, callee.name, args)) {
      if (!*r) return std::unexpected(st.locate(std::move(r->error()), e.line));
      return std::move(*r);
    }
    if (auto* m = self.as_map()) {
      if (auto* member = m->find(callee.name, callee.hash))
        return call_or_write(st, *member, args, e.line, into);
    }
    std::string message = fmt::format("'{}' has no method '{}'", python_type(self), callee.name);
    if (changes_in_place(self, callee.name))
      message +=
          ": a template's lists and dicts can't be changed; build a new one (items + [x]) and keep it "
          "in a namespace ({% set ns.items = ns.items + [x] %})";
    return std::unexpected(st.error(ErrorKind::undefined_access, std::move(message), e.line));
  }
  JINJA_TRY(fn, eval(st, scope, callee));
  if (fn.is_undefined()) {
    if (callee.kind == ExprKind::name) {
      return std::unexpected(
          st.error(ErrorKind::unknown_function, fmt::format("'{}' is undefined", callee.name), e.line));
    }
    return std::unexpected(undefined_error(st, callee, e.line));
  }
  return call_or_write(st, fn, args, e.line, into);
}

R apply_filter(State& st, Scope& scope, const Expr& e, const Value& input) {
  const FilterFn* f = e.filter ? e.filter : st.find_filter(e.name);
  if (!f)
    return std::unexpected(
        st.error(ErrorKind::unknown_filter, fmt::format("no filter named '{}'", e.name), e.line));
  Args args;
  ArgsRecycle recycle{st, args};
  JINJA_CHECK(eval_args(st, scope, e.args, args));
  auto r = (*f)(st, input, args);
  if (!r) return std::unexpected(st.locate(std::move(r.error()), e.line));
  return r;
}

// Runs a filter chain whose innermost input is `input` (the text of a filter block or block set).
R apply_chain(State& st, Scope& scope, const Expr& e, const Value& input) {
  Value inner = input;
  if (e.a) {
    JINJA_TRY(v, apply_chain(st, scope, *e.a, input));
    inner = std::move(v);
  }
  return apply_filter(st, scope, e, inner);
}

[[gnu::always_inline]] inline R eval_inner(State& st, Scope& scope, const Expr& e) {
  switch (e.kind) {
    case ExprKind::constant:
      return e.value;
    case ExprKind::name:
      return lookup(scope, e.name, e.hash);
    case ExprKind::attr: {
      Value held;
      JINJA_TRY(obj, eval_ref(st, scope, *e.a, held));
      if (obj->is_undefined()) return std::unexpected(undefined_error(st, *e.a, e.line));
      if (auto* m = obj->as_map()) {
        if (auto* member = m->find(e.name, e.hash)) return *member;
        return Value::undefined(e.name);
      }
      return obj->get_attr(e.name);
    }
    case ExprKind::item: {
      Value held;
      JINJA_TRY(obj, eval_ref(st, scope, *e.a, held));
      if (obj->is_undefined()) return std::unexpected(undefined_error(st, *e.a, e.line));
      Value key_held;
      JINJA_TRY(key, eval_ref(st, scope, *e.b, key_held));
      return obj->get_item(*key);
    }
    case ExprKind::slice: {
      Value held;
      JINJA_TRY(obj_ref, eval_ref(st, scope, *e.a, held));
      const Value& obj = *obj_ref;
      if (obj.is_undefined()) return std::unexpected(undefined_error(st, *e.a, e.line));
      Value parts[3];
      const Expr* exprs[3] = {e.b.get(), e.c.get(), e.d.get()};
      for (int i = 0; i < 3; ++i) {
        if (!exprs[i]) continue;
        JINJA_TRY(v, eval(st, scope, *exprs[i]));
        parts[i] = std::move(v);
      }
      return slice(st, obj, parts[0], parts[1], parts[2], e.line);
    }
    case ExprKind::unary: {
      JINJA_TRY(v, eval(st, scope, *e.a));
      if (e.op == Op::not_) return Value::from_bool(!v.truthy());
      if (v.kind() == Value::Kind::f64) return Value::from_f64(e.op == Op::neg ? -*v.as_f64() : *v.as_f64());
      if (v.is_integer() || v.is_bool()) {
        if (e.op == Op::pos) return v.is_bool() ? Value::from_i64(*v.as_i64()) : v;
        return binary_op(st, Op::sub, Value::from_i64(0), v, e.line);
      }
      return std::unexpected(st.error(
          ErrorKind::invalid_operation,
          fmt::format("bad operand type for unary {}: '{}'", e.op == Op::neg ? "-" : "+", python_type(v)),
          e.line));
    }
    case ExprKind::binary: {
      JINJA_TRY(a, eval(st, scope, *e.a));
      if (e.op == Op::and_) {
        if (!a.truthy()) return a;
        return eval(st, scope, *e.b);
      }
      if (e.op == Op::or_) {
        if (a.truthy()) return a;
        return eval(st, scope, *e.b);
      }
      JINJA_TRY(b, eval(st, scope, *e.b));
      return binary_op(st, e.op, a, b, e.line);
    }
    case ExprKind::compare: {
      JINJA_TRY(first, eval(st, scope, *e.items[0]));
      Value left = std::move(first);
      for (std::size_t i = 0; i < e.ops.size(); ++i) {
        JINJA_TRY(right, eval(st, scope, *e.items[i + 1]));
        JINJA_TRY(ok, compare_op(st, e.ops[i], left, right, e.line));
        if (!ok) return Value::from_bool(false);
        left = std::move(right);
      }
      return Value::from_bool(true);
    }
    case ExprKind::test: {
      const TestFn* t = e.test ? e.test : find_builtin_test(e.name);
      if (!t)
        return std::unexpected(
            st.error(ErrorKind::unknown_test, fmt::format("no test named '{}'", e.name), e.line));
      Value held;
      JINJA_TRY(v, eval_ref(st, scope, *e.a, held));
      Args args;
      ArgsRecycle recycle{st, args};
      JINJA_CHECK(eval_args(st, scope, e.args, args));
      auto r = (*t)(st, *v, args);
      if (!r) return std::unexpected(st.locate(std::move(r.error()), e.line));
      return Value::from_bool(*r != e.negated);
    }
    case ExprKind::filter: {
      Value held;
      if (!e.a) return apply_filter(st, scope, e, held);
      JINJA_TRY(input, eval_ref(st, scope, *e.a, held));
      return apply_filter(st, scope, e, *input);
    }
    case ExprKind::cond: {
      Value held;
      JINJA_TRY(c, eval_ref(st, scope, *e.a, held));
      if (c->truthy()) return eval(st, scope, *e.b);
      if (e.c) return eval(st, scope, *e.c);
      return Value::undefined();
    }
    case ExprKind::list:
    case ExprKind::tuple: {
      std::vector<Value> items;
      items.reserve(e.items.size());
      for (auto& item : e.items) {
        JINJA_TRY(v, eval(st, scope, *item));
        items.push_back(std::move(v));
      }
      return e.kind == ExprKind::tuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
    }
    case ExprKind::dict: {
      if (!e.entries.empty()) {
        // Keys all constant: the map made when compiling, with the values that aren't constant filled in.
        ValueMap m = *e.value.as_map();
        for (std::size_t i = 1; i < e.items.size(); i += 2) {
          const Expr& item = *e.items[i];
          if (item.kind == ExprKind::constant) continue;
          JINJA_TRY(v, eval(st, scope, item));
          m.set_value(e.entries[i / 2], std::move(v));
        }
        return Value::map(std::move(m));
      }
      ValueMap m;
      for (std::size_t i = 0; i + 1 < e.items.size(); i += 2) {
        JINJA_TRY(k, eval(st, scope, *e.items[i]));
        JINJA_TRY(v, eval(st, scope, *e.items[i + 1]));
        m.insert(std::move(k), std::move(v));
      }
      return Value::map(std::move(m));
    }
    case ExprKind::call:
      return eval_call(st, scope, e, nullptr, nullptr);
  }
  return Value::undefined();
}

// A call whose result is printed, costed and checked as eval() does any expression.
R eval_call_into(State& st, Scope& scope, const Expr& e, const Value* caller, std::string& out) {
  JINJA_STEP(st, e.line);
  Nested guard{st};
  JINJA_TRY(v, eval_call(st, scope, e, caller, &out));
  st.hold(v);
  if (v.depth() > max_value_depth) [[unlikely]]
    return std::unexpected(too_deep_value(st, e.line));
  return std::move(v);
}

Result<const Template*> find_named(State& st, const Value& name, std::size_t line) {
  if (auto* names = name.as_list()) {
    for (auto& n : *names) {
      if (auto* s = n.as_string(); s && st.find_template(*s)) return st.find_template(*s);
    }
    return std::unexpected(
        st.error(ErrorKind::not_found, fmt::format("no template of the names {}", name.repr()), line));
  }
  auto* s = name.as_string();
  if (!s)
    return std::unexpected(st.error(ErrorKind::invalid_operation, "a template name must be a string", line));
  const Template* t = st.find_template(*s);
  if (!t)
    return std::unexpected(st.error(ErrorKind::not_found, fmt::format("no template named '{}'", *s), line));
  return t;
}

// Prints `{{ x|e }}` as eval() and write_value() would, costing the same, but a text is escaped straight
// into the text being made instead of a new value of its own.
Result<void> write_escaped(State& st, Scope& scope, const Expr& e, std::string& out) {
  JINJA_STEP(st, e.line);
  Nested guard{st};
  Value held;
  JINJA_TRY(input, eval_ref(st, scope, *e.a, held));
  const std::string* text = input->as_string();
  if (!text || input->is_safe() || text->size() >= 8 * 1024) {
    Value v = escape_value(*input);
    st.hold(v);
    return write_value(st, out, v);
  }
  // Escaped where it is printed, then paid for as though paid first: a failure fails the render, whose
  // text is then dropped, and the text is short.
  std::size_t before = out.size();
  append_escaped(out, *text);
  JINJA_CHECK(st.produce(out.size() - before, before));
  return st.produce(0, out.size());
}

[[gnu::always_inline]] inline Result<void> exec_stmt(State& st, const ScopePtr& scope, const Stmt& s,
                                                     std::string& out) {
  switch (s.kind) {
    case StmtKind::text:
      JINJA_CHECK(st.produce(s.text.size(), out.size()));
      out += s.text;
      return {};
    case StmtKind::output: {
      if (s.expr->kind == ExprKind::call) {
        JINJA_TRY(v, eval_call_into(st, *scope, *s.expr, nullptr, out));
        return write_value(st, out, v);
      }
      if (s.prints_escaped) return write_escaped(st, *scope, *s.expr, out);
      Value held;
      JINJA_TRY(v, eval_ref(st, *scope, *s.expr, held));
      return write_value(st, out, *v);
    }
    case StmtKind::if_: {
      for (auto& [cond, body] : s.branches) {
        Value held;
        JINJA_TRY(c, eval_ref(st, *scope, *cond, held));
        if (c->truthy()) return exec(st, scope, body, out);
      }
      return exec(st, scope, s.else_body, out);
    }
    case StmtKind::for_: {
      Value held;
      JINJA_TRY(iterable, eval_ref(st, *scope, *s.expr, held));
      return run_for(st, scope, s, *iterable, 0, out);
    }
    case StmtKind::set: {
      JINJA_TRY(v, eval(st, *scope, *s.expr));
      if (!s.target.attr.empty()) {
        Value target = lookup(*scope, s.target.names[0], s.target.hashes[0]);
        auto* obj = target.as_object();
        auto* ns = obj ? dynamic_cast<Namespace*>(obj->get()) : nullptr;
        if (!ns) {
          return std::unexpected(st.error(ErrorKind::invalid_operation,
                                          "can't assign an attribute of a non-namespace object", s.line));
        }
        ns->values.insert(s.target.attr, std::move(v));
        return {};
      }
      return bind_target(st, *scope, s.target, v, s.line);
    }
    case StmtKind::set_block: {
      std::string text;
      JINJA_CHECK(exec(st, st.new_scope(scope), s.body, text));
      Value v = rendered(st, std::move(text));
      if (s.filters) {
        JINJA_TRY(filtered, apply_chain(st, *scope, *s.filters, v));
        v = std::move(filtered);
      }
      scope->set(s.target.names[0], s.target.hashes[0], std::move(v));
      return {};
    }
    case StmtKind::with: {
      ScopePtr inner = st.new_scope(scope);
      for (auto& [target, e] : s.assigns) {
        JINJA_TRY(v, eval(st, *scope, *e));
        JINJA_CHECK(bind_target(st, *inner, target, v, s.line));
      }
      return exec(st, inner, s.body, out);
    }
    case StmtKind::macro:
      st.track_closure(scope);
      scope->set(
          s.macro->name, s.macro->hash,
          Value::from_callable(std::make_shared<Macro>(s.macro.get(), scope, st.current, st.autoescape)));
      return {};
    case StmtKind::call_block: {
      st.track_closure(scope);
      Value caller =
          Value::from_callable(std::make_shared<Macro>(s.macro.get(), scope, st.current, st.autoescape));
      JINJA_TRY(v, eval_call_into(st, *scope, *s.expr, &caller, out));
      return write_value(st, out, v);
    }
    case StmtKind::autoescape: {
      JINJA_TRY(on, eval(st, *scope, *s.expr));
      bool outer = st.autoescape;
      st.autoescape = on.truthy();
      auto r = exec(st, st.new_scope(scope), s.body, out);
      st.autoescape = outer;
      return r;
    }
    case StmtKind::filter_block: {
      std::string text;
      JINJA_CHECK(exec(st, st.new_scope(scope), s.body, text));
      Value input = rendered(st, std::move(text));
      JINJA_TRY(v, apply_chain(st, *scope, *s.filters, input));
      return write_value(st, out, v);
    }
    case StmtKind::import:
    case StmtKind::from_import: {
      JINJA_TRY(name, eval(st, *scope, *s.expr));
      JINJA_TRY(t, find_named(st, name, s.line));
      JINJA_TRY(module, run_import(st, *t, s, scope));
      if (s.kind == StmtKind::import) {
        scope->set(s.alias, s.hashes[0], module);
        return {};
      }
      for (std::size_t i = 0; i < s.names.size(); ++i) {
        auto& [n, alias] = s.names[i];
        const Value* v = module.as_map()->find(n);
        scope->set(alias, s.hashes[i], v ? *v : Value::undefined(n));
      }
      return {};
    }
    case StmtKind::include: {
      JINJA_TRY(name, eval(st, *scope, *s.expr));
      auto t = find_named(st, name, s.line);
      if (!t) {
        if (s.ignore_missing && t.error().kind == ErrorKind::not_found) return {};
        return std::unexpected(std::move(t.error()));
      }
      JINJA_CHECK(run_template(st, **t, s.with_context ? scope : st.new_scope(nullptr), out));
      return {};
    }
    case StmtKind::extends: {
      if (st.chain->parent) {
        return std::unexpected(st.error(ErrorKind::invalid_operation, "extended multiple times", s.line));
      }
      JINJA_TRY(name, eval(st, *scope, *s.expr));
      JINJA_TRY(t, find_named(st, name, s.line));
      st.chain->parent = t;
      return {};
    }
    case StmtKind::block:
      // A template that extends another draws nothing of its own once the extends has run.
      if (st.chain->parent) return {};
      return render_block(st, st.chain, s.text, 0, s.scoped ? scope : st.chain->root, out, s.line);
  }
  return {};
}

}  // namespace

Result<Value> eval(State& st, Scope& scope, const Expr& e) {
  JINJA_STEP(st, e.line);
  Nested guard{st};
  Result<Value> r = eval_inner(st, scope, e);
  if (r) {
    st.hold(*r);
    // Values nested deeper can't be made by a template: printing and comparing them recurse.
    if (r->depth() > max_value_depth) [[unlikely]]
      r = std::unexpected(too_deep_value(st, e.line));
  }
  return r;
}

namespace {

// eval_ref() of a name; inline where a member of a name is read, the most common read of all.
[[gnu::always_inline]] inline Result<const Value*> name_ref(State& st, Scope& scope, const Expr& e,
                                                            Value& slot) {
  JINJA_STEP(st, e.line);
  Nested guard{st};
  const Value* r = lookup_ref(scope, e.name, e.hash, slot);
  st.hold(*r);
  if (r->depth() > max_value_depth) [[unlikely]]
    return std::unexpected(too_deep_value(st, e.line));
  return r;
}

// eval() without the copy: a name or a member of a map gives the value where it is bound (in a scope, the
// context or a map those hold), which no expression can rebind while the caller reads it. Other expressions
// are evaluated into `slot`. Costs and checks what eval() does.
Result<const Value*> eval_ref(State& st, Scope& scope, const Expr& e, Value& slot) {
  if (e.kind == ExprKind::name) return name_ref(st, scope, e, slot);
  if (e.kind != ExprKind::attr) {
    JINJA_TRY(v, eval(st, scope, e));
    slot = std::move(v);
    return &slot;
  }
  JINJA_STEP(st, e.line);
  Nested guard{st};
  JINJA_TRY(obj,
            e.a->kind == ExprKind::name ? name_ref(st, scope, *e.a, slot) : eval_ref(st, scope, *e.a, slot));
  if (obj->is_undefined()) return std::unexpected(undefined_error(st, *e.a, e.line));
  const Value* r = obj->is_map() ? obj->as_map()->find(e.name, e.hash) : nullptr;
  if (!r) {
    slot = obj->get_attr(e.name);
    r = &slot;
  }
  st.hold(*r);
  if (r->depth() > max_value_depth) [[unlikely]]
    return std::unexpected(too_deep_value(st, e.line));
  return r;
}

}  // namespace

Result<void> exec(State& st, const ScopePtr& scope, const Body& body, std::string& out) {
  for (auto& s : body) {
    JINJA_STEP(st, s.line);
    Nested guard{st};
    JINJA_CHECK(exec_stmt(st, scope, s, out));
  }
  return {};
}

Result<Value> call_value(State& st, const Value& callee, const Args& args, std::size_t line) {
  if (auto* c = callee.as_callable()) {
    auto r = (*c)->call(st, args);
    if (!r) return std::unexpected(st.locate(std::move(r.error()), line));
    return r;
  }
  if (auto* obj = callee.as_object()) {
    auto r = (*obj)->call(args);
    if (!r) return std::unexpected(st.locate(std::move(r.error()), line));
    return r;
  }
  return std::unexpected(st.error(ErrorKind::invalid_operation,
                                  fmt::format("'{}' object is not callable", python_type(callee)), line));
}

namespace {

// A template's top level in its chain: once an extends has run, what it prints is dropped (its sets,
// macros and imports still bind), and the template it named runs next in the same scope.
Result<void> run_chain(State& st, const Template& t, const ScopePtr& scope, std::string& out) {
  const ChainPtr& chain = st.chain;
  chain->add(t);
  std::string dropped;
  for (const Template* run = &t; run;) {
    st.current = run;
    for (auto& s : run->ast.body) {
      JINJA_STEP(st, s.line);
      Nested guard{st};
      dropped.clear();
      JINJA_CHECK(exec_stmt(st, scope, s, chain->parent ? dropped : out));
    }
    run = std::exchange(chain->parent, nullptr);
    if (!run) break;
    if (chain->templates >= st.env.options().max_depth) {
      return std::unexpected(
          st.error(ErrorKind::nesting_limit, "templates extend one another too deeply", 0));
    }
    chain->add(*run);
  }
  return {};
}

}  // namespace

Result<ScopePtr> run_template(State& st, const Template& t, const ScopePtr& parent, std::string& out) {
  const Template* saved = st.current;
  st.current = &t;
  // Another template's text escapes as the environment says, whatever block includes or imports it.
  bool outer_escapes = std::exchange(st.autoescape, st.env.options().autoescape);
  ScopePtr scope = st.new_scope(parent);
  scope->vars.reserve(t.ast.locals.size());
  Result<void> r;
  if (t.ast.blocks.empty() && !t.ast.extends) {
    r = exec(st, scope, t.ast.body, out);
  } else {
    auto chain = std::make_shared<BlockChain>();
    chain->root = scope;
    scope->set("self", self_reference(chain));
    ChainPtr saved_chain = std::exchange(st.chain, chain);
    r = run_chain(st, t, scope, out);
    st.chain = std::move(saved_chain);
  }
  st.current = saved;
  st.autoescape = outer_escapes;
  if (!r) return std::unexpected(std::move(r.error()));
  return scope;
}

}  // namespace internal
}  // namespace jinja
