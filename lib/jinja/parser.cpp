// A recursive-descent parser for Jinja's statements and expressions, with Jinja's operator precedence
// (or < and < not < comparison < + - < ~ < * / // % < ** < unary < postfix and filters).
#include "jinja/internal/parser.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <set>

#include <fmt/core.h>

#include "jinja/internal/bigint.h"
#include "jinja/internal/lexer.h"

namespace jinja::internal {
namespace {

// The binary operators by precedence, lowest first; comparisons and "not" come between "and" and "+".
struct BinaryOp {
  // Text is matched against the whole token text, so "*" and "**" in different levels, or "/" and
  // "//" in the same one, can't be mistaken for each other and their order in the table doesn't
  // matter.
  std::string_view text;
  Op op;
  // Set for "or" and "and", which are matched as name tokens through at_name; the others are
  // matched as operator tokens through at_op.
  bool word = false;
};
// The index in this table is the precedence level that parse_binary takes. Adding or removing a
// level above the "+" row means changing compare_level with it, and parse_or assumes that level 0
// is the loosest.
const std::vector<std::vector<BinaryOp>> binary_levels = {
    {{"or", Op::or_, true}},
    {{"and", Op::and_, true}},
    {{"+", Op::add}, {"-", Op::sub}},
    {{"~", Op::concat}},
    {{"*", Op::mul}, {"/", Op::div}, {"//", Op::floordiv}, {"%", Op::mod}},
    {{"**", Op::pow}},
};
// The first level whose operands are what comparisons compare.
constexpr std::size_t compare_level = 2;

// The line is left for the caller: parse_body sets it for text and output, and parse_statement
// sets it for tags.
Stmt make_stmt(StmtKind kind) {
  Stmt s;
  s.kind = kind;
  return s;
}

// An integer token as the lexer writes it: decimal digits, or 0b/0o/0x and digits of that base. None past
// what the number type holds.
std::optional<Value> integer_literal(std::string_view text) {
  // With a prefix, the second character picks the base and both prefix characters are dropped:
  // "0x1F" becomes "1F" in base 16, which is 31, and "0o17" becomes 15. Runs of zeros such as
  // "000" stay decimal because of the test on text[1].
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && text[1] != '0') {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    text.remove_prefix(2);
  }
  // The 64-bit reading is tried first. 9223372036854775808 is one past the largest int64, so
  // from_chars reports a range error and the same digits go to BigInt with the same base.
  std::int64_t small = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), small, static_cast<int>(base));
  if (ec == std::errc() && p == text.data() + text.size()) return Value::from_i64(small);
  auto big = BigInt::parse(text, base);
  if (!big) return std::nullopt;
  return Value::from_big(*big);
}

// Holds the token position and the counters for one template. Statement parsers start just after
// the tag's keyword and finish after the closing "%}" of their last tag; expression parsers stop
// at the first token they can't use and leave it for the caller to judge. The first error ends the
// parse: it is passed up through each Result, with no attempt to resume.
class Parser {
 public:
  Parser(std::string name, std::vector<Token> tokens) : name_(std::move(name)), toks_(std::move(tokens)) {}

  Result<TemplateAst> run() {
    TemplateAst ast;
    // Copied rather than moved, because name_ is still needed for errors raised while the body is
    // parsed.
    ast.name = name_;
    // With no end keywords, parse_body returns successfully only at the end of the template. A
    // stray "{% endif %}" at the top level therefore reaches parse_statement and is reported as an
    // unknown tag.
    auto body = parse_body({});
    if (!body) return std::unexpected(body.error());
    if (peek().kind != Tok::eof) {
      return err(fmt::format("unexpected '{}'", end_tag_));
    }
    ast.body = std::move(*body);
    return ast;
  }

 private:
  template <class T = void>
  using R = Result<T>;

