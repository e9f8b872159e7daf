// Operations on values with Python's semantics: arithmetic, comparison, membership, iteration, slicing and
// string formatting.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

using K = Value::Kind;

bool numeric(const Value& v) { return v.is_number() || v.is_bool(); }

Result<Value> from_wide(State& st, __int128 x, std::size_t line) {
  if (x >= std::numeric_limits<std::int64_t>::min() && x <= std::numeric_limits<std::int64_t>::max()) {
    return Value::from_i64(static_cast<std::int64_t>(x));
  }
  if (x > 0 && x <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
    return Value::from_u64(static_cast<std::uint64_t>(x));
  }
  return std::unexpected(st.error(ErrorKind::invalid_operation, "integer overflow", line));
}

__int128 wide(const Value& v) {
  if (v.kind() == K::u64) return static_cast<__int128>(*v.as_u64());
  return static_cast<__int128>(*v.as_i64());
}

double floor_mod(double a, double b) {
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

Result<Value> repeat(State& st, const Value& seq, const Value& count, std::size_t line) {
  std::int64_t n = std::max<std::int64_t>(0, count.as_i64().value_or(0));
  std::size_t unit = seq.is_string() ? seq.as_string()->size() : seq.as_list()->size();
  // The result's size is paid for in fuel, so "x" * 10**12 can't run away.
  if (auto r = st.spend(static_cast<std::uint64_t>(n) * std::max<std::size_t>(unit, 1) / 16 + 1); !r) {
    return std::unexpected(r.error());
  }
  double limit = static_cast<double>(seq.is_string() ? max_text_size : max_list_items);
  if (static_cast<double>(n) * static_cast<double>(unit) > limit) {
    return std::unexpected(
        st.error(ErrorKind::invalid_operation, "the repeated value would be too large", line));
  }
  if (seq.is_string()) {
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * unit);
    for (std::int64_t i = 0; i < n; ++i) out += *seq.as_string();
    return Value::from_string(std::move(out));
  }
  std::vector<Value> out;
  for (std::int64_t i = 0; i < n; ++i) out.insert(out.end(), seq.as_list()->begin(), seq.as_list()->end());
  return Value::list(std::move(out));
}

const char* op_text(Op op) {
  switch (op) {
    case Op::add:
      return "+";
    case Op::sub:
      return "-";
    case Op::mul:
      return "*";
    case Op::div:
      return "/";
    case Op::floordiv:
      return "//";
    case Op::mod:
      return "%";
    case Op::pow:
      return "**";
    case Op::lt:
      return "<";
    case Op::le:
      return "<=";
    case Op::gt:
      return ">";
    case Op::ge:
      return ">=";
    default:
      return "?";
  }
}

}  // namespace

std::string python_type(const Value& v) {
  switch (v.kind()) {
    case K::undefined:
      return "Undefined";
    case K::none:
      return "NoneType";
    case K::boolean:
      return "bool";
    case K::i64:
    case K::u64:
      return "int";
    case K::f64:
      return "float";
    case K::string:
      return "str";
    case K::list:
      return "list";
    case K::map:
      return "dict";
    case K::callable:
      return "function";
    case K::object:
      return v.type_name();
  }
  return "object";
}

