// One render's state: the fuel left, the nesting depth, the scopes of names, and the template being run.
// A State lives on the rendering thread only; the compiled templates it walks are shared and never changed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jinja/environment.h"
#include "jinja/internal/ast.h"
#include "jinja/internal/text.h"

namespace jinja {

namespace internal {

// What importing a template whose module is a function of its free names (TemplateAst::pure_module) bound:
// its names' values, a macro by its definition (a new macro closes over each import's own scope).
struct KeptName {
  std::string_view name;  // the template's own text, as a scope holds it
  std::uint64_t hash;
  Value value;
  const MacroDef* macro = nullptr;
};
struct KeptModule {
  bool with_context = true;
  std::vector<Value> inputs;  // the free names' values the module was made from (undefined if unbound)
  std::vector<KeptName> names;
  ValueMap module;  // the module's map, its index made, none where names[i] is a macro
};

}  // namespace internal

struct Template {
  internal::TemplateAst ast;
  // The largest page a render of it has made, for the next render to make room for at once. Renders on
  // many threads note it; any of their sizes will do.
  mutable std::atomic<std::size_t> page_size{0};
  // The modules imports of it made lately, for imports that read the same values (run_import).
  mutable std::mutex kept_mutex;
  mutable std::vector<internal::KeptModule> kept;
};

namespace internal {

// What evaluation costs in fuel, in one place. A render without a budget of its own still stops after
// Options::max_steps_without_fuel steps.
namespace cost {
inline constexpr std::uint64_t node = 1;         // each expression evaluated, each statement run
inline constexpr std::uint64_t loop_pass = 1;    // each pass of a for loop
inline constexpr std::uint64_t item = 1;         // each item of a list made, sorted or filtered
inline constexpr std::uint64_t text_bytes = 16;  // text made or scanned: one step per this many bytes
}  // namespace cost

// The fuel for work over `bytes` of text (scanning, splitting, wrapping): never less than a step.
inline std::uint64_t work_cost(std::uint64_t bytes) { return bytes / cost::text_bytes + 1; }

// Sizes worked out from a template's numbers saturate instead of wrapping, so a product past 2**64 is
// refused as too large rather than paid for as a small one.
inline std::uint64_t size_times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
inline std::uint64_t size_plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// `var` names the value of a Result; its error is returned instead.
#define JINJA_TRY(var, expr)                                                  \
  auto var##_result = (expr);                                                 \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto& var = *var##_result

#define JINJA_CHECK(expr)                                                         \
  do {                                                                            \
    auto check_result_ = (expr);                                                  \
    if (!check_result_) return std::unexpected(std::move(check_result_.error())); \
  } while (0)

// The most text a render may hold at once: its output, the text being built and every large string its
// values keep alive. Past it the render fails instead of exhausting memory, whatever its fuel.
inline constexpr std::uint64_t max_text_size = 256u << 20;
inline constexpr const char* text_too_large = "the text would be larger than 256 MB";
// Lists are bounded alike: no more items than take max_text_size.
inline constexpr std::uint64_t max_list_items = max_text_size / sizeof(Value);
// Fails with invalid_operation when a text of `bytes` would pass max_text_size (for code without a State).
inline Result<void> check_text_size(std::uint64_t bytes) {
  if (bytes > max_text_size) [[unlikely]]
    return fail(ErrorKind::invalid_operation, text_too_large);
  return {};
}

// Names bound by a template, a loop, a macro call or a with block. Lookups walk to the parent; the outermost
// scope of a render also holds the context value.
// Each name keeps its hash (ValueMap::hash_key, worked out once by the compile step for a template's own
// names), so a search compares texts only where the hashes agree.
struct Var {
  std::string_view name;
  std::uint64_t hash;
  Value value;
};

struct Scope {
  std::vector<Var> vars;
  std::shared_ptr<Scope> parent;
  const Value* context = nullptr;  // only in a render's outermost scope

  const Value* find_local(std::string_view name, std::uint64_t hash) const {
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      if (it->hash == hash && same_text(it->name, name)) return &it->value;
    }
    return nullptr;
  }
  const Value* find_local(std::string_view name) const { return find_local(name, ValueMap::hash_key(name)); }
  void set(std::string_view name, std::uint64_t hash, Value v) {
    for (auto& var : vars) {
      if (var.hash == hash && same_text(var.name, name)) {
        var.value = std::move(v);
        return;
      }
    }
    vars.push_back(Var{name, hash, std::move(v)});
  }
  void set(std::string_view name, Value v) { set(name, ValueMap::hash_key(name), std::move(v)); }
};
using ScopePtr = std::shared_ptr<Scope>;
struct BlockChain;

class Namespace;

// A module this render imported, for its later imports of the same template (a face's parts import the
// kit its main template imported already): the very module again where nothing it reads can differ.
struct ImportedModule {
  const Template* from = nullptr;
  ScopePtr parent;            // the scope it was imported into, with context; none without
  std::vector<Value> inputs;  // the values of the template's free names then
  Value module;
};

}  // namespace internal