  // Looking past the end gives the last token again, so lookahead needs no bounds checks in
  // callers. This needs a non-empty token list, since size() - 1 would wrap around on an empty
  // one.
  const Token& peek(std::size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  // Returns the current token and steps past it, except on the last one, where the position stays
  // put. The reference points into toks_, which doesn't change during the parse, so it stays valid
  // after later calls.
  const Token& next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool at_op(std::string_view op, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::op && peek(ahead).text == op;
  }
  bool at_name(std::string_view n, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::name && peek(ahead).text == n;
  }

  // Reports the line of the next unread token. Code that has already moved beyond the place to
  // blame, such as parse_statement with an unknown tag or parse_block with a repeated name, builds
  // its Error with a saved line instead.
  std::unexpected<Error> err(std::string message) const {
    return std::unexpected(Error{ErrorKind::syntax, std::move(message), name_, peek().line});
  }

  // Words a token for error messages. Strings and numbers are given by kind only, without their
  // contents.
  std::string describe(const Token& t) const {
    switch (t.kind) {
      case Tok::eof:
        return "end of template";
      case Tok::var_end:
        return "end of print statement";
      case Tok::block_end:
        return "end of statement block";
      case Tok::name:
        return "'" + t.text + "'";
      case Tok::string:
        return "string";
      case Tok::integer:
      case Tok::floating:
        return "number";
      default:
        return "'" + t.text + "'";
    }
  }

  R<> expect_op(std::string_view op) {
    if (!at_op(op)) return err(fmt::format("expected '{}', got {}", op, describe(peek())));
    next();
    return {};
  }

  // Takes any name token, including words that are keywords elsewhere, and returns a copy of its
  // text. Callers that must refuse certain names check for them afterwards, as parse_target_item
  // does with the constants.
  R<std::string> expect_name() {
    if (peek().kind != Tok::name) return err(fmt::format("expected a name, got {}", describe(peek())));
    return next().text;
  }

  R<> expect_block_end() {
    if (peek().kind != Tok::block_end)
      return err(fmt::format("expected end of statement block, got {}", describe(peek())));
    next();
    return {};
  }

  // Counts one level of recursion for as long as the guard lives. The destructor undoes the count
  // on each way out, including early error returns, so depth_ is balanced without any work in the
  // parse methods.
  struct Depth {
    Parser& p;
    explicit Depth(Parser& parser) : p(parser) { ++p.depth_; }
    ~Depth() { --p.depth_; }
  };
  // Called right after a Depth guard is made, so the current level is already counted. One pair of
  // parentheses costs three levels, one each in parse_expression, parse_unary and parse_primary.
  R<> check_depth() {
    if (depth_ > max_parse_depth) return err("template is nested too deeply");
    return {};
  }
  // Operator chains ("1 + 1 + ...", "a.b.c...") are built in loops, not recursion, yet make trees as deep as
  // they are long; each expression may hold only so many links.
  R<> add_link() {
    // A plain name or number already costs two links, one in parse_postfix and one in
    // parse_filter_expr, because both count their last pass as well. A chain of n additions of
    // plain names thus costs 2(n + 1) + n, so 666 additions use exactly 2000 and one more fails.
    if (++links_ > max_links) return err("expression is too long");
    return {};
  }
  static constexpr int max_links = 2000;

  // Statements until a block tag whose keyword is one of `ends` (left unconsumed: the "{%" and keyword are
  // read).
  R<Body> parse_body(std::initializer_list<std::string_view> ends) {
    // Bodies nest through parse_statement, so blocks inside blocks use up the same depth allowance
    // as nested expressions.
    Depth guard(*this);
    if (auto r = check_depth(); !r) return std::unexpected(r.error());
    Body body;
    while (true) {
      const Token& t = peek();
      if (t.kind == Tok::eof) {
        // Without end keywords the end of the template is the normal finish. Otherwise a block was
        // left open, and the error lists what could close it, such as "expected 'elif' or 'else'
        // or 'endif'".
        if (ends.size() == 0) return body;
        std::string list;
        for (auto e : ends) list += (list.empty() ? "'" : " or '") + std::string(e) + "'";
        return err(fmt::format("unexpected end of template, expected {}", list));
      }
      // Starts a new link count for each piece of the body. This also runs on the pass that finds
      // an end keyword, so the condition after "elif" begins at zero and not with what the
      // preceding body used.
      links_ = 0;
      if (t.kind == Tok::text) {
        Stmt s = make_stmt(StmtKind::text);
        s.line = t.line;
        s.text = next().text;
        body.push_back(std::move(s));
        continue;
      }
      if (t.kind == Tok::var_begin) {
        next();
        Stmt s = make_stmt(StmtKind::output);
        // The line is taken after "{{" is consumed, so it is that of the expression's first token.
        s.line = peek().line;
        auto e = parse_tuple(false);
        if (!e) return std::unexpected(e.error());
        s.expr = std::move(*e);
        if (peek().kind != Tok::var_end)
          return err(fmt::format("expected end of print statement, got {}", describe(peek())));
        next();
        body.push_back(std::move(s));
        continue;
      }
      if (t.kind != Tok::block_begin) return err("unexpected token");
      // The keyword is examined by lookahead before anything is consumed, so a tag that isn't an
      // end tag still reaches parse_statement with its name unread.
      if (peek(1).kind == Tok::name) {
        for (auto e : ends) {
          if (peek(1).text == e) {
            next();
            // The caller learns from end_tag_ which keyword stopped the body. Nested bodies
            // overwrite it, so it must be read straight after parse_body returns, before another
            // body is parsed. The rest of the tag, up to "%}", is still unread.
            end_tag_ = next().text;
            return body;
          }
        }
      }
      next();
      auto s = parse_statement();
      if (!s) return std::unexpected(s.error());
      body.push_back(std::move(*s));
    }
  }

  R<Stmt> parse_statement() {
    if (peek().kind != Tok::name) return err("tag name expected");
    // Saved before the keyword is consumed, because a block statement may end many lines later and
    // the statement must carry the line of its opening tag.
    std::size_t line = peek().line;
    std::string kw = next().text;
    R<Stmt> s;
    // End keywords and "elif" or "else" are absent here on purpose of the grammar: they are valid
    // only where a parse_body call lists them, and in other places they fall through to the
    // unknown tag error.
    if (kw == "if")
      s = parse_if();
    else if (kw == "for")
      s = parse_for();
    else if (kw == "set")
      s = parse_set();
    else if (kw == "with")
      s = parse_with();
    else if (kw == "macro")
      s = parse_macro();
    else if (kw == "call")
      s = parse_call_block();
    else if (kw == "filter")
      s = parse_filter_block();
    else if (kw == "import")
      s = parse_import();
    else if (kw == "from")
      s = parse_from();
    else if (kw == "include")
      s = parse_include();
    else if (kw == "extends")
      s = parse_extends();
    else if (kw == "block")
      s = parse_block();
    else if (kw == "autoescape")
      s = parse_autoescape();
    else
      return std::unexpected(Error{ErrorKind::syntax, fmt::format("unknown tag '{}'", kw), name_, line});
    if (s) s->line = line;
    return s;
  }

  R<> close_block(std::string_view end) {
    // parse_body consumed "{%" and the end keyword.
    (void)end;
    return expect_block_end();
  }

  R<Stmt> parse_if() {
    Stmt s = make_stmt(StmtKind::if_);
    // Each pass reads one condition and its body, for "if" and then for each "elif", and appends
    // them to branches in source order. On entry the keyword has been read and the condition comes
    // next.
    while (true) {
      auto cond = parse_tuple(false);
      if (!cond) return std::unexpected(cond.error());
      if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
      auto body = parse_body({"elif", "else", "endif"});
      if (!body) return std::unexpected(body.error());
      s.branches.emplace_back(std::move(*cond), std::move(*body));
      if (end_tag_ == "elif") continue;
      // After "else" only "endif" can end the body, so an "elif" placed after "else" is reported
      // as an unknown tag.
      if (end_tag_ == "else") {
        if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
        auto eb = parse_body({"endif"});
        if (!eb) return std::unexpected(eb.error());
        s.else_body = std::move(*eb);
      }
      break;
    }
    // Closes the "endif" tag for both paths: with an "else", its own "%}" was consumed above and
    // this one belongs to the "endif" that followed.
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  // Names separated by commas, any of them a parenthesized target in turn; `(a)` is the name a, `(a,)` a
  // tuple of one.
  R<Target> parse_assign_target(bool allow_attr) {
    // Only parse_set allows the "ns.x" form. It stands alone: the method returns without looking
    // for a comma, so "ns.x, y" can't be a tuple target.
    if (allow_attr && peek().kind == Tok::name && peek(1).kind == Tok::op && peek(1).text == ".") {
      Target t;
      t.names.push_back(next().text);
      next();
      auto a = expect_name();
      if (!a) return std::unexpected(a.error());
      t.attr = *a;
      return t;
    }
    auto first = parse_target_item();
    if (!first) return first;
    if (!at_op(",")) return first;
    std::vector<Target> items;
    items.push_back(std::move(*first));
    while (at_op(",")) {
      next();
      // A comma followed by neither a name nor "(" is a trailing one. It still makes a tuple, so
      // "a, = ..." has a tuple target of one name.
      if (peek().kind != Tok::name && !at_op("(")) break;
      auto item = parse_target_item();
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    return tuple_target(std::move(items));
  }

  R<Target> parse_target_item() {
    if (!at_op("(")) {
      auto n = expect_name();
      if (!n) return std::unexpected(n.error());
      // These words are parsed as constants by parse_primary, so a variable of such a name could
      // never be read back.
      if (*n == "true" || *n == "false" || *n == "none" || *n == "True" || *n == "False" || *n == "None")
        return err("can't assign to 'const'");
      Target t;
      t.names.push_back(*n);
      return t;
    }
    next();
    // The inner target can't be an attribute, even inside a set tag. A single name comes back
    // unchanged, while a comma inside the parentheses makes a tuple that tuple_target then sees as
    // nested.
    auto inner = parse_assign_target(false);
    if (!inner) return inner;
    if (auto r = expect_op(")"); !r) return std::unexpected(r.error());
    return inner;
  }

  // A tuple of the items; it keeps them as parts only when one is a tuple itself.
  static Target tuple_target(std::vector<Target> items) {
    // The names of all items are gathered into one flat list in source order. "a, (b, c)" gives
    // names a, b, c and two parts, whereas "a, b" gives two names and no parts.
    Target t;
    t.tuple = true;
    bool nested = false;
    for (auto& item : items) {
      // The names are copied, not moved, because the items themselves may be kept as parts below.
      t.names.insert(t.names.end(), item.names.begin(), item.names.end());
      nested = nested || item.tuple;
    }
    if (nested) t.parts = std::move(items);
    return t;
  }

  R<Stmt> parse_for() {
    Stmt s = make_stmt(StmtKind::for_);
    auto t = parse_assign_target(false);
    if (!t) return std::unexpected(t.error());
    // Searching the flat list of names also catches "loop" inside a nested target such as "a, (b,
    // loop)".
    if (std::find(t->names.begin(), t->names.end(), "loop") != t->names.end())
      return err("Can't assign to special loop variable in for-loop target");
    s.target = std::move(*t);
    if (!at_name("in")) return err(fmt::format("expected 'in', got {}", describe(peek())));
    next();
    // Conditional expressions are switched off at this level so that in "for x in xs if x" the
    // "if" is left for the loop's filter. Inside parentheses they work again, since parse_primary
    // starts a fresh parse_tuple with them enabled.
    auto iter = parse_tuple(false, true);
    if (!iter) return std::unexpected(iter.error());
    s.expr = std::move(*iter);
    if (at_name("if")) {
      next();
      auto c = parse_expression(true);
      if (!c) return std::unexpected(c.error());
      s.cond = std::move(*c);
    }
    if (at_name("recursive")) {
      next();
      s.recursive = true;
    }
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endfor", "else"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    // Checked before the "else" body is parsed, as that call overwrites end_tag_ with "endfor".
    if (end_tag_ == "else") {
      if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
      auto eb = parse_body({"endfor"});
      if (!eb) return std::unexpected(eb.error());
      s.else_body = std::move(*eb);
    }
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_set() {
    auto t = parse_assign_target(true);
    if (!t) return std::unexpected(t.error());
    // The token after the target decides between the two forms: "=" gives a value in the tag
    // itself, and anything else starts a block whose body runs to "endset".
    if (at_op("=")) {
      next();
      Stmt s = make_stmt(StmtKind::set);
      s.target = std::move(*t);
      auto e = parse_tuple(false);
      if (!e) return std::unexpected(e.error());
      s.expr = std::move(*e);
      if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
      return s;
    }
    Stmt s = make_stmt(StmtKind::set_block);
    s.target = std::move(*t);
    if (at_op("|")) {
      // There is no input expression, so the innermost filter of the chain has a null operand,
      // standing for the captured body. "{% set x | trim | upper %}" gives upper applied to trim
      // applied to nothing.
      auto f = parse_filter_chain(nullptr);
      if (!f) return std::unexpected(f.error());
      s.filters = std::move(*f);
    }
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endset"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_with() {
    Stmt s = make_stmt(StmtKind::with);
    // The list may be empty, as in "{% with %}". A trailing comma is an error, since a target must
    // follow each comma.
    while (peek().kind != Tok::block_end) {
      if (!s.assigns.empty()) {
        if (auto r = expect_op(","); !r) return std::unexpected(r.error());
      }
      auto t = parse_assign_target(false);
      if (!t) return std::unexpected(t.error());
      if (auto r = expect_op("="); !r) return std::unexpected(r.error());
      // Reads a single expression and not a bare tuple, because the comma separates assignments
      // here: "a = 1, b = 2" is two of them. A tuple value needs parentheses.
      auto e = parse_expression(true);
      if (!e) return std::unexpected(e.error());
      s.assigns.emplace_back(std::move(*t), std::move(*e));
    }
    next();
    auto body = parse_body({"endwith"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<std::vector<Param>> parse_params() {
    std::vector<Param> params;
    if (auto r = expect_op("("); !r) return std::unexpected(r.error());
    // A trailing comma is accepted after at least one parameter, and "()" gives an empty list.
    while (!at_op(")")) {
      if (!params.empty()) {
        if (auto r = expect_op(","); !r) return std::unexpected(r.error());
        if (at_op(")")) break;
      }
      auto n = expect_name();
      if (!n) return std::unexpected(n.error());
      Param p{*n, 0, nullptr};
      if (at_op("=")) {
        next();
        auto e = parse_expression(true);
        if (!e) return std::unexpected(e.error());
        p.default_value = std::move(*e);
      } else if (!params.empty() && params.back().default_value) {
        return err("non-default argument follows default argument");
      }
      params.push_back(std::move(p));
    }
    next();
    return params;
  }

  R<Stmt> parse_macro() {
    Stmt s = make_stmt(StmtKind::macro);
    auto m = std::make_shared<MacroDef>();
    // The line of the macro's name, recorded separately from the line of the tag that
    // parse_statement puts on the statement.
    m->line = peek().line;
    auto n = expect_name();
    if (!n) return std::unexpected(n.error());
    m->name = *n;
    auto params = parse_params();
    if (!params) return std::unexpected(params.error());
    m->params = std::move(*params);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endmacro"});
    if (!body) return std::unexpected(body.error());
    m->body = std::move(*body);
    // The name after "endmacro" is optional and isn't compared with the macro's own name, unlike
    // in parse_block.
    if (peek().kind == Tok::name) next();  // {% endmacro name %}
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    // This has to wait until the body is in place, because the check searches it for uses of
    // "caller".
    if (auto r = check_caller_param(*m); !r) return std::unexpected(r.error());
    s.macro = std::move(m);
    return s;
  }

  // A `caller` parameter the body calls must have a default: a call block's caller is passed by keyword.
  R<> check_caller_param(const MacroDef& m) const {
    // A parameter named "caller" without a default passes as long as the body doesn't read it.
    for (auto& p : m.params) {
      if (p.name == "caller" && !p.default_value && body_reads(m.body, "caller")) {
        return err(
            "When defining macros or call blocks the special \"caller\" argument must be omitted or be given "
            "a default.");
      }
    }
    return {};
  }

  R<Stmt> parse_autoescape() {
    Stmt s = make_stmt(StmtKind::autoescape);
    auto e = parse_expression(true);
    if (!e) return std::unexpected(e.error());
    s.expr = std::move(*e);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endautoescape"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  // Builds a call expression plus a macro named "caller" made from the block's body. In "{%
  // call(user) dump(users) %}" the macro takes the parameter user, and dump(users) is the call.
  R<Stmt> parse_call_block() {
    Stmt s = make_stmt(StmtKind::call_block);
    auto m = std::make_shared<MacroDef>();
    m->name = "caller";
    m->is_caller = true;
    m->line = peek().line;
    // An opening parenthesis directly after the keyword is read as the caller's parameter list,
    // never as the start of the call expression.
    if (at_op("(")) {
      auto params = parse_params();
      if (!params) return std::unexpected(params.error());
      m->params = std::move(*params);
    }
    auto call = parse_expression(true);
    if (!call) return std::unexpected(call.error());
    // Only the outermost node counts, so "{% call f()|upper %}" is refused: its top node is a
    // filter with the call beneath it.
    if ((*call)->kind != ExprKind::call) return err("expected call");
    s.expr = std::move(*call);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endcall"});
    if (!body) return std::unexpected(body.error());
    m->body = std::move(*body);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    if (auto r = check_caller_param(*m); !r) return std::unexpected(r.error());
    s.macro = std::move(m);
    return s;
  }

  R<Stmt> parse_filter_block() {
    Stmt s = make_stmt(StmtKind::filter_block);
    // The tag's first filter has no "|" before it, and the null input stands for the body's text,
    // as in "{% filter trim|upper %}".
    auto f = parse_filter_chain(nullptr, true);
    if (!f) return std::unexpected(f.error());
    s.filters = std::move(*f);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endfilter"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<> parse_context_modifier(Stmt& s) {
    // Both words must be present before either is consumed. When they are absent with_context is
    // left as it was, so the Stmt keeps its default for that kind. This can't fail, which is why
    // callers drop the result.
    if ((at_name("with") || at_name("without")) && at_name("context", 1)) {
      s.with_context = next().text == "with";
      next();
    }
    return {};
  }

  R<Stmt> parse_import() {
    Stmt s = make_stmt(StmtKind::import);
    auto e = parse_expression(true);
    if (!e) return std::unexpected(e.error());
    s.expr = std::move(*e);
    if (!at_name("as")) return err(fmt::format("expected 'as', got {}", describe(peek())));
    next();
    auto n = expect_name();
    if (!n) return std::unexpected(n.error());
    s.alias = *n;
    parse_context_modifier(s);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_from() {
    Stmt s = make_stmt(StmtKind::from_import);
    auto e = parse_expression(true);
    if (!e) return std::unexpected(e.error());
    s.expr = std::move(*e);
    if (!at_name("import")) return err(fmt::format("expected 'import', got {}", describe(peek())));
    next();
    while (true) {
      // Tested before each name so that a comma may come before the modifier, as in "import a,
      // with context"; otherwise "with" would be taken as a name to import.
      if ((at_name("with") || at_name("without")) && at_name("context", 1)) break;
      auto n = expect_name();
      if (!n) return std::unexpected(n.error());
      // The rule applies to the imported name only, not to the alias after "as".
      if (n->starts_with("_")) return err("names starting with an underline can not be imported");
      // Without "as" the alias equals the name, so each entry is a full pair: "a as b" gives (a,
      // b) and "c" gives (c, c).
      std::string alias = *n;
      if (at_name("as")) {
        next();
        auto a = expect_name();
        if (!a) return std::unexpected(a.error());
        alias = *a;
      }
      s.names.emplace_back(*n, alias);
      if (!at_op(",")) break;
      next();
    }
    parse_context_modifier(s);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_include() {
    Stmt s = make_stmt(StmtKind::include);
    auto e = parse_expression(true);
    if (!e) return std::unexpected(e.error());
    s.expr = std::move(*e);
    // These words must come before "with context" or "without context". In the other order they
    // are left unread and the check for the end of the tag fails.
    if (at_name("ignore") && at_name("missing", 1)) {
      next();
      next();
      s.ignore_missing = true;
    }
    parse_context_modifier(s);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_extends() {
    Stmt s = make_stmt(StmtKind::extends);
    auto e = parse_expression(true);
    if (!e) return std::unexpected(e.error());
    s.expr = std::move(*e);
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  R<Stmt> parse_block() {
    Stmt s = make_stmt(StmtKind::block);
    // Kept for the errors below, which should point at the block's name although the parser has
    // moved on by then.
    std::size_t line = peek().line;
    auto n = expect_name();
    if (!n) return std::unexpected(n.error());
    s.text = *n;
    // The two modifiers may come in either order, once each. A repeated one ends the loop and is
    // then rejected by expect_block_end.
    for (;;) {
      if (at_name("scoped") && !s.scoped) {
        next();
        s.scoped = true;
      } else if (at_name("required") && !s.required) {
        next();
        s.required = true;
      } else {
        break;
      }
    }
    // The name is registered before the body is parsed, so a block nested in one of the same name
    // is the one reported. The set covers the whole template, whatever the nesting.
    if (!block_names_.insert(s.text).second)
      return std::unexpected(
          Error{ErrorKind::syntax, fmt::format("block '{}' defined twice", s.text), name_, line});
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    auto body = parse_body({"endblock"});
    if (!body) return std::unexpected(body.error());
    s.body = std::move(*body);
    // A required block holds nothing but white space and comments.
    if (s.required) {
      // An empty body passes as well, since there is nothing to check.
      for (const Stmt& inner : s.body) {
        if (inner.kind != StmtKind::text || inner.text.find_first_not_of(" \t\r\n") != std::string::npos)
          return std::unexpected(Error{
              ErrorKind::syntax, "required blocks can only contain comments or whitespace", name_, line});
      }
    }
    // Only the block's own name is accepted after "endblock". Another name stays unread and makes
    // the next line fail.
    if (at_name(s.text)) next();
    if (auto r = expect_block_end(); !r) return std::unexpected(r.error());
    return s;
  }

  // ---- expressions

  ExprPtr make(ExprKind kind, std::size_t line) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
  }

  // A bare tuple "a, b" where allowed; `for_iter`: stop at "if"/"recursive" (the for tag's own words).
  R<ExprPtr> parse_tuple(bool simplified, bool no_condexpr = false) {
    // Reads expressions separated by commas and builds a tuple only if a comma was seen: "a" comes
    // back as itself, "a," as a tuple of one and "a, b" as a tuple of two.
    std::size_t line = peek().line;
    std::vector<ExprPtr> items;
    bool saw_comma = false;
    while (true) {
      if (!items.empty()) {
        if (!at_op(",")) break;
        next();
        saw_comma = true;
      }
      // Tested at the start and after each comma, so a trailing comma is fine before any of these
      // tokens. With no item read yet the same tokens are an error, which covers an empty "{{ }}".
      if (peek().kind == Tok::var_end || peek().kind == Tok::block_end || at_op(")") || at_name("if") ||
          at_name("recursive")) {
        if (items.empty()) return err(fmt::format("expected an expression, got {}", describe(peek())));
        break;
      }
      auto e = simplified ? parse_primary() : parse_expression(!no_condexpr);
      if (!e) return std::unexpected(e.error());
      items.push_back(std::move(*e));
    }
    // There is at least one item here, because the first pass either appends one or returns an
    // error.
    if (!saw_comma) return std::move(items[0]);
    auto t = make(ExprKind::tuple, line);
    t->items = std::move(items);
    return t;
  }

  R<ExprPtr> parse_expression(bool with_condexpr) {
    Depth guard(*this);
    if (auto r = check_depth(); !r) return std::unexpected(r.error());
    auto e = parse_or();
    if (!e || !with_condexpr) return e;
    // A conditional holds the condition in a, the value before "if" in b and the value after
    // "else" in c, which stays null without an "else". Since the loop wraps what it has so far, "x
    // if p if q" groups as "(x if p) if q".
    while (at_name("if")) {
      std::size_t line = next().line;
      auto cond = parse_or();
      if (!cond) return cond;
      auto c = make(ExprKind::cond, line);
      c->a = std::move(*cond);
      c->b = std::move(*e);
      if (at_name("else")) {
        next();
        // The recursion takes in a following conditional, so "1 if p else 2 if q else 3" groups as
        // "1 if p else (2 if q else 3)".
        auto other = parse_expression(true);
        if (!other) return other;
        c->c = std::move(*other);
      }
      e = std::move(c);
    }
    return e;
  }

  R<ExprPtr> binary(Op op, ExprPtr l, ExprPtr r, std::size_t line) {
    // Counted before the node is built, since each operator in a chain makes the tree one level
    // deeper even though parse_binary itself only loops.
    if (auto c = add_link(); !c) return std::unexpected(c.error());
    auto e = make(ExprKind::binary, line);
    e->op = op;
    e->a = std::move(l);
    e->b = std::move(r);
    return e;
  }

  // One level of binary_levels and those above it: operands joined left to right.
  R<ExprPtr> parse_binary(std::size_t level) {
    // Reads an operand from the next tighter level. The way down runs from "or" and "and" through
    // parse_not and parse_compare, re-enters here at compare_level, and ends in parse_unary after
    // "**".
    auto operand = [&]() -> R<ExprPtr> {
      if (level == compare_level - 1) return parse_not();  // "not" and comparisons sit between "and" and "+"
      if (level + 1 < binary_levels.size()) return parse_binary(level + 1);
      return parse_unary(true);
    };
    auto l = operand();
    // Each result becomes the left operand of the next operator, so "a - b - c" groups as "(a - b)
    // - c". The same holds for "**": "2 ** 3 ** 2" groups as "(2 ** 3) ** 2". An error in the
    // first operand or in binary ends the loop and is returned.
    while (l) {
      const BinaryOp* found = nullptr;
      for (auto& op : binary_levels[level]) {
        if (op.word ? at_name(op.text) : at_op(op.text)) found = &op;
      }
      if (!found) break;
      std::size_t line = next().line;
      auto r = operand();
      if (!r) return r;
      l = binary(found->op, std::move(*l), std::move(*r), line);
    }
    return l;
  }

  R<ExprPtr> parse_or() { return parse_binary(0); }

  R<ExprPtr> parse_not() {
    // Recursing accepts "not not x", and falling through to parse_compare for the operand makes
    // "not a == b" mean "not (a == b)".
    if (at_name("not")) {
      Depth guard(*this);
      if (auto r = check_depth(); !r) return std::unexpected(r.error());
      std::size_t line = next().line;
      auto inner = parse_not();
      if (!inner) return inner;
      auto e = make(ExprKind::unary, line);
      e->op = Op::not_;
      e->a = std::move(*inner);
      return e;
    }
    return parse_compare();
  }

  R<ExprPtr> parse_compare() {
    std::size_t line = peek().line;
    auto first = parse_binary(compare_level);
    if (!first) return first;
    // A whole chain goes into one node: "a < b <= c" has the items a, b, c and the operators lt,
    // le. There is always one more item than there are operators.
    std::vector<ExprPtr> items;
    std::vector<Op> ops;
    items.push_back(std::move(*first));
    while (true) {
      Op op;
      if (at_op("=="))
        op = Op::eq;
      else if (at_op("!="))
        op = Op::ne;
      else if (at_op("<"))
        op = Op::lt;
      else if (at_op("<="))
        op = Op::le;
      else if (at_op(">"))
        op = Op::gt;
      else if (at_op(">="))
        op = Op::ge;
      else if (at_name("in"))
        op = Op::in;
      else if (at_name("not") && at_name("in", 1)) {
        // "not in" is two tokens; this consumes "not" and the shared call below consumes "in". A
        // "not" without "in" after it is left unread and ends the chain.
        next();
        op = Op::not_in;
      } else
        break;
      next();
      auto r = parse_binary(compare_level);
      if (!r) return r;
      ops.push_back(op);
      items.push_back(std::move(*r));
    }
    // Without an operator the single operand is returned as it is, so plain expressions get no
    // compare node.
    if (ops.empty()) return std::move(items[0]);
    auto e = make(ExprKind::compare, line);
    e->items = std::move(items);
    e->ops = std::move(ops);
    return e;
  }

  R<ExprPtr> parse_unary(bool with_filter) {
    Depth guard(*this);
    if (auto r = check_depth(); !r) return std::unexpected(r.error());
    std::size_t line = peek().line;
    R<ExprPtr> node;
    if (at_op("-") || at_op("+")) {
      Op op = next().text == "-" ? Op::neg : Op::pos;
      // Filters are held back from the operand so that they apply to the signed value: "-x|abs"
      // groups as "(-x)|abs". Postfix parts do bind to the operand, so "-x.y" negates x.y. As "**"
      // takes its operands from here, "-2 ** 2" groups as "(-2) ** 2".
      auto inner = parse_unary(false);
      if (!inner) return inner;
      auto e = make(ExprKind::unary, line);
      e->op = op;
      e->a = std::move(*inner);
      node = std::move(e);
    } else {
      node = parse_primary();
      if (!node) return node;
      node = parse_postfix(std::move(*node));
      if (!node) return node;
    }
    if (with_filter) return parse_filter_expr(std::move(*node));
    return node;
  }

  R<ExprPtr> parse_primary() {
    Depth guard(*this);
    if (auto r = check_depth(); !r) return std::unexpected(r.error());
    // This reference is still good in the final error message, because that point is reached only
    // if no branch has consumed a token.
    const Token& t = peek();
    std::size_t line = t.line;
    if (t.kind == Tok::name) {
      std::string n = next().text;
      if (n == "true" || n == "True" || n == "false" || n == "False") {
        auto e = make(ExprKind::constant, line);
        e->value = Value::from_bool(n == "true" || n == "True");
        return e;
      }
      // The node's value is left at its default for the none literal.
      if (n == "none" || n == "None") return make(ExprKind::constant, line);
      auto e = make(ExprKind::name, line);
      e->name = std::move(n);
      return e;
    }
    if (t.kind == Tok::string) {
      // Adjacent string literals are joined into one constant, so 'a' 'b' gives "ab".
      std::string s = next().text;
      while (peek().kind == Tok::string) s += next().text;
      auto e = make(ExprKind::constant, line);
      e->value = Value::from_string(std::move(s));
      return e;
    }
    if (t.kind == Tok::integer) {
      auto value = integer_literal(next().text);
      if (!value) return err("integer literal too large");
      auto e = make(ExprKind::constant, line);
      e->value = std::move(*value);
      return e;
    }
    if (t.kind == Tok::floating) {
      auto e = make(ExprKind::constant, line);
      e->value = Value::from_f64(std::strtod(next().text.c_str(), nullptr));
      return e;
    }
    if (at_op("(")) {
      next();
      // "()" is the empty tuple and needs its own case, because parse_tuple refuses an empty list.
      // Otherwise the comma decides: "(a)" is just a and "(a,)" is a tuple.
      if (at_op(")")) {
        next();
        return make(ExprKind::tuple, line);
      }
      auto e = parse_tuple(false);
      if (!e) return e;
      if (auto r = expect_op(")"); !r) return std::unexpected(r.error());
      return e;
    }
    if (at_op("[")) {
      next();
      auto e = make(ExprKind::list, line);
      // One trailing comma is allowed after an item, but "[,]" fails because an expression is
      // expected first.
      while (!at_op("]")) {
        if (!e->items.empty()) {
          if (auto r = expect_op(","); !r) return std::unexpected(r.error());
          if (at_op("]")) break;
        }
        auto item = parse_expression(true);
        if (!item) return item;
        e->items.push_back(std::move(*item));
      }
      next();
      return e;
    }
    if (at_op("{")) {
      next();
      auto e = make(ExprKind::dict, line);
      while (!at_op("}")) {
        if (!e->items.empty()) {
          if (auto r = expect_op(","); !r) return std::unexpected(r.error());
          if (at_op("}")) break;
        }
        auto k = parse_expression(true);
        if (!k) return k;
        if (auto r = expect_op(":"); !r) return std::unexpected(r.error());
        auto v = parse_expression(true);
        if (!v) return v;
        // Keys and values alternate in one list: {"a": 1, "b": 2} gives four items, with each key
        // at an even index and its value right after it.
        e->items.push_back(std::move(*k));
        e->items.push_back(std::move(*v));
      }
      next();
      return e;
    }
    return err(fmt::format("unexpected {}", describe(t)));
  }

  R<ExprPtr> parse_postfix(ExprPtr node) {
    while (true) {
      // Each pass counts, including the one that finds nothing more to attach, so "a.b.c" costs
      // three links.
      if (auto c = add_link(); !c) return std::unexpected(c.error());
      std::size_t line = peek().line;
      if (at_op(".")) {
        next();
        if (peek().kind == Tok::name) {
          auto e = make(ExprKind::attr, line);
          e->a = std::move(node);
          e->name = next().text;
          node = std::move(e);
        } else if (peek().kind == Tok::integer) {
          auto e = make(ExprKind::item, line);
          e->a = std::move(node);
          e->b = make(ExprKind::constant, line);
          auto value = integer_literal(next().text);
          if (!value) return err("integer literal too large");
          e->b->value = std::move(*value);
          node = std::move(e);
        } else {
          return err("expected name or number");
        }
      } else if (at_op("[")) {
        next();
        auto sub = parse_subscript(std::move(node), line);
        if (!sub) return sub;
        node = std::move(*sub);
      } else if (at_op("(")) {
        auto c = parse_call(std::move(node));
        if (!c) return c;
        node = std::move(*c);
      } else {
        return node;
      }
    }
  }

  R<ExprPtr> parse_subscript(ExprPtr target, std::size_t line) {
    // After "[": either an index expression or a slice with up to three parts.
    std::array<ExprPtr, 3> parts;
    // The number of colons seen so far is also the index of the part being read. "x[1:2]" fills
    // parts 0 and 1, while "x[::2]" leaves those two null and fills part 2.
    int colons = 0;
    while (!at_op("]")) {
      if (at_op(":")) {
        next();
        // Stopping at a third colon also keeps the index into parts within 0 to 2.
        if (++colons > 2) return err("expected ']'");
        continue;
      }
      // A part that is already filled means two expressions stand side by side without a colon, as
      // in "x[1 2]".
      if (parts[colons]) return err("expected ':' or ']'");
      // Before any colon a bare tuple is allowed, so "x[1, 2]" is indexed by a tuple. After a
      // colon a comma isn't accepted.
      auto e = colons == 0 ? parse_tuple(false) : parse_expression(true);
      if (!e) return e;
      parts[colons] = std::move(*e);
    }
    next();
    if (colons == 0) {
      if (!parts[0]) return err("expected an index");
      auto e = make(ExprKind::item, line);
      e->a = std::move(target);
      e->b = std::move(parts[0]);
      return e;
    }
    auto e = make(ExprKind::slice, line);
    // Omitted parts stay null, so in "x[:]" all three of b, c and d are null.
    e->a = std::move(target);
    e->b = std::move(parts[0]);
    e->c = std::move(parts[1]);
    e->d = std::move(parts[2]);
    return e;
  }

  R<CallArgs> parse_args() {
    CallArgs args;
    if (auto r = expect_op("("); !r) return std::unexpected(r.error());
    while (!at_op(")")) {
      // True once any argument has been read, which is when a comma must come before the next one.
      // A trailing comma is accepted, even after **kwargs.
      if (!args.positional.empty() || !args.keyword.empty() || args.star || args.double_star) {
        if (auto r = expect_op(","); !r) return std::unexpected(r.error());
        if (at_op(")")) break;
      }
      if (args.double_star) return err("nothing may follow **kwargs in a call");
      if (at_op("*") || at_op("**")) {
        bool dict = at_op("**");
        // Refuses a second *args and one that comes after a keyword. A second **kwargs never gets
        // here, as the check above has already stopped it.
        if (dict ? false : (args.star || !args.keyword.empty()))
          return err("*args must come before keywords");
        next();
        auto v = parse_expression(true);
        if (!v) return std::unexpected(v.error());
        (dict ? args.double_star : args.star) = std::move(*v);
      } else if (peek().kind == Tok::name && at_op("=", 1)) {
        std::string key = next().text;
        next();
        auto v = parse_expression(true);
        if (!v) return std::unexpected(v.error());
        args.keyword.emplace_back(std::move(key), std::move(*v));
      } else {
        // Positional arguments must come first, which also rules them out after *args.
        if (!args.keyword.empty() || args.star) return err("positional argument follows keyword argument");
        auto v = parse_expression(true);
        if (!v) return std::unexpected(v.error());
        args.positional.push_back(std::move(*v));
      }
    }
    next();
    return args;
  }

  R<ExprPtr> parse_call(ExprPtr callee) {
    std::size_t line = peek().line;
    auto args = parse_args();
    if (!args) return std::unexpected(args.error());
    auto e = make(ExprKind::call, line);
    e->a = std::move(callee);
    e->args = std::move(*args);
    return e;
  }

  // "| f(args) | g ..." applied to `input` (absent for a filter block's text). `first_without_pipe`: a filter
  // block's tag names its first filter without a "|".
  R<ExprPtr> parse_filter_chain(ExprPtr input, bool first_without_pipe = false) {
    // Each filter takes what has been built so far as its operand, so "x|f|g" ends with g as the
    // outer node and f beneath it.
    bool first = true;
    while (at_op("|") || (first && first_without_pipe)) {
      if (auto c = add_link(); !c) return std::unexpected(c.error());
      if (!(first && first_without_pipe)) next();
      first = false;
      std::size_t line = peek().line;
      auto n = expect_name();
      if (!n) return std::unexpected(n.error());
      std::string fname = *n;
      // A dotted filter name is joined into a single string, such as "a.b", and isn't parsed as
      // attribute access.
      while (at_op(".") && peek(1).kind == Tok::name) {
        next();
        fname += "." + next().text;
      }
      auto e = make(ExprKind::filter, line);
      e->name = std::move(fname);
      e->a = std::move(input);
      if (at_op("(")) {
        auto args = parse_args();
        if (!args) return std::unexpected(args.error());
        e->args = std::move(*args);
      }
      input = std::move(e);
    }
    return input;
  }

  R<ExprPtr> parse_filter_expr(ExprPtr node) {
    // Filters, tests and calls may follow each other, each wrapping the node so far. The call
    // branch serves cases such as "x|f(1)(2)", where the second parentheses call the filter's
    // result.
    while (true) {
      if (auto c = add_link(); !c) return std::unexpected(c.error());
      if (at_op("|")) {
        auto f = parse_filter_chain(std::move(node));
        if (!f) return f;
        node = std::move(*f);
      } else if (at_name("is")) {
        std::size_t line = next().line;
        auto e = make(ExprKind::test, line);
        if (at_name("not")) {
          next();
          e->negated = true;
        }
        auto n = expect_name();
        if (!n) return std::unexpected(n.error());
        e->name = *n;
        while (at_op(".") && peek(1).kind == Tok::name) {
          next();
          e->name += "." + next().text;
        }
        e->a = std::move(node);
        if (at_op("(")) {
          auto args = parse_args();
          if (!args) return std::unexpected(args.error());
          // This has to come before the branch for a bare argument. Since "is" is a name token, it
          // is stopped here with its own message.
          e->args = std::move(*args);
        } else if (at_name("is")) {
          return err("You cannot chain multiple tests with is");
        } else if ((peek().kind == Tok::name && !at_name("else") && !at_name("or") && !at_name("and") &&
                    !at_name("if") && !at_name("in") && !at_name("not") && !at_name("recursive")) ||
                   peek().kind == Tok::string || peek().kind == Tok::integer ||
                   peek().kind == Tok::floating || at_op("[") || at_op("{")) {
          // A single argument without parentheses: "x is divisibleby 3".
          auto arg = parse_primary();
          // The argument is a primary with its postfix parts and no operators, so in "x is
          // divisibleby n + 1" it is only n. The words excluded above continue the surrounding
          // expression or tag, as "and" does in "x is defined and y" and "recursive" in a for tag.
          if (!arg) return arg;
          auto post = parse_postfix(std::move(*arg));
          if (!post) return post;
          e->args.positional.push_back(std::move(*post));
        }
        node = std::move(e);
      } else if (at_op("(")) {
        auto c = parse_call(std::move(node));
        if (!c) return c;
        node = std::move(*c);
      } else {
        return node;
      }
    }
  }

  // Kept for the whole parse, as each syntax error carries the template's name.
  std::string name_;
  std::vector<Token> toks_;
  // Index of the next unread token. It never moves past the last one.
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Links used since parse_body last reset it. The count is shared by all expressions of a tag,
  // not kept per subexpression.
  int links_ = 0;
  // The keyword that ended the most recently finished parse_body call that was given end keywords.
  std::string end_tag_;
  std::set<std::string> block_names_;  // a template's blocks, each defined once
};

}  // namespace

Result<TemplateAst> parse(std::string name, std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) {
    Error e = tokens.error();
    // The tokenizer is given only the source, so the template's name is added to its error here.
    // The parser's own errors already carry it.
    e.template_name = name;
    return std::unexpected(std::move(e));
  }
  return Parser(std::move(name), std::move(*tokens)).run();
}

}  // namespace jinja::internal