Result<Value> binary_op(State& st, Op op, const Value& a, const Value& b, std::size_t line) {
  if (op == Op::concat) {
    if (auto r = st.produce(printed_size(a) + printed_size(b)); !r) return std::unexpected(r.error());
    std::string s = a.to_string();
    std::string t = b.to_string();
    if (auto r = st.produce(0, s.size() + t.size()); !r) return std::unexpected(r.error());
    s += t;
    return Value::from_string(std::move(s));
  }
  if (a.is_undefined() || b.is_undefined()) {
    return std::unexpected(st.error(
        ErrorKind::undefined_access,
        fmt::format("'{}' is undefined", a.is_undefined() ? a.undefined_hint() : b.undefined_hint()), line));
  }
  if (numeric(a) && numeric(b)) {
    bool ints = a.kind() != K::f64 && b.kind() != K::f64;
    if (ints) {
      __int128 x = wide(a), y = wide(b);
      switch (op) {
        case Op::add:
          return from_wide(st, x + y, line);
        case Op::sub:
          return from_wide(st, x - y, line);
        case Op::mul: {
          __int128 limit = static_cast<__int128>(1) << 64;
          if (x != 0 && (y > limit || y < -limit || x > limit || x < -limit))
            return from_wide(st, limit * 4, line);
          return from_wide(st, x * y, line);
        }
        case Op::div:
          if (y == 0)
            return std::unexpected(st.error(ErrorKind::invalid_operation, "division by zero", line));
          return Value::from_f64(static_cast<double>(x) / static_cast<double>(y));
        case Op::floordiv:
        case Op::mod: {
          if (y == 0) {
            return std::unexpected(
                st.error(ErrorKind::invalid_operation,
                         op == Op::mod ? "integer modulo by zero" : "integer division by zero", line));
          }
          __int128 q = x / y, r = x % y;
          if (r != 0 && ((r < 0) != (y < 0))) {
            q -= 1;
            r += y;
          }
          return from_wide(st, op == Op::mod ? r : q, line);
        }
        case Op::pow: {
          if (y < 0) return Value::from_f64(std::pow(static_cast<double>(x), static_cast<double>(y)));
          __int128 result = 1, base = x;
          __int128 limit = static_cast<__int128>(1) << 65;
          for (__int128 e = y; e > 0; e >>= 1) {
            if (e & 1) {
              result *= base;
              if (result > limit || result < -limit) return from_wide(st, limit, line);
            }
            if (e > 1) {
              base *= base;
              if (base > limit || base < -limit) {
                // Any further use overflows, unless the result never takes it.
                base = limit;
              }
            }
          }
          return from_wide(st, result, line);
        }
        default:
          break;
      }
    } else {
      double x = *a.as_f64(), y = *b.as_f64();
      switch (op) {
        case Op::add:
          return Value::from_f64(x + y);
        case Op::sub:
          return Value::from_f64(x - y);
        case Op::mul:
          return Value::from_f64(x * y);
        case Op::div:
          if (y == 0)
            return std::unexpected(st.error(ErrorKind::invalid_operation, "float division by zero", line));
          return Value::from_f64(x / y);
        case Op::floordiv:
          if (y == 0) return std::unexpected(st.error(ErrorKind::invalid_operation, "float divmod()", line));
          return Value::from_f64(std::floor(x / y));
        case Op::mod:
          if (y == 0) return std::unexpected(st.error(ErrorKind::invalid_operation, "float modulo", line));
          return Value::from_f64(floor_mod(x, y));
        case Op::pow:
          return Value::from_f64(std::pow(x, y));
        default:
          break;
      }
    }
  }
  if (op == Op::add && a.is_string() && b.is_string()) {
    if (auto r = st.produce(a.as_string()->size() + b.as_string()->size()); !r)
      return std::unexpected(r.error());
    std::string s = *a.as_string();
    s += *b.as_string();
    return a.is_safe() && b.is_safe() ? Value::from_safe_string(std::move(s))
                                      : Value::from_string(std::move(s));
  }
  if (op == Op::add && a.is_list() && b.is_list()) {
    std::uint64_t count = a.as_list()->size() + b.as_list()->size();
    if (count > max_list_items)
      return std::unexpected(st.error(ErrorKind::invalid_operation, "the list would be too large", line));
    if (auto r = st.spend(count); !r) return std::unexpected(r.error());
    std::vector<Value> items = *a.as_list();
    items.insert(items.end(), b.as_list()->begin(), b.as_list()->end());
    return Value::list(std::move(items));
  }
  if (op == Op::mul && (a.is_string() || a.is_list()) && (b.is_integer() || b.is_bool()))
    return repeat(st, a, b, line);
  if (op == Op::mul && (b.is_string() || b.is_list()) && (a.is_integer() || a.is_bool()))
    return repeat(st, b, a, line);
  if (op == Op::mod && a.is_string()) {
    if (auto paid = st.produce(printed_size(b)); !paid) return std::unexpected(paid.error());
    auto r = percent_format(*a.as_string(), b);
    if (!r) return std::unexpected(st.locate(std::move(r.error()), line));
    if (auto paid = st.produce(r->size()); !paid) return std::unexpected(paid.error());
    return Value::from_string(std::move(*r));
  }
  return std::unexpected(st.error(ErrorKind::invalid_operation,
                                  fmt::format("unsupported operand type(s) for {}: '{}' and '{}'",
                                              op_text(op), python_type(a), python_type(b)),
                                  line));
}

