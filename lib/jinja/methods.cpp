// Methods templates call on strings, maps and lists ("s.upper()", "d.items()"), as Python's types have them.
#include <algorithm>

#include <fmt/core.h>

#include "jinja/internal/bigint.h"
#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// strip(), lstrip(), rstrip(): characters given as none strip white space, as Python's do.
std::string strip(std::string_view s, const Value* chars, bool left, bool right) {
  return std::string(strip_text(s, chars && chars->is_string() ? chars->as_string() : nullptr, left, right));
}

}  // namespace

std::vector<Value> split_text(std::string_view s, const Value& sep, std::int64_t maxsplit) {
  std::vector<Value> out;
  if (sep.is_none() || sep.is_undefined()) {
    // White space as Python's str.split() sees it, Unicode's included.
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size()) {
        std::size_t n = space_at(s, i);
        if (!n) break;
        i += n;
      }
      if (i >= s.size()) break;
      if (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) == maxsplit) {
        // The rest keeps its trailing white space, as Python's split does.
        out.push_back(Value::from_string(s.substr(i)));
        return out;
      }
      std::size_t j = i;
      while (j < s.size() && !space_at(s, j)) j += code_point_size(s, j);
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

std::uint64_t replaced_size(std::string_view s, std::string_view from, std::string_view to,
                            std::int64_t count) {
  std::uint64_t n = 0;
  if (from.empty()) {
    n = count_code_points(s) + 1;
  } else {
    for (std::size_t p = s.find(from);
         p != std::string_view::npos && (count < 0 || n < static_cast<std::uint64_t>(count));
         p = s.find(from, p + from.size()))
      ++n;
  }
  if (count >= 0) n = std::min(n, static_cast<std::uint64_t>(count));
  return s.size() - n * from.size() + n * to.size();
}

namespace {

// str.ljust, rjust, center and zfill: `s` padded to `width` code points, the padding paid for before it is
// made.
Result<Value> pad_text(State& st, const std::string& s, std::string_view how, const Value* width,
                       const Value* fill) {
  if (!width) return fail(ErrorKind::missing_argument, fmt::format("{}() takes at least 1 argument", how));
  if (!width->is_integer() && !width->is_bool()) {
    return fail(ErrorKind::bad_conversion,
                fmt::format("'{}' object cannot be interpreted as an integer", python_type(*width)));
  }
  std::string f = fill ? fill->to_string() : std::string(how == "zfill" ? "0" : " ");
  if (count_code_points(f) != 1)
    return fail(ErrorKind::invalid_operation, "The fill character must be exactly one character long");
  // Widths past 64 bits only need to be known as too wide or as negative.
  std::int64_t w = width->kind() == Value::Kind::u64 ? INT64_MAX
                   : width->as_big()                 ? (width->as_big()->negative() ? INT64_MIN : INT64_MAX)
                                                     : *width->as_i64();
  auto len = static_cast<std::int64_t>(count_code_points(s));
  if (w <= len) return Value::from_string(s);
  auto pad = static_cast<std::uint64_t>(w - len);
  if (auto r = st.produce(size_plus(size_times(pad, f.size()), s.size())); !r)
    return std::unexpected(r.error());
  auto repeat = [&](std::uint64_t n) {
    std::string out;
    out.reserve(n * f.size());
    for (std::uint64_t i = 0; i < n; ++i) out += f;
    return out;
  };
  if (how == "ljust") return Value::from_string(s + repeat(pad));
  if (how == "rjust") return Value::from_string(repeat(pad) + s);
  if (how == "zfill") {
    // The zeros go after a sign.
    bool sign = !s.empty() && (s[0] == '+' || s[0] == '-');
    return Value::from_string(sign ? s[0] + repeat(pad) + s.substr(1) : repeat(pad) + s);
  }
  std::uint64_t left = pad / 2 + (pad & static_cast<std::uint64_t>(w) & 1);
  return Value::from_string(repeat(left) + s + repeat(pad - left));
}

// str.splitlines: every line break Python knows, "\r\n" as one.
std::vector<Value> split_lines_text(std::string_view s, bool keepends) {
  std::vector<Value> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = decode_utf8(s, i);
    bool brk = c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e ||
               c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!brk) continue;
    if (c == '\r' && i < s.size() && s[i] == '\n') ++i;
    out.push_back(Value::from_string(std::string(s.substr(start, (keepends ? i : at) - start))));
    start = i;
  }
  if (start < s.size()) out.push_back(Value::from_string(std::string(s.substr(start))));
  return out;
}

}  // namespace