class State {
 public:
  State(const Environment& env, std::optional<std::uint64_t> fuel, Value context);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const Environment& env;
  const Template* current = nullptr;  // whose nodes are being run, for error messages
  Value context;
  std::shared_ptr<internal::Scope> root;           // holds `context`
  std::vector<internal::ImportedModule> imported;  // by this render, for run_import
  std::shared_ptr<internal::BlockChain> chain;     // of the template run now, for its blocks
  // Whether what is printed now is escaped: the environment's setting, changed inside autoescape blocks.
  bool autoescape;

  // Costs one step (or `n`); fails with out_of_fuel when the budget (or the ceiling of a render without
  // one) is spent.
  Result<void> spend(std::uint64_t n = internal::cost::node) {
    if (fuel_ < n) [[unlikely]]
      return out_of_fuel();
    fuel_ -= n;
    return {};
  }

  // Pays for `bytes` more of a string that already holds `held`, before they are built: a step per
  // cost::text_bytes, and invalid_operation when that and the large strings alive would pass max_text_size.
  // Every operation that makes text calls it.
  [[gnu::always_inline]] Result<void> produce(std::uint64_t bytes, std::uint64_t held = 0) {
    if (bytes > internal::max_text_size || held > internal::max_text_size ||
        held + bytes + held_large_ > internal::max_text_size) [[unlikely]]
      return produce_large(bytes, held);
    return spend(bytes / internal::cost::text_bytes);
  }

  // Notes a string a value holds, so that large ones count against max_text_size while they live.
  void hold(const Value& v) {
    if (v.kind() == Value::Kind::string && v.as_string()->size() >= large_text) [[unlikely]]
      hold_large(v);
  }

  // Entered by every nested evaluation; fails with nesting_limit past the environment's max_depth.
  Result<void> enter(std::size_t line) {
    line_ = line;
    if (++depth_ > max_depth_) [[unlikely]]
      return too_deep();
    return {};
  }
  void leave() { --depth_; }
  // enter() and then spend() of one step, as every statement and most expressions start, without a result
  // made for each: false when either fails, and step_error() then tells which, as those two would have.
  [[gnu::always_inline]] bool step_in(std::size_t line) {
    line_ = line;
    if (++depth_ > max_depth_ || fuel_ < internal::cost::node) [[unlikely]]
      return false;
    fuel_ -= internal::cost::node;
    return true;
  }
  Error step_error();

  Error error(ErrorKind kind, std::string message, std::size_t line) const {
    return Error{kind, std::move(message), current ? current->ast.name : std::string(), line};
  }
  // Gives an error from a filter or a host object the place it happened, if it has none.
  Error locate(Error e, std::size_t line) const {
    if (e.template_name.empty() && current) {
      e.template_name = current->ast.name;
      e.line = line;
    }
    return e;
  }

  const Template* find_template(std::string_view name) const;
  const internal::FilterFn* find_filter(std::string_view name) const;

  std::shared_ptr<internal::Scope> new_scope(std::shared_ptr<internal::Scope> parent);
  // Takes back a scope that nothing else holds any more (a macro call's, a loop pass's), for new_scope to
  // hand out again with its room for names: most calls would otherwise allocate twice.
  void recycle(std::shared_ptr<internal::Scope>&& scope);
  // Gives `v`, an empty list for call arguments, the room of an earlier call's; give_list takes it back.
  // The lists are swapped in and out of fixed places, so that none is made or destroyed here.
  void take_list(std::vector<Value>& v) {
    if (spare_count_ > 0) v.swap(spare_lists_[--spare_count_]);
  }
  void give_list(std::vector<Value>& v) {
    if (v.capacity() == 0 || v.capacity() > 64 || spare_count_ == spare_lists_.size()) return;
    v.clear();
    v.swap(spare_lists_[spare_count_++]);
  }
  // A scope a macro closes over, and every namespace: the ones a reference cycle may run through.
  void track_closure(const std::shared_ptr<internal::Scope>& scope);
  void track(const std::shared_ptr<internal::Namespace>& ns);
  std::size_t line() const { return line_; }

 private:
  Result<void> out_of_fuel();
  Result<void> produce_large(std::uint64_t bytes, std::uint64_t held);
  Result<void> too_deep();
  bool text_fits(std::uint64_t more);
  void hold_large(const Value& v);

