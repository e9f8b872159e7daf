// Variable analysis: the names a template reads without setting them itself, with attribute reads written as
// dotted paths ("data.weather.temp") and index reads as "[]" ("sessions[].title").
#include <algorithm>
#include <set>

#include "jinja/internal/state.h"

namespace jinja::internal {
namespace {

bool is_global(std::string_view n) {
  return n == "range" || n == "dict" || n == "namespace" || n == "cycler" || n == "joiner" || n == "lipsum" ||
         n == "self";
}

class Analyzer {
 public:
  std::set<std::string> found;

  void body(const Body& b) {
    for (auto& s : b) stmt(s);
  }

  void top(const Body& b) {
    // Macros may read top-level names set after them, so those count as bound inside every macro.
    for (auto& s : b) collect_bound(s, top_names_);
    scopes_.emplace_back();
    body(b);
  }

 private:
  std::vector<std::set<std::string>> scopes_;
  std::set<std::string> top_names_;
  int in_macro_ = 0;

  static void collect_bound(const Stmt& s, std::set<std::string>& names) {
    switch (s.kind) {
      case StmtKind::set:
      case StmtKind::set_block:
        names.insert(s.target.names.begin(), s.target.names.end());
        break;
      case StmtKind::macro:
        names.insert(s.macro->name);
        break;
      case StmtKind::import:
        names.insert(s.alias);
        break;
      case StmtKind::from_import:
        for (auto& [n, alias] : s.names) names.insert(alias);
        break;
      case StmtKind::if_:
        for (auto& [c, b] : s.branches) {
          for (auto& inner : b) collect_bound(inner, names);
        }
        for (auto& inner : s.else_body) collect_bound(inner, names);
        break;
      default:
        break;
    }
  }

  bool bound(std::string_view n) const {
    for (auto& s : scopes_) {
      if (s.count(std::string(n))) return true;
    }
    return in_macro_ > 0 && top_names_.count(std::string(n));
  }
  void bind(const std::string& n) { scopes_.back().insert(n); }

  // The path an attribute/item chain reads, or empty when its root is bound or isn't a name.
  std::string path(const Expr& e) {
    switch (e.kind) {
      case ExprKind::name:
        return bound(e.name) || is_global(e.name) ? std::string() : e.name;
      case ExprKind::attr: {
        std::string p = path(*e.a);
        return p.empty() ? p : p + "." + e.name;
      }
      case ExprKind::item: {
        std::string p = path(*e.a);
        expr(*e.b);
        if (p.empty()) return p;
        if (e.b->kind == ExprKind::constant && e.b->value.is_string())
          return p + "." + *e.b->value.as_string();
        return p + "[]";
      }
      default:
        return {};
    }
  }

  bool is_chain(const Expr& e) {
    if (e.kind == ExprKind::name) return true;
    if (e.kind == ExprKind::attr || e.kind == ExprKind::item) return is_chain(*e.a);
    return false;
  }

  void args(const CallArgs& a) {
    for (auto& p : a.positional) expr(*p);
    for (auto& [k, p] : a.keyword) expr(*p);
    if (a.star) expr(*a.star);
    if (a.double_star) expr(*a.double_star);
  }

  void expr(const Expr& e) {
    if (is_chain(e)) {
      std::string p = path(e);
      if (!p.empty()) found.insert(p);
      return;  // path() visited the indexes inside the chain
    }
    if (e.kind == ExprKind::call && e.a->kind == ExprKind::attr && is_chain(*e.a->a)) {
      // obj.method(...): the receiver is read; the method name is not a field.
      expr(*e.a->a);
      args(e.args);
      return;
    }
    if (e.a) expr(*e.a);
    if (e.b) expr(*e.b);
    if (e.c) expr(*e.c);
    if (e.d) expr(*e.d);
    for (auto& item : e.items) expr(*item);
    args(e.args);
  }

  void macro(const MacroDef& m, bool is_caller) {
    scopes_.emplace_back();
    for (auto& p : m.params) {
      if (p.default_value) expr(*p.default_value);
      bind(p.name);
    }
    for (const char* n : {"varargs", "kwargs", "caller"}) bind(n);
    (void)is_caller;
    ++in_macro_;
    body(m.body);
    --in_macro_;
    scopes_.pop_back();
  }