std::optional<Result<Value>> call_builtin_method(State& st, const Value& self, std::string_view name,
                                                 const Args& args) {
  auto arg = [&](std::size_t i) -> const Value* {
    return i < args.positional.size() ? &args.positional[i] : nullptr;
  };
  if (auto* s = self.as_string()) {
    if (name == "upper") return Value::from_string(upper_text(*s));
    if (name == "lower") return Value::from_string(lower_text(*s));
    if (name == "capitalize") return Value::from_string(capitalize_text(*s));
    if (name == "title") return Value::from_string(title_text(*s));
    if (name == "strip") return Value::from_string(strip(*s, arg(0), true, true));
    if (name == "lstrip") return Value::from_string(strip(*s, arg(0), true, false));
    if (name == "rstrip") return Value::from_string(strip(*s, arg(0), false, true));
    if (name == "split") {
      return Value::list(
          split_text(*s, arg(0) ? *arg(0) : Value::none(), arg(1) ? arg(1)->as_i64().value_or(-1) : -1));
    }
    if (name == "replace") {
      if (!arg(1)) return fail(ErrorKind::missing_argument, "replace() takes at least 2 arguments");
      std::string from = arg(0)->to_string(), to = arg(1)->to_string();
      std::int64_t count = arg(2) ? arg(2)->as_i64().value_or(-1) : -1;
      if (auto r = st.produce(replaced_size(*s, from, to, count)); !r) return std::unexpected(r.error());
      return Value::from_string(replace_text(*s, from, to, count));
    }
    if (name == "ljust" || name == "rjust" || name == "center" || name == "zfill") {
      if (!args.keyword.empty() || args.positional.size() > (name == "zfill" ? 1u : 2u))
        return fail(ErrorKind::too_many_arguments, fmt::format("{}() takes at most 2 arguments", name));
      return pad_text(st, *s, name, arg(0), name == "zfill" ? nullptr : arg(1));
    }
    if (name == "splitlines") {
      const Value* keep = arg(0);
      for (auto& [k, v] : args.keyword) {
        if (k == "keepends") keep = &v;
      }
      return Value::list(split_lines_text(*s, keep && keep->truthy()));
    }
    if (name == "format") {
      if (auto paid = st.produce(printed_size(Value::list(args.positional))); !paid)
        return std::unexpected(paid.error());
      auto r = brace_format(st, *s, args);
      if (!r) return std::unexpected(r.error());
      if (auto paid = st.produce(r->size()); !paid) return std::unexpected(paid.error());
      return Value::from_string(std::move(*r));
    }
    if (name == "join") {
      if (!arg(0)) return fail(ErrorKind::missing_argument, "join() takes exactly one argument");
      auto items = iterate(st, *arg(0), st.line());
      if (!items) return std::unexpected(items.error());
      std::string out;
      for (std::size_t i = 0; i < items->size(); ++i) {
        if (auto r = st.produce((i ? s->size() : 0) + printed_size((*items)[i]), out.size()); !r)
          return std::unexpected(r.error());
        std::string item = (*items)[i].to_string();
        if (i) out += *s;
        out += item;
      }
      return Value::from_string(std::move(out));
    }
    return call_str_method(st, *s, name, args);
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
    // Values never change, so a copy is the value itself.
    if (name == "copy" && args.positional.empty() && args.keyword.empty()) return self;
    return std::nullopt;
  }
  if (auto* l = self.as_list()) {
    if (name == "copy" && !self.is_tuple() && args.positional.empty() && args.keyword.empty()) return self;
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