  static constexpr std::size_t large_text = 64 * 1024;
  // The large strings made or read by the render. One that only this list still holds is gone for the
  // template: a sweep lets go of those, often enough that they never hold more than the live ones.
  std::vector<Value> large_;
  std::uint64_t held_large_ = 0;  // their sizes, the gone ones included until a sweep
  std::uint64_t sweep_at_ = 1u << 20;
  void sweep_large();

  bool limited_;
  std::size_t max_depth_;
  std::uint64_t fuel_;
  std::size_t depth_ = 0;
  std::size_t line_ = 0;
  // The scopes macros close over and the namespaces of the render, so that reference cycles among them (a
  // macro stored in the scope it closes over) are broken when the render ends.
  std::vector<std::weak_ptr<internal::Scope>> scopes_;
  std::vector<std::weak_ptr<internal::Namespace>> namespaces_;
  std::size_t compact_at_ = 64;
  std::size_t compact_namespaces_at_ = 64;
  std::vector<std::shared_ptr<internal::Scope>> spare_scopes_;
  std::array<std::vector<Value>, 32> spare_lists_;  // the first spare_count_ hold room
  std::size_t spare_count_ = 0;
};

namespace internal {

struct Lookups {
  static const Template* find_template(const Environment& env, std::string_view name) {
    return env.find_template(name);
  }
  static const FilterFn* find_filter(const Environment& env, std::string_view name) {
    return env.find_filter(name);
  }
};

}  // namespace internal

inline const Template* State::find_template(std::string_view name) const {
  return internal::Lookups::find_template(env, name);
}
inline const internal::FilterFn* State::find_filter(std::string_view name) const {
  return internal::Lookups::find_filter(env, name);
}

namespace internal {

// A `namespace()` value: the one mutable container (`{% set ns.x = 1 %}`).
class Namespace : public Object {
 public:
  ~Namespace() override;
  ValueMap values;
  Value get_item(const Value& key) const override {
    if (auto* v = values.find(key)) return *v;
    return Value::undefined(key.to_string());
  }
  std::vector<Value> keys() const override {
    std::vector<Value> k;
    for (auto& [key, v] : values) k.push_back(key);
    return k;
  }
  bool truthy() const override { return true; }
  std::string render() const override;
  std::string type_name() const override { return "Namespace"; }
};

// Text a template part rendered (a macro's or a block's output, a set block's body), as a value: safe
// from escaping again when the environment escapes what it prints.
inline Value rendered(const State& st, std::string text) {
  return st.autoescape ? Value::from_safe_string(std::move(text)) : Value::from_string(std::move(text));
}

// The evaluator (eval.cpp).
Result<Value> eval(State& st, Scope& scope, const Expr& e);
Result<void> exec(State& st, const ScopePtr& scope, const Body& body, std::string& out);
Result<Value> call_value(State& st, const Value& callee, const Args& args, std::size_t line);
// Runs a whole template in a fresh scope under `parent`; returns its scope (the module's names).
Result<ScopePtr> run_template(State& st, const Template& t, const ScopePtr& parent, std::string& out);

// Template inheritance (blocks.cpp). One run of a template (a render, an include, an import) has its
// blocks and those of the templates it extends: for each name, the blocks from the most derived
// template's down to the base's. Its top-level scope is the one every template of the chain runs in.
struct BlockChain {
  struct Entry {
    const Stmt* block;
    const Template* owner;
  };
  std::vector<std::pair<std::string_view, std::vector<Entry>>> blocks;
  ScopePtr root;
  const Template* parent = nullptr;  // what an extends that ran named, until the chain moves on to it
  std::size_t templates = 0;         // in the chain so far