  void stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::text:
        return;
      case StmtKind::output:
        expr(*s.expr);
        return;
      case StmtKind::if_:
        for (auto& [c, b] : s.branches) {
          expr(*c);
          body(b);
        }
        body(s.else_body);
        return;
      case StmtKind::for_: {
        expr(*s.expr);
        scopes_.emplace_back();
        for (auto& n : s.target.names) bind(n);
        bind("loop");
        if (s.cond) expr(*s.cond);
        body(s.body);
        scopes_.pop_back();
        body(s.else_body);
        return;
      }
      case StmtKind::set:
        expr(*s.expr);
        if (s.target.attr.empty()) {
          for (auto& n : s.target.names) bind(n);
        } else if (!bound(s.target.names[0])) {
          found.insert(s.target.names[0]);
        }
        return;
      case StmtKind::set_block:
        scopes_.emplace_back();
        body(s.body);
        scopes_.pop_back();
        if (s.filters) expr(*s.filters);
        bind(s.target.names[0]);
        return;
      case StmtKind::with:
        for (auto& [t, e] : s.assigns) expr(*e);
        scopes_.emplace_back();
        for (auto& [t, e] : s.assigns) {
          for (auto& n : t.names) bind(n);
        }
        body(s.body);
        scopes_.pop_back();
        return;
      case StmtKind::macro:
        bind(s.macro->name);
        macro(*s.macro, false);
        return;
      case StmtKind::call_block:
        expr(*s.expr);
        macro(*s.macro, true);
        return;
      case StmtKind::autoescape:
        expr(*s.expr);
        scopes_.emplace_back();
        body(s.body);
        scopes_.pop_back();
        return;
      case StmtKind::filter_block:
        expr(*s.filters);
        scopes_.emplace_back();
        body(s.body);
        scopes_.pop_back();
        return;
      case StmtKind::import:
        expr(*s.expr);
        bind(s.alias);
        return;
      case StmtKind::from_import:
        expr(*s.expr);
        for (auto& [n, alias] : s.names) bind(alias);
        return;
      case StmtKind::include:
      case StmtKind::extends:
        expr(*s.expr);
        return;
      case StmtKind::block:
        scopes_.emplace_back();
        bind("super");
        body(s.body);
        scopes_.pop_back();
        return;
    }
  }
};

bool expr_reads(const Expr& e, std::string_view name) {
  if (e.kind == ExprKind::name && e.name == name) return true;
  for (const Expr* sub : {e.a.get(), e.b.get(), e.c.get(), e.d.get()}) {
    if (sub && expr_reads(*sub, name)) return true;
  }
  for (auto& item : e.items) {
    if (expr_reads(*item, name)) return true;
  }
  for (auto& p : e.args.positional) {
    if (expr_reads(*p, name)) return true;
  }
  for (auto& [k, p] : e.args.keyword) {
    if (expr_reads(*p, name)) return true;
  }
  for (auto* p : {e.args.star.get(), e.args.double_star.get()}) {
    if (p && expr_reads(*p, name)) return true;
  }
  return false;
}

}  // namespace

bool body_reads(const Body& body, std::string_view name) {
  for (auto& s : body) {
    for (const Expr* e : {s.expr.get(), s.cond.get(), s.filters.get()}) {
      if (e && expr_reads(*e, name)) return true;
    }
    for (auto& [c, b] : s.branches) {
      if (expr_reads(*c, name) || body_reads(b, name)) return true;
    }
    for (auto& [t, e] : s.assigns) {
      if (expr_reads(*e, name)) return true;
    }
    if (s.kind != StmtKind::macro && (body_reads(s.body, name) || body_reads(s.else_body, name))) return true;
    // A call block's own body may call caller() of the macro around it.
    if (s.kind == StmtKind::call_block && body_reads(s.macro->body, name)) return true;
  }
  return false;
}

std::vector<std::string> template_variables(const TemplateAst& ast) {
  Analyzer a;
  a.top(ast.body);
  return {a.found.begin(), a.found.end()};
}

}  // namespace jinja::internal
