// Imports: the module a template gives its importer, and the modules of pure templates kept and bound again
// instead of running the template, within a render and across renders.
#include <algorithm>
#include <mutex>
#include <optional>

#include "jinja/internal/state.h"

namespace jinja::internal {
namespace {

// The module an import gives: the names the template's run bound, keyed by the texts compiled with it. The
// scope binds them in about the order the template lists them, so each search starts where the last ended.
Result<Value> make_module(const Template& t, const ScopePtr& scope) {
  ValueMap m;
  m.reserve(scope->vars.size());
  auto& names = t.ast.locals;
  std::size_t at = 0;
  for (auto& var : scope->vars) {
    const Value* key = nullptr;
    for (std::size_t n = 0; n < names.size() && !key; ++n, at = at + 1 == names.size() ? 0 : at + 1) {
      if (names[at].first.data() == var.name.data()) key = &names[at].second;
    }
    m.push(key ? *key : Value::from_string(var.name), var.value);
  }
  return Value::map(std::move(m));
}

// The scope an import runs its template under: the importer's with context, an empty one without.
ScopePtr import_parent(State& st, const Stmt& s, const ScopePtr& scope) {
  return s.with_context ? scope : st.new_scope(nullptr);
}

// What the template's free names are bound to as seen from `scope`: undefined where nothing binds them.
std::vector<Value> module_inputs(const Template& t, Scope& scope) {
  std::vector<Value> inputs;
  inputs.reserve(t.ast.free_names.size());
  for (auto& [name, hash] : t.ast.free_names) {
    Value slot;
    inputs.push_back(*lookup_ref(scope, name, hash, slot));
  }
  return inputs;
}

// Whether a template computing with `a` computes and prints exactly what it does with `b`: the same kinds
// all the way down (1, 1.0 and true are equal but print apart), texts and numbers alike. A host's object
// or function may answer differently the next time it is asked, so it is never the same.
bool same_input(const Value& a, const Value& b) {
  if (a.is_object() || a.is_callable() || b.is_object() || b.is_callable()) return false;
  if (a.same_as(b) || (a.is_undefined() && b.is_undefined())) return true;
  if (a.kind() != b.kind() || a.is_safe() != b.is_safe() || a.is_tuple() != b.is_tuple()) return false;
  if (auto* s = a.as_string()) return *s == *b.as_string();
  if (a.kind() == Value::Kind::big) return a == b;
  if (auto* items = a.as_list()) {
    auto* others = b.as_list();
    if (a.is_range() != b.is_range() || items->size() != others->size()) return false;
    if (a.is_range()) {
      auto x = *a.as_range(), y = *b.as_range();
      if (x.start != y.start || x.stop != y.stop || x.step != y.step) return false;
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (!same_input((*items)[i], (*others)[i])) return false;
    }
    return true;
  }
  if (auto* m = a.as_map()) {
    auto& x = m->entries();
    auto& y = b.as_map()->entries();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_input(x[i].first, y[i].first) || !same_input(x[i].second, y[i].second)) return false;
    }
    return true;
  }
  return false;  // scalars of other bits
}

bool same_inputs(const std::vector<Value>& a, const std::vector<Value>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_input(a[i], b[i])) return false;
  }
  return true;
}

// Whether a value holds only data: no callable or host object anywhere inside it.
bool plain(const Value& v) {
  if (v.is_callable() || v.is_object()) return false;
  if (auto* items = v.as_list()) return std::all_of(items->begin(), items->end(), plain);
  if (auto* m = v.as_map()) {
    return std::all_of(m->begin(), m->end(), [](auto& e) { return plain(e.first) && plain(e.second); });
  }
  return true;
}

// A module's scope as a KeptModule holds it; nullopt when it holds what can't be bound again (a host's
// value, a macro closing over another scope, a list or map holding either).
std::optional<std::vector<KeptName>> kept_names(const Template& t, const ScopePtr& module_scope) {
  std::vector<KeptName> names;
  names.reserve(module_scope->vars.size());
  for (auto& var : module_scope->vars) {
    KeptName kept{var.name, var.hash, var.value};
    if (var.value.is_callable()) {
      kept.macro = macro_defined_in(var.value, t, *module_scope);
      if (!kept.macro) return std::nullopt;
      kept.value = Value();
    } else if (!plain(var.value)) {
      return std::nullopt;
    }
    names.push_back(std::move(kept));
  }
  return names;
}

