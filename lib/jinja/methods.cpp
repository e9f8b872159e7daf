// Methods templates call on strings, maps and lists ("s.upper()", "d.items()"), as Python's types have them.
#include <algorithm>

#include <fmt/core.h>

#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string strip(std::string_view s, const Value* chars, bool left, bool right) {
  auto drop = [&](char c) {
    if (chars && chars->is_string()) return chars->as_string()->find(c) != std::string::npos;
    return is_ws(c);
  };
  std::size_t a = 0, b = s.size();
  if (left) {
    while (a < b && drop(s[a])) ++a;
  }
  if (right) {
    while (b > a && drop(s[b - 1])) --b;
  }
  return std::string(s.substr(a, b - a));
}

}  // namespace

std::vector<Value> split_text(std::string_view s, const Value& sep, std::int64_t maxsplit) {
  std::vector<Value> out;
  if (sep.is_none() || sep.is_undefined()) {
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_ws(s[i])) ++i;
      if (i >= s.size()) break;
      if (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) == maxsplit) {
        std::size_t end = s.size();
        while (end > i && is_ws(s[end - 1])) --end;
        out.push_back(Value::from_string(s.substr(i, end - i)));
        return out;
      }
      std::size_t j = i;
      while (j < s.size() && !is_ws(s[j])) ++j;
      out.push_back(Value::from_string(s.substr(i, j - i)));
      i = j;
    }
    return out;
  }
  std::string d = sep.to_string();
  if (d.empty()) return {Value::from_string(s)};
  std::size_t i = 0;
  while (true) {
    std::size_t j = s.find(d, i);
    if (j == std::string_view::npos || (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) == maxsplit)) {
      out.push_back(Value::from_string(s.substr(i)));
      return out;
    }
    out.push_back(Value::from_string(s.substr(i, j - i)));
    i = j + d.size();
  }
}

std::string replace_text(std::string_view s, std::string_view from, std::string_view to, std::int64_t count) {
  std::string out;
  if (from.empty()) {
    // Python inserts `to` between every code point (and at both ends).
    auto cps = split_code_points(s);
    std::int64_t n = 0;
    for (auto cp : cps) {
      if (count < 0 || n < count) {
        out += to;
        ++n;
      }
      out += cp;
    }
    if (count < 0 || n < count) out += to;
    return out;
  }
  std::size_t i = 0;
  std::int64_t n = 0;
  while (true) {
    std::size_t j = s.find(from, i);
    if (j == std::string_view::npos || (count >= 0 && n >= count)) break;
    out.append(s.substr(i, j - i));
    out.append(to);
    i = j + from.size();
    ++n;
  }
  out.append(s.substr(i));
  return out;
}

