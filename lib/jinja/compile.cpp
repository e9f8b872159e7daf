// The compile step: resolves built-in and registered filters and tests once, makes literals of constants
// once, and notes which of the special names (varargs, kwargs, caller) each macro reads, so that calls can
// check their arguments.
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
}

void compile_macro(MacroDef& m, const Environment& env) {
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
    for (auto& [n, e] : s.assigns) compile_expr(e.get(), env);
    compile_body(s.body, env);
    compile_body(s.else_body, env);
    if (s.macro) compile_macro(*s.macro, env);
  }
}

}  // namespace

void compile(TemplateAst& ast, const Environment& env) {
  compile_body(ast.body, env);
  collect_locals(ast.body, ast.locals);
}

}  // namespace jinja::internal