// Whether a module imported into `done.parent` reads the same names as one imported into `scope` would:
// `scope` is that very scope, or the own scope of a template run under it that binds none of the names.
bool same_place(const State& st, const ImportedModule& done, const Stmt& s, const Scope& scope) {
  if (done.parent.get() == &scope) return true;
  if (!s.top_level || !st.current || scope.parent != done.parent) return false;
  for (auto& [name, hash] : done.from->ast.free_names) {
    for (auto& [local, value] : st.current->ast.locals) {
      if (local == name) return false;
    }
  }
  return true;
}

// The module of a pure template kept by the template or made by running it (run_import without the
// render's own modules).
Result<Value> kept_or_run(State& st, const Template& t, const Stmt& s, const ScopePtr& scope,
                          std::vector<Value> inputs);

}  // namespace

Result<Value> run_import(State& st, const Template& t, const Stmt& s, const ScopePtr& scope) {
  if (!t.ast.pure_module) {
    std::string discarded;
    JINJA_TRY(module_scope, run_template(st, t, import_parent(st, s, scope), discarded));
    return make_module(t, module_scope);
  }
  std::vector<Value> inputs;  // without context the module sees none of the importer's names
  if (s.with_context) inputs = module_inputs(t, *scope);
  for (auto& done : st.imported) {
    if (done.from != &t || (done.parent != nullptr) != s.with_context) continue;
    if (s.with_context && !same_place(st, done, s, *scope)) continue;
    if (same_inputs(done.inputs, inputs)) return done.module;
  }
  JINJA_TRY(module, kept_or_run(st, t, s, scope, inputs));
  if (st.imported.size() < 16)
    st.imported.push_back(ImportedModule{&t, s.with_context ? scope : nullptr, std::move(inputs), module});
  return std::move(module);
}

namespace {

Result<Value> kept_or_run(State& st, const Template& t, const Stmt& s, const ScopePtr& scope,
                          std::vector<Value> inputs) {
  {
    std::lock_guard lock(t.kept_mutex);
    for (auto& kept : t.kept) {
      if (kept.with_context != s.with_context || !same_inputs(kept.inputs, inputs)) continue;
      // The module's names as running the template binds them, in a scope of its own under the importer's,
      // and its map; a new macro for each macro, closing over the new scope.
      ScopePtr module_scope = st.new_scope(import_parent(st, s, scope));
      module_scope->vars.reserve(kept.names.size());
      ValueMap module = kept.module;
      bool macros = false;
      for (std::size_t i = 0; i < kept.names.size(); ++i) {
        auto& name = kept.names[i];
        Value v = name.value;
        if (name.macro) {
          v = make_macro(name.macro, module_scope, &t, st.env.options().autoescape);
          module.set_value(i, v);
          macros = true;
        }
        module_scope->vars.push_back(Var{name.name, name.hash, std::move(v)});
      }
      if (macros) st.track_closure(module_scope);
      return Value::map(std::move(module));
    }
  }
  std::string discarded;
  JINJA_TRY(module_scope, run_template(st, t, import_parent(st, s, scope), discarded));
  JINJA_TRY(module, make_module(t, module_scope));
  if (auto names = kept_names(t, module_scope)) {
    ValueMap map = *module.as_map();
    for (std::size_t i = 0; i < names->size(); ++i) {
      if ((*names)[i].macro) map.set_value(i, Value());
    }
    std::lock_guard lock(t.kept_mutex);
    // A few at a time: a face imports its kit with one set of values at a time.
    if (t.kept.size() >= 4) t.kept.erase(t.kept.begin());
    t.kept.push_back(KeptModule{s.with_context, std::move(inputs), std::move(*names), std::move(map)});
  }
  return std::move(module);
}

}  // namespace

}  // namespace jinja::internal