std::optional<Result<Value>> call_builtin_method(State& st, const Value& self, std::string_view name,
                                                 const Args& args) {
  auto arg = [&](std::size_t i) -> const Value* {
    return i < args.positional.size() ? &args.positional[i] : nullptr;
  };
  if (auto* s = self.as_string()) {
    if (name == "upper") return Value::from_string(upper_text(*s));
    if (name == "lower") return Value::from_string(lower_text(*s));
    if (name == "capitalize") return Value::from_string(capitalize_text(*s));
    if (name == "title") {
      // str.title(): a word is a run of cased letters.
      return Value::from_string(
          title_words(*s, [](char32_t c) { return !is_cased(c) && !(c >= '0' && c <= '9'); }));
    }
    if (name == "strip") return Value::from_string(strip(*s, arg(0), true, true));
    if (name == "lstrip") return Value::from_string(strip(*s, arg(0), true, false));
    if (name == "rstrip") return Value::from_string(strip(*s, arg(0), false, true));
    if (name == "split") {
      return Value::list(
          split_text(*s, arg(0) ? *arg(0) : Value::none(), arg(1) ? arg(1)->as_i64().value_or(-1) : -1));
    }
    if (name == "startswith" || name == "endswith") {
      if (!arg(0))
        return fail(ErrorKind::missing_argument, fmt::format("{}() takes at least 1 argument", name));
      std::vector<Value> options = arg(0)->is_list() ? *arg(0)->as_list() : std::vector<Value>{*arg(0)};
      for (auto& o : options) {
        std::string p = o.to_string();
        if (name == "startswith" ? s->starts_with(p) : s->ends_with(p)) return Value::from_bool(true);
      }
      return Value::from_bool(false);
    }
    if (name == "replace") {
      if (!arg(1)) return fail(ErrorKind::missing_argument, "replace() takes at least 2 arguments");
      return Value::from_string(replace_text(*s, arg(0)->to_string(), arg(1)->to_string(),
                                             arg(2) ? arg(2)->as_i64().value_or(-1) : -1));
    }
    if (name == "format") {
      auto r = brace_format(*s, args);
      if (!r) return std::unexpected(r.error());
      return Value::from_string(std::move(*r));
    }
    if (name == "join") {
      if (!arg(0)) return fail(ErrorKind::missing_argument, "join() takes exactly one argument");
      auto items = iterate(st, *arg(0), st.line());
      if (!items) return std::unexpected(items.error());
      std::string out;
      for (std::size_t i = 0; i < items->size(); ++i) {
        if (i) out += *s;
        out += (*items)[i].to_string();
      }
      return Value::from_string(std::move(out));
    }
    if (name == "count" || name == "find") {
      if (!arg(0))
        return fail(ErrorKind::missing_argument, fmt::format("{}() takes at least 1 argument", name));
      std::string sub = arg(0)->to_string();
      if (name == "find") {
        auto p = s->find(sub);
        return Value::from_i64(
            p == std::string::npos ? -1 : static_cast<std::int64_t>(count_code_points(s->substr(0, p))));
      }
      if (sub.empty()) return Value::from_i64(static_cast<std::int64_t>(count_code_points(*s) + 1));
      std::int64_t n = 0;
      for (std::size_t p = s->find(sub); p != std::string::npos; p = s->find(sub, p + sub.size())) ++n;
      return Value::from_i64(n);
    }
    if (name == "isdigit" || name == "isalpha" || name == "isupper" || name == "islower" ||
        name == "isspace") {
      bool any = false, all = true, cased = false;
      for (unsigned char c : *s) {
        any = true;
        if (name == "isdigit") all &= std::isdigit(c) != 0;
        if (name == "isalpha") all &= std::isalpha(c) != 0;
        if (name == "isspace") all &= std::isspace(c) != 0;
        if (name == "isupper") {
          all &= !std::islower(c);
          cased |= std::isupper(c) != 0;
        }
        if (name == "islower") {
          all &= !std::isupper(c);
          cased |= std::islower(c) != 0;
        }
      }
      if (name == "isupper" || name == "islower") return Value::from_bool(all && cased);
      return Value::from_bool(any && all);
    }
    return std::nullopt;
  }
  if (auto* m = self.as_map()) {
    if (name == "items") {
      std::vector<Value> out;
      for (auto& [k, v] : *m) out.push_back(Value::tuple({k, v}));
      return Value::list(std::move(out));
    }
    if (name == "keys" || name == "values") {
      std::vector<Value> out;
      for (auto& [k, v] : *m) out.push_back(name == "keys" ? k : v);
      return Value::list(std::move(out));
    }
    if (name == "get") {
      if (!arg(0)) return fail(ErrorKind::missing_argument, "get expected at least 1 argument");
      if (auto* v = m->find(*arg(0))) return *v;
      return arg(1) ? *arg(1) : Value::none();
    }
    return std::nullopt;
  }
  if (auto* l = self.as_list()) {
    if (name == "count") {
      if (!arg(0)) return fail(ErrorKind::missing_argument, "count() takes exactly one argument");
      return Value::from_i64(std::count(l->begin(), l->end(), *arg(0)));
    }
    if (name == "index") {
      if (!arg(0)) return fail(ErrorKind::missing_argument, "index() takes at least 1 argument");
      auto it = std::find(l->begin(), l->end(), *arg(0));
      if (it == l->end())
        return fail(ErrorKind::invalid_operation, fmt::format("{} is not in list", arg(0)->repr()));
      return Value::from_i64(it - l->begin());
    }
  }
  return std::nullopt;
}

}  // namespace jinja::internal