  void add(const Template& t);
  const std::vector<Entry>* find(std::string_view name) const;
};
using ChainPtr = std::shared_ptr<BlockChain>;

// Renders the `index`-th block of `name` (0: the most derived) into `out`, in a scope under `scope`, with
// `super` bound to the next one. `self.<name>()` and the blocks a base renders in place come here.
Result<void> render_block(State& st, const ChainPtr& chain, std::string_view name, std::size_t index,
                          const ScopePtr& scope, std::string& out, std::size_t line);
// `self`: its attributes render the chain's blocks.
Value self_reference(const ChainPtr& chain);
// The value `name` is bound to as seen from `scope`, where it lives (a scope or the context), or in `slot`
// when it is made here (a global, an undefined value, a host context's member).
const Value* lookup_ref(Scope& scope, std::string_view name, std::uint64_t hash, Value& slot);
// A macro of `def` (from template `tmpl`) closing over `closure`, whose body escapes what it prints when
// `autoescape` is set.
Value make_macro(const MacroDef* def, ScopePtr closure, const Template* tmpl, bool autoescape);
// The definition of `v` when it is a macro a run of `t` defined in `scope` itself, else null.
const MacroDef* macro_defined_in(const Value& v, const Template& t, const Scope& scope);
// The module `s` (an import or from-import in `scope`) gives of `t`: when `t` is a pure module and an
// earlier import read the same values, its names bound again in a new scope under `scope`, without running
// `t`; else made by running `t`.
Result<Value> run_import(State& st, const Template& t, const Stmt& s, const ScopePtr& scope);

// Operations on values (ops.cpp).
Result<Value> binary_op(State& st, Op op, const Value& a, const Value& b, std::size_t line);
Result<bool> compare_op(State& st, Op op, const Value& a, const Value& b, std::size_t line);
// Ordering for comparisons and sorting: <0, 0, >0; fails for values of kinds that don't order.
Result<int> order(const Value& a, const Value& b, bool case_sensitive = true);
Result<std::vector<Value>> iterate(State& st, const Value& v, std::size_t line);
Result<Value> slice(State& st, const Value& v, const Value& start, const Value& stop, const Value& step,
                    std::size_t line);
Result<bool> contains(State& st, const Value& container, const Value& item, std::size_t line);
std::string python_type(const Value& v);
// Python's "%" string formatting. Widths and precisions are paid for (State::produce) before the padding
// is made; the caller pays for the result as a whole.
Result<std::string> percent_format(State& st, std::string_view fmt, const Value& args);
// The same with the items of a tuple, without making the tuple.
Result<std::string> percent_format(State& st, std::string_view fmt, const std::vector<Value>& items);
// Python's str.format, paid for alike.
Result<std::string> brace_format(State& st, std::string_view fmt, const Args& args);
std::string lower_text(std::string_view s);
std::string upper_text(std::string_view s);
// The string a value prints as, escaped when autoescaping (safe strings are kept).
Result<void> write_value(State& st, std::string& out, const Value& v);
// How many bytes a value prints to at least (its strings and two per item), counted only until past `stop`.
// Lists that hold one big string many times, nested, would print to more than memory holds.
std::uint64_t printed_size(const Value& v, std::uint64_t stop = max_text_size);
// printed_size() of a list or tuple holding `items`.
std::uint64_t printed_size(const std::vector<Value>& items, std::uint64_t stop = max_text_size);
// The value's to_string(), paid for with State::produce before it is made.
Result<std::string> print_text(State& st, const Value& v);

// Text operations as Python's str has them (methods.cpp).
std::vector<Value> split_text(std::string_view s, const Value& sep, std::int64_t maxsplit);
std::string replace_text(std::string_view s, std::string_view from, std::string_view to, std::int64_t count);
// The size replace_text's result will have, to check before building it.
std::uint64_t replaced_size(std::string_view s, std::string_view from, std::string_view to,
                            std::int64_t count);
std::string capitalize_text(std::string_view s);
// Case mapping and character classes as Python's str has them (case.cpp); lower_text and upper_text live
// there too.
bool is_cased(char32_t c);
bool is_upper_cp(char32_t c);
bool is_lower_cp(char32_t c);
bool is_word_cp(char32_t c);     // what regular expressions' \w matches: alphanumeric or "_"
bool is_decimal_cp(char32_t c);  // \d: a decimal digit of any script
std::string casefold_text(std::string_view s);
std::string swapcase_text(std::string_view s);
// str.title(): a capital after each uncased character.
std::string title_text(std::string_view s);
// Jinja's title filter: each word's first character upper() and the rest lower(); `is_break` separates words.
std::string title_words(std::string_view s, bool (*is_break)(char32_t));

// Methods of strings, maps and lists (methods.cpp); nullopt when there is no such method.
std::optional<Result<Value>> call_builtin_method(State& st, const Value& self, std::string_view name,
                                                 const Args& args);
// The rest of str's methods (str_methods.cpp).
std::optional<Result<Value>> call_str_method(State& st, const std::string& self, std::string_view name,
                                             const Args& args);

// Globals (globals.cpp): range, dict, namespace, cycler, joiner. Undefined when there's no such global.
Value find_global(std::string_view name);

// The built-in filters and tests (filters.cpp, checks.cpp).
const FilterFn* find_builtin_filter(std::string_view name);
const TestFn* find_builtin_test(std::string_view name);

// Compile step (compile.cpp): resolves filters and tests that are known and notes what macros use.
void compile(TemplateAst& ast, const Environment& env);

// Variable analysis (analysis.cpp).
std::vector<std::string> template_variables(const TemplateAst& ast);

}  // namespace internal
}  // namespace jinja
