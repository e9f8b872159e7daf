// The syntax tree of a compiled template. Nodes are plain records; the compile step fills in resolved filters
// and tests, and the tree is never changed afterwards, so renders on many threads share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jinja/value.h"

namespace jinja::internal {

using FilterFn = std::function<Result<Value>(State&, const Value&, const Args&)>;
using TestFn = std::function<Result<bool>(State&, const Value&, const Args&)>;

enum class ExprKind {
  constant,
  name,
  attr,     // a.name
  item,     // a[b]
  slice,    // a[b:c:d], parts may be absent
  unary,    // op a
  binary,   // a op b
  compare,  // items[0] ops[0] items[1] ops[1] items[2] ...
  test,     // a is name(args)
  filter,   // a | name(args); a is absent inside a filter block: the block's text comes in
  cond,     // b if a else c
  list,
  tuple,
  dict,  // items alternate keys and values
  call,  // a(args)
};

enum class Op {
  add,
  sub,
  mul,
  div,
  floordiv,
  mod,
  pow,
  concat,
  and_,
  or_,
  not_,
  neg,
  pos,
  eq,
  ne,
  lt,
  le,
  gt,
  ge,
  in,
  not_in
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct CallArgs {
  std::vector<ExprPtr> positional;
  std::vector<std::pair<std::string, ExprPtr>> keyword;
  ExprPtr star;         // f(*xs): more positional arguments
  ExprPtr double_star;  // f(**d): more keyword arguments
};

struct Expr {
  ExprKind kind = ExprKind::constant;
  std::size_t line = 0;
  Value value;             // constant
  std::string name;        // name, attr, test, filter
  std::uint64_t hash = 0;  // name, attr: ValueMap::hash_key(name), set by the compile step
  Op op = Op::add;         // unary, binary
  bool negated = false;    // test: "is not"
  ExprPtr a, b, c, d;
  std::vector<ExprPtr> items;        // list, tuple, dict, compare operands
  std::vector<Op> ops;               // compare
  CallArgs args;                     // call, test, filter
  const FilterFn* filter = nullptr;  // resolved by the compile step when known
  const TestFn* test = nullptr;
  // dict whose keys are all constants: `value` holds the map made from the constant values (none where a
  // value isn't constant), and entries[i] is the entry the i-th key and value pair fills.
  std::vector<std::uint32_t> entries;
};

// Where a for loop, set or with puts its value: a name, a tuple of names, a tuple holding tuples
// (`a, (b, c)`), or a namespace attribute (ns.x).
struct Target {
  std::vector<std::string> names;     // every name bound, in order, nested ones included
  std::vector<std::uint64_t> hashes;  // of the names, set by the compile step
  bool tuple = false;
  std::vector<Target> parts;  // a tuple holding a tuple: one target per item; else empty
  std::string attr;           // set only: names[0].attr = ...
};

enum class StmtKind {
  text,
  output,
  if_,
  for_,
  set,
  set_block,
  with,
  macro,
  call_block,
  filter_block,
  import,
  from_import,
  include,
  extends,    // expr: the parent's name
  block,      // text: the block's name; body
  autoescape  // expr: whether the body's output is escaped; body
};

struct Stmt;
using Body = std::vector<Stmt>;

struct Param {
  std::string name;
  std::uint64_t hash = 0;  // set by the compile step
  ExprPtr default_value;   // absent: required
};

struct MacroDef {
  std::string name;
  std::uint64_t hash = 0;  // of the name, set by the compile step
  std::vector<Param> params;
  Body body;
  bool uses_varargs = false;
  bool uses_kwargs = false;
  bool uses_caller = false;
  bool is_caller = false;  // the body of a call block
  std::size_t locals = 0;  // names the body binds in the call's own scope, to make room for at once
  std::size_t line = 0;
};

struct Stmt {
  StmtKind kind = StmtKind::text;
  std::size_t line = 0;
  std::string text;  // text
  ExprPtr expr;      // output, for (iterable), set (value), call (the call), import/include (template name)
  ExprPtr cond;      // for: the "if" filter
  Target target;     // for, set, set_block
  std::vector<std::pair<ExprPtr, Body>> branches;  // if / elif
  Body body;
  Body else_body;
  bool recursive = false;
  std::shared_ptr<MacroDef> macro;  // macro, call_block (the caller)
  ExprPtr filters;    // filter_block, set_block: a filter chain whose innermost input is the body's text
  std::string alias;  // import
  std::vector<std::pair<std::string, std::string>> names;  // from_import: (name, alias)
  std::vector<std::pair<Target, ExprPtr>> assigns;         // with
  // The hashes of the names a statement binds, set by the compile step: import, the alias; from_import,
  // the aliases.
  std::vector<std::uint64_t> hashes;
  bool with_context = true;
  bool prints_escaped = false;  // output of `{{ x|e }}` (the built-in filter, no arguments): compile step
  bool ignore_missing = false;
  // import, from_import: runs in the scope of its template's own run (not in a loop, macro or block), set
  // by the compile step.
  bool top_level = false;
  bool scoped = false;    // block: sees the names of the scope it is rendered in, not only the template's
  bool required = false;  // block: a template below must give it
};

struct TemplateAst {
  std::string name;
  Body body;
  // The names the template binds in its own scope, by the AST's own text (as scopes hold them), with that
  // text as a value: the keys of the module an import makes.
  std::vector<std::pair<std::string_view, Value>> locals;
  // The names the template reads without binding them, with their hashes, and whether its module is a
  // function of their values alone (it calls only its own macros, makes no namespace, cycler or joiner):
  // then a render that imports it again with the same values may take the module it made before.
  std::vector<std::pair<std::string, std::uint64_t>> free_names;
  bool pure_module = false;
  // Every block of the template by name, wherever it stands, set by the compile step; and whether it has
  // an extends anywhere.
  std::vector<std::pair<std::string_view, const Stmt*>> blocks;
  bool extends = false;
  std::vector<std::string> parents;  // the names its extends give as constant strings
};

// Does a body read `name` (not counting nested macros)? For varargs, kwargs and caller (analysis.cpp).
bool body_reads(const Body& body, std::string_view name);

}  // namespace jinja::internal