Result<int> order(const Value& a, const Value& b, bool case_sensitive) {
  if (numeric(a) && numeric(b)) {
    if (a.kind() != K::f64 && b.kind() != K::f64) {
      __int128 x = wide(a), y = wide(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = *a.as_f64(), y = *b.as_f64();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string() && b.is_string()) {
    int c = case_sensitive ? a.as_string()->compare(*b.as_string())
                           : lower_text(*a.as_string()).compare(lower_text(*b.as_string()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_list() && b.is_list()) {
    auto& x = *a.as_list();
    auto& y = *b.as_list();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      if (x[i] == y[i]) continue;
      return order(x[i], y[i], case_sensitive);
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  return fail(
      ErrorKind::invalid_operation,
      fmt::format("'<' not supported between instances of '{}' and '{}'", python_type(a), python_type(b)));
}

Result<bool> compare_op(State& st, Op op, const Value& a, const Value& b, std::size_t line) {
  switch (op) {
    case Op::eq:
      return a == b;
    case Op::ne:
      return !(a == b);
    case Op::in:
      return contains(st, b, a, line);
    case Op::not_in: {
      auto r = contains(st, b, a, line);
      if (!r) return r;
      return !*r;
    }
    default:
      break;
  }
  auto c = order(a, b);
  if (!c) {
    return std::unexpected(st.error(ErrorKind::invalid_operation,
                                    fmt::format("'{}' not supported between instances of '{}' and '{}'",
                                                op_text(op), python_type(a), python_type(b)),
                                    line));
  }
  switch (op) {
    case Op::lt:
      return *c < 0;
    case Op::le:
      return *c <= 0;
    case Op::gt:
      return *c > 0;
    case Op::ge:
      return *c >= 0;
    default:
      return false;
  }
}

Result<bool> contains(State& st, const Value& container, const Value& item, std::size_t line) {
  switch (container.kind()) {
    case K::undefined:
      return false;
    case K::string:
      if (!item.is_string()) {
        return std::unexpected(st.error(
            ErrorKind::invalid_operation,
            fmt::format("'in <string>' requires string as left operand, not {}", python_type(item)), line));
      }
      return container.as_string()->find(*item.as_string()) != std::string::npos;
    case K::list:
      return std::find(container.as_list()->begin(), container.as_list()->end(), item) !=
             container.as_list()->end();
    case K::map:
      return container.as_map()->find(item) != nullptr;
    case K::object: {
      auto& obj = *container.as_object();
      if (obj->shape() == Object::Shape::map) return !obj->get_item(item).is_undefined();
      auto items = iterate(st, container, line);
      if (!items) return std::unexpected(items.error());
      return std::find(items->begin(), items->end(), item) != items->end();
    }
    default:
      return std::unexpected(
          st.error(ErrorKind::invalid_operation,
                   fmt::format("argument of type '{}' is not iterable", python_type(container)), line));
  }
}

Result<std::vector<Value>> iterate(State& st, const Value& v, std::size_t line) {
  switch (v.kind()) {
    case K::undefined:
      return std::vector<Value>{};
    case K::list:
      return *v.as_list();
    case K::map: {
      std::vector<Value> keys;
      keys.reserve(v.as_map()->size());
      for (auto& [k, val] : *v.as_map()) keys.push_back(k);
      return keys;
    }
    case K::string: {
      std::vector<Value> chars;
      for (auto cp : split_code_points(*v.as_string())) chars.push_back(Value::from_string(cp));
      return chars;
    }
    case K::object: {
      auto& obj = *v.as_object();
      if (obj->shape() == Object::Shape::map) return obj->keys();
      std::vector<Value> items;
      std::size_t n = obj->length();
      for (std::size_t i = 0; i < n; ++i) items.push_back(obj->get_item(Value::from_u64(i)));
      return items;
    }
    default:
      return std::unexpected(st.error(ErrorKind::invalid_operation,
                                      fmt::format("'{}' object is not iterable", python_type(v)), line));
  }
}

Result<Value> slice(State& st, const Value& v, const Value& start, const Value& stop, const Value& step_v,
                    std::size_t line) {
  auto index = [&](const Value& x) -> Result<std::optional<std::int64_t>> {
    if (x.is_none() || x.is_undefined()) return std::optional<std::int64_t>();
    auto i = x.as_i64();
    if (!i || x.kind() == K::f64) {
      return std::unexpected(
          st.error(ErrorKind::invalid_operation, "slice indices must be integers or None", line));
    }
    return std::optional<std::int64_t>(*i);
  };
  auto a = index(start);
  if (!a) return std::unexpected(a.error());
  auto b = index(stop);
  if (!b) return std::unexpected(b.error());
  auto c = index(step_v);
  if (!c) return std::unexpected(c.error());
  std::int64_t step = c->value_or(1);
  if (step == 0)
    return std::unexpected(st.error(ErrorKind::invalid_operation, "slice step cannot be zero", line));

  std::vector<Value> items;
  std::vector<std::string_view> chars;
  std::int64_t n;
  if (v.is_string()) {
    chars = split_code_points(*v.as_string());
    n = static_cast<std::int64_t>(chars.size());
  } else if (v.is_list()) {
    n = static_cast<std::int64_t>(v.as_list()->size());
  } else {
    auto it = iterate(st, v, line);
    if (!it) return std::unexpected(it.error());
    items = std::move(*it);
    n = static_cast<std::int64_t>(items.size());
  }
  auto clamp = [&](std::optional<std::int64_t> i, std::int64_t dflt) {
    if (!i) return dflt;
    std::int64_t x = *i;
    if (x < 0) x += n;
    if (step > 0) return std::clamp<std::int64_t>(x, 0, n);
    return std::clamp<std::int64_t>(x, -1, n - 1);
  };
  std::int64_t lo = clamp(*a, step > 0 ? 0 : n - 1);
  std::int64_t hi = clamp(*b, step > 0 ? n : -1);
  std::vector<std::size_t> picks;
  for (std::int64_t i = lo; step > 0 ? i < hi : i > hi; i += step)
    picks.push_back(static_cast<std::size_t>(i));
  if (v.is_string()) {
    std::string out;
    for (auto i : picks) out += chars[i];
    return Value::from_string(std::move(out));
  }
  const std::vector<Value>& src = v.is_list() ? *v.as_list() : items;
  std::vector<Value> out;
  out.reserve(picks.size());
  for (auto i : picks) out.push_back(src[i]);
  return Value::list(std::move(out));
}

std::uint64_t printed_size(const Value& v, std::uint64_t stop) {
  if (auto* s = v.as_string()) return s->size();
  std::uint64_t n = 2;
  if (auto* l = v.as_list()) {
    for (auto& item : *l) {
      if (n > stop) break;
      n += printed_size(item, stop - std::min(n, stop)) + 2;
    }
  } else if (auto* m = v.as_map()) {
    for (auto& [key, item] : *m) {
      if (n > stop) break;
      n += printed_size(key, stop) + printed_size(item, stop - std::min(n, stop)) + 2;
    }
  }
  return n;
}

Result<std::string> print_text(State& st, const Value& v) {
  if (auto r = st.produce(printed_size(v)); !r) return std::unexpected(r.error());
  return v.to_string();
}

Result<void> write_value(State& st, std::string& out, const Value& v) {
  if (v.is_undefined()) return {};
  const std::string* s = v.as_string();
  if (auto r = st.produce(s ? s->size() : printed_size(v), out.size()); !r) return r;
  std::string text = s ? std::string() : v.to_string();
  std::string_view piece = s ? std::string_view(*s) : std::string_view(text);
  if (st.env.options().autoescape && !v.is_safe()) {
    append_escaped(out, piece);
  } else {
    out += piece;
  }
  // Printing and escaping may make more than was paid for.
  return st.produce(0, out.size());
}

namespace {

// A width or precision in a format spec is checked before anything is padded: every run of digits must be
// within the text size limit.
Result<void> check_spec_numbers(std::string_view spec) {
  std::uint64_t n = 0;
  for (char c : spec) {
    if (c < '0' || c > '9') {
      n = 0;
      continue;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > max_text_size) return check_text_size(n);
  }
  return {};
}

// printf into a string of the size it needs (a width may pass any fixed buffer).
template <class T>
std::string print_c(const std::string& fs, T x) {
  int n = std::snprintf(nullptr, 0, fs.c_str(), x);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fs.c_str(), x);
  return out;
}

// One "%" conversion: flags, width, precision and the conversion letter.
Result<std::string> format_one(std::string_view spec, char conv, const Value& v) {
  std::string flags;
  std::size_t i = 0;
  while (i < spec.size() && std::string_view("-+ 0#").find(spec[i]) != std::string_view::npos)
    flags += spec[i++];
  std::string rest(spec.substr(i));
  std::string f = "%" + flags + rest;
  if (auto r = check_spec_numbers(rest); !r) return std::unexpected(r.error());
  switch (conv) {
    case 's':
    case 'r': {
      std::string s = conv == 's' ? v.to_string() : v.repr();
      std::string width_spec = flags + rest;
      int width = 0;
      std::size_t dot = rest.find('.');
      if (!rest.empty() && rest[0] != '.') width = std::atoi(rest.c_str());
      if (dot != std::string::npos) {
        std::size_t prec = static_cast<std::size_t>(std::atoi(rest.c_str() + dot + 1));
        auto cps = split_code_points(s);
        if (cps.size() > prec) {
          std::string cut;
          for (std::size_t k = 0; k < prec; ++k) cut += cps[k];
          s = cut;
        }
      }
      std::size_t len = count_code_points(s);
      if (static_cast<std::size_t>(width) > len) {
        std::string pad(static_cast<std::size_t>(width) - len, ' ');
        s = flags.find('-') != std::string::npos ? s + pad : pad + s;
      }
      return s;
    }
    case 'd':
    case 'i':
    case 'x':
    case 'X':
    case 'o': {
      if (!v.is_number() && !v.is_bool()) {
        return fail(ErrorKind::bad_conversion,
                    fmt::format("%{} format: a real number is required, not {}", conv, python_type(v)));
      }
      long long n = v.kind() == K::f64 ? static_cast<long long>(std::trunc(*v.as_f64()))
                                       : static_cast<long long>(*v.as_i64());
      std::string fs = f + "ll" + (conv == 'i' ? 'd' : conv);
      return print_c(fs, n);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      auto d = v.as_f64();
      if (!d || v.is_string())
        return fail(ErrorKind::bad_conversion, fmt::format("must be real number, not {}", python_type(v)));
      std::string fs = f + conv;
      return print_c(fs, *d);
    }
    case 'c':
      return v.to_string();
    default:
      return fail(ErrorKind::invalid_operation, fmt::format("unsupported format character '{}'", conv));
  }
}

}  // namespace

Result<std::string> percent_format(std::string_view fmt, const Value& args) {
  std::vector<Value> list;
  if (args.is_list()) {
    list = *args.as_list();
  } else {
    list.push_back(args);
  }
  const ValueMap* named = args.is_map() ? args.as_map() : nullptr;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const Value* value = nullptr;
    if (j < fmt.size() && fmt[j] == '(') {
      std::size_t close = fmt.find(')', j);
      if (close == std::string_view::npos || !named)
        return fail(ErrorKind::invalid_operation, "format requires a mapping");
      value = named->find(fmt.substr(j + 1, close - j - 1));
      if (!value)
        return fail(ErrorKind::invalid_operation,
                    fmt::format("no key '{}' to format", fmt.substr(j + 1, close - j - 1)));
      j = close + 1;
    }
    std::size_t spec_start = j;
    while (j < fmt.size() && std::string_view("-+ 0#.123456789").find(fmt[j]) != std::string_view::npos) ++j;
    if (j >= fmt.size()) return fail(ErrorKind::invalid_operation, "incomplete format");
    if (!value) {
      if (next >= list.size())
        return fail(ErrorKind::invalid_operation, "not enough arguments for format string");
      value = &list[next++];
    }
    auto piece = format_one(fmt.substr(spec_start, j - spec_start), fmt[j], *value);
    if (!piece) return std::unexpected(piece.error());
    if (auto r = check_text_size(out.size() + piece->size()); !r) return std::unexpected(r.error());
    out += *piece;
    i = j;
  }
  if (!named && next < list.size())
    return fail(ErrorKind::invalid_operation, "not all arguments converted during string formatting");
  return out;
}

Result<std::string> brace_format(std::string_view fmt, const Args& args) {
  std::string out;
  std::size_t auto_index = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '{' && i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c != '{') {
      out += c;
      continue;
    }
    std::size_t close = fmt.find('}', i);
    if (close == std::string_view::npos)
      return fail(ErrorKind::invalid_operation, "single '{' encountered in format string");
    std::string_view field = fmt.substr(i + 1, close - i - 1);
    std::string_view spec;
    if (auto colon = field.find(':'); colon != std::string_view::npos) {
      spec = field.substr(colon + 1);
      field = field.substr(0, colon);
    }
    const Value* v = nullptr;
    if (field.empty() || std::isdigit(static_cast<unsigned char>(field[0]))) {
      std::size_t idx =
          field.empty() ? auto_index++ : static_cast<std::size_t>(std::atoi(std::string(field).c_str()));
      if (idx >= args.positional.size())
        return fail(ErrorKind::invalid_operation, "Replacement index out of range");
      v = &args.positional[idx];
    } else {
      for (auto& [k, val] : args.keyword) {
        if (k == field) v = &val;
      }
      if (!v) return fail(ErrorKind::invalid_operation, fmt::format("no argument '{}' to format", field));
    }
    if (spec.empty()) {
      out += v->to_string();
    } else {
      // The common specs: width, alignment, precision of numbers.
      if (auto r = check_spec_numbers(spec); !r) return std::unexpected(r.error());
      std::string s(spec);
      char type = s.empty() ? '\0' : s.back();
      if (std::string_view("fdeEgGxXs%").find(type) == std::string_view::npos) type = '\0';
      try {
        if (type == 'f' || type == 'e' || type == 'E' || type == 'g' || type == 'G' || type == '%') {
          out += fmt::format(fmt::runtime("{:" + s + "}"), v->as_f64().value_or(0));
        } else if (type == 'd' || type == 'x' || type == 'X' || (type == '\0' && v->is_integer())) {
          out += fmt::format(fmt::runtime("{:" + s + "}"), static_cast<long long>(v->as_i64().value_or(0)));
        } else {
          out += fmt::format(fmt::runtime("{:" + s + "}"), v->to_string());
        }
      } catch (const std::exception&) {
        return fail(ErrorKind::invalid_operation, fmt::format("bad format spec '{}'", spec));
      }
    }
    if (auto r = check_text_size(out.size()); !r) return std::unexpected(r.error());
    i = close;
  }
  return out;
}

}  // namespace jinja::internal
