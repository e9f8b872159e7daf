// The compile step: resolves built-in and registered filters and tests once, makes literals of constants
// once, and notes which of the special names (varargs, kwargs, caller) each macro reads, so that calls can
// check their arguments.
#include <algorithm>

#include "jinja/internal/state.h"

namespace jinja::internal {
namespace {

void compile_expr(Expr* e, const Environment& env);

void compile_args(CallArgs& args, const Environment& env) {
  for (auto& p : args.positional) compile_expr(p.get(), env);
  for (auto& [k, p] : args.keyword) compile_expr(p.get(), env);
  compile_expr(args.star.get(), env);
  compile_expr(args.double_star.get(), env);
}

// A list, tuple or dict literal of constants (a face's table of colours) is made once, here, and shared by
// every render instead of being built anew each time.
void fold_literal(Expr& e) {
  if (e.kind != ExprKind::list && e.kind != ExprKind::tuple && e.kind != ExprKind::dict) return;
  for (auto& item : e.items) {
    if (item->kind != ExprKind::constant) return;
  }
  Value folded;
  if (e.kind == ExprKind::dict) {
    ValueMap m;
    for (std::size_t i = 0; i + 1 < e.items.size(); i += 2)
      m.insert(e.items[i]->value, e.items[i + 1]->value);
    folded = Value::map(std::move(m));
  } else {
    std::vector<Value> items;
    items.reserve(e.items.size());
    for (auto& item : e.items) items.push_back(item->value);
    folded = e.kind == ExprKind::tuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
  }
  // Deeper values are refused where they are evaluated; leave those to that check.
  if (folded.depth() > max_value_depth) return;
  e.items.clear();
  e.value = std::move(folded);
  e.kind = ExprKind::constant;
}

// A dict literal whose keys are all constants (a face's table of colours with a value or two worked out)
// is made once with its constant values, and a render copies it and fills in the rest: no key is looked
// for or hashed then.
void shape_dict(Expr& e) {
  if (e.kind != ExprKind::dict) return;
  for (std::size_t i = 0; i < e.items.size(); i += 2) {
    if (e.items[i]->kind != ExprKind::constant) return;
  }
  ValueMap m;
  std::vector<std::uint32_t> entries;
  for (std::size_t i = 0; i + 1 < e.items.size(); i += 2) {
    const Expr& v = *e.items[i + 1];
    const Value& key = e.items[i]->value;
    m.insert(key, v.kind == ExprKind::constant ? v.value : Value());
    std::uint32_t at = 0;
    while (!(m.entries()[at].first == key)) ++at;
    entries.push_back(at);
  }
  Value shaped = Value::map(std::move(m));
  if (shaped.depth() > max_value_depth) return;
  e.value = std::move(shaped);
  e.entries = std::move(entries);
}

void compile_expr(Expr* e, const Environment& env) {
  if (!e) return;
  if (e->kind == ExprKind::filter) e->filter = Lookups::find_filter(env, e->name);
  if (e->kind == ExprKind::test) e->test = find_builtin_test(e->name);
  if (e->kind == ExprKind::name || e->kind == ExprKind::attr) e->hash = ValueMap::hash_key(e->name);
  compile_expr(e->a.get(), env);
  compile_expr(e->b.get(), env);
  compile_expr(e->c.get(), env);
  compile_expr(e->d.get(), env);
  for (auto& item : e->items) compile_expr(item.get(), env);
  compile_args(e->args, env);
  fold_literal(*e);
  shape_dict(*e);
}

void compile_body(Body& body, const Environment& env);

// The names a body binds in the scope it runs in (its sets, macros and imports, and those of its if
// branches, which run in the same scope; loops, with blocks and macros have scopes of their own), each with
// its text as a value for the module an import makes.
void collect_locals(const Body& body, std::vector<std::pair<std::string_view, Value>>& out) {
  auto add = [&](const std::string& name) { out.emplace_back(name, Value::from_string(name)); };
  for (auto& s : body) {
    switch (s.kind) {
      case StmtKind::set:
      case StmtKind::set_block:
        if (s.target.attr.empty()) {
          for (auto& n : s.target.names) add(n);
        }
        break;
      case StmtKind::macro:
        add(s.macro->name);
        break;
      case StmtKind::import:
        add(s.alias);
        break;
      case StmtKind::from_import:
        for (auto& [n, alias] : s.names) add(alias);
        break;
      case StmtKind::if_:
        for (auto& [cond, b] : s.branches) collect_locals(b, out);
        collect_locals(s.else_body, out);
        break;
      default:
        break;
    }
  }
}

void compile_target(Target& t) {
  t.hashes.clear();
  for (auto& n : t.names) t.hashes.push_back(ValueMap::hash_key(n));
  for (auto& part : t.parts) compile_target(part);
}

void compile_macro(MacroDef& m, const Environment& env) {
  m.hash = ValueMap::hash_key(m.name);
  for (auto& p : m.params) {
    p.hash = ValueMap::hash_key(p.name);
    compile_expr(p.default_value.get(), env);
  }
  compile_body(m.body, env);
  m.uses_varargs = body_reads(m.body, "varargs");
  m.uses_kwargs = body_reads(m.body, "kwargs");
  m.uses_caller = body_reads(m.body, "caller");
  std::vector<std::pair<std::string_view, Value>> locals;
  collect_locals(m.body, locals);
  m.locals = locals.size();
}

// `{{ x|e }}`: the built-in escape filter without arguments, whose result is printed at once.
bool is_printed_escape(const Expr& e) {
  static const FilterFn* const e_filter = find_builtin_filter("e");
  static const FilterFn* const escape_filter = find_builtin_filter("escape");
  return e.kind == ExprKind::filter && e.a && e.filter &&
         (e.filter == e_filter || e.filter == escape_filter) && e.args.positional.empty() &&
         e.args.keyword.empty() && !e.args.star && !e.args.double_star;
}

void compile_body(Body& body, const Environment& env) {
  for (auto& s : body) {
    compile_expr(s.expr.get(), env);
    if (s.kind == StmtKind::output) s.prints_escaped = is_printed_escape(*s.expr);
    compile_expr(s.cond.get(), env);
    compile_expr(s.filters.get(), env);
    compile_target(s.target);
    for (auto& [cond, b] : s.branches) {
      compile_expr(cond.get(), env);
      compile_body(b, env);
    }
    for (auto& [t, e] : s.assigns) {
      compile_target(t);
      compile_expr(e.get(), env);
    }
    s.hashes.clear();
    if (s.kind == StmtKind::import) s.hashes.push_back(ValueMap::hash_key(s.alias));
    for (auto& [n, alias] : s.names) s.hashes.push_back(ValueMap::hash_key(alias));
    compile_body(s.body, env);
    compile_body(s.else_body, env);
    if (s.macro) compile_macro(*s.macro, env);
  }
}

// Whether every call of a body is of one of `callables` (the template's own macros, caller) and it reads
// no stateful global: what running it makes then depends only on the values it reads.
bool calls_only(const Body& body, const std::vector<std::string_view>& callables);

bool expr_calls_only(const Expr* e, const std::vector<std::string_view>& callables) {
  if (!e) return true;
  if (e->kind == ExprKind::name &&
      (e->name == "namespace" || e->name == "cycler" || e->name == "joiner" || e->name == "lipsum"))
    return false;
  if (e->kind == ExprKind::call &&
      (e->a->kind != ExprKind::name ||
       std::find(callables.begin(), callables.end(), e->a->name) == callables.end()))
    return false;
  for (const Expr* sub :
       {e->a.get(), e->b.get(), e->c.get(), e->d.get(), e->args.star.get(), e->args.double_star.get()}) {
    if (!expr_calls_only(sub, callables)) return false;
  }
  for (auto& item : e->items) {
    if (!expr_calls_only(item.get(), callables)) return false;
  }
  for (auto& p : e->args.positional) {
    if (!expr_calls_only(p.get(), callables)) return false;
  }
  for (auto& [k, p] : e->args.keyword) {
    if (!expr_calls_only(p.get(), callables)) return false;
  }
  return true;
}

bool calls_only(const Body& body, const std::vector<std::string_view>& callables) {
  for (auto& s : body) {
    if (s.kind == StmtKind::import || s.kind == StmtKind::from_import || s.kind == StmtKind::include ||
        s.kind == StmtKind::extends)
      return false;
    for (const Expr* e : {s.expr.get(), s.cond.get(), s.filters.get()}) {
      if (!expr_calls_only(e, callables)) return false;
    }
    for (auto& [c, b] : s.branches) {
      if (!expr_calls_only(c.get(), callables) || !calls_only(b, callables)) return false;
    }
    for (auto& [t, e] : s.assigns) {
      if (!expr_calls_only(e.get(), callables)) return false;
    }
    if (!calls_only(s.body, callables) || !calls_only(s.else_body, callables)) return false;
    if (s.macro) {
      for (auto& p : s.macro->params) {
        if (!expr_calls_only(p.default_value.get(), callables)) return false;
      }
      if (!calls_only(s.macro->body, callables)) return false;
    }
  }
  return true;
}

// Marks the imports that run in the template's own scope: those of its body and of its if branches.
void mark_top_level(Body& body) {
  for (auto& s : body) {
    if (s.kind == StmtKind::import || s.kind == StmtKind::from_import) s.top_level = true;
    if (s.kind != StmtKind::if_) continue;
    for (auto& [c, b] : s.branches) mark_top_level(b);
    mark_top_level(s.else_body);
  }
}

void note_module_inputs(TemplateAst& ast) {
  for (auto& path : template_variables(ast)) {
    std::string name = path.substr(0, path.find_first_of(".["));
    if (ast.free_names.empty() || ast.free_names.back().first != name)
      ast.free_names.emplace_back(name, ValueMap::hash_key(name));
  }
  std::vector<std::string_view> callables{"caller"};
  for (auto& s : ast.body) {
    if (s.kind == StmtKind::macro) callables.push_back(s.macro->name);
  }
  ast.pure_module = calls_only(ast.body, callables);
}

// Every block and extends of a body, however deep it stands.
void collect_blocks(const Body& body, TemplateAst& ast) {
  for (const Stmt& s : body) {
    if (s.kind == StmtKind::block) ast.blocks.emplace_back(s.text, &s);
    if (s.kind == StmtKind::extends) {
      ast.extends = true;
      if (s.expr->kind == ExprKind::constant && s.expr->value.as_string())
        ast.parents.push_back(*s.expr->value.as_string());
    }
    for (auto& [c, b] : s.branches) collect_blocks(b, ast);
    collect_blocks(s.body, ast);
    collect_blocks(s.else_body, ast);
    if (s.macro) collect_blocks(s.macro->body, ast);
  }
}

}  // namespace

void compile(TemplateAst& ast, const Environment& env) {
  compile_body(ast.body, env);
  ast.blocks.clear();
  ast.parents.clear();
  collect_blocks(ast.body, ast);
  collect_locals(ast.body, ast.locals);
  mark_top_level(ast.body);
  note_module_inputs(ast);
}

}  // namespace jinja::internal
