// The registry of built-in filters, argument binding, and the filters on numbers and single values.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>

#include <fmt/core.h>

#include "jinja/internal/bigint.h"
#include "jinja/internal/filter_util.h"
#include "jinja/internal/text.h"

namespace jinja::internal {

// Binds call arguments to named slots, converts and rounds single values the way Python does, and
// keeps the table in which a filter is looked up by name. find_builtin_filter fills that table on
// its first call, and add_other_filters supplies the entries defined here. Such an entry typically
// checks its arguments through Params::bind or expect_at_most, then hands the value to a helper
// such as to_int, to_float, python_round or escape_value. Failures travel back as an unexpected
// error in Result, so a caller must test the result before reading it. A bound Params holds
// pointers into the caller's Args and must not outlive them.
Result<Params> Params::bind(std::string_view fn, const Args& args,
                            std::initializer_list<std::string_view> names, std::size_t required) {
  Params p;
  // Slots past max_params are never filled, so a name listed beyond that limit is refused like an
  // unknown one.
  p.count_ = std::min(names.size(), max_params);
  if (args.positional.size() > p.count_) {
    return fail(ErrorKind::too_many_arguments, fmt::format("{}() takes at most {} argument(s), {} given", fn,
                                                           names.size(), args.positional.size()));
  }
  for (std::size_t i = 0; i < args.positional.size(); ++i) p.slots_[i] = &args.positional[i];
  for (auto& [k, v] : args.keyword) {
    std::size_t i = 0;
    for (auto n : names) {
      if (n == k) break;
      ++i;
    }
    // The search leaves i at names.size() when no name matched, which is never below count_, so
    // this test also keeps the slot index in range.
    if (i >= p.count_) {
      return fail(ErrorKind::too_many_arguments,
                  fmt::format("{}() got an unexpected keyword argument '{}'", fn, k));
    }
    // A slot is already taken when the same parameter came by position, as in default('x',
    // default_value='y').
    if (p.slots_[i])
      return fail(ErrorKind::invalid_operation,
                  fmt::format("{}() got multiple values for argument '{}'", fn, k));
    p.slots_[i] = &v;
  }
  // The required parameters are the leading ones. The loop indexes slots_ and names unchecked, so
  // required must not exceed count_.
  for (std::size_t i = 0; i < required; ++i) {
    if (!p.slots_[i]) {
      return fail(ErrorKind::missing_argument,
                  fmt::format("{}() missing required argument '{}'", fn,
                              *(names.begin() + static_cast<std::ptrdiff_t>(i))));
    }
  }
  return p;
}

// A missing argument gives dflt. The separate f64 test refuses floats even where as_i64() could
// convert them, so 2.0 is an error here, as it is where Python wants an integer.
Result<std::int64_t> Params::integer(std::size_t i, std::int64_t dflt) const {
  if (!get(i)) return dflt;
  auto v = get(i)->as_i64();
  if (!v || get(i)->kind() == Value::Kind::f64) {
    return fail(ErrorKind::bad_conversion,
                fmt::format("'{}' object cannot be interpreted as an integer", python_type(*get(i))));
  }
  return *v;
}

// Walks a dotted path one part at a time, each lookup starting from the previous result. For
// "items.0.name" it looks up the text "items", then the integer 0, then the text "name".
Value get_path(const Value& v, std::string_view attr) {
  Value cur = v;
  std::size_t i = 0;
  while (true) {
    std::size_t dot = attr.find('.', i);
    std::string_view part = attr.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    bool digits =
        !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      // An all-digit part becomes an integer key whatever cur is. This comes before the map
      // branch, so a map is asked for the number 0 and not for the text "0".
      cur = cur.get_item(Value::from_i64(std::atoll(std::string(part).c_str())));
    } else if (auto* m = cur.as_map()) {
      // A map's member is found by its text, with no key value made for it; as get_item() would.
      auto* member = m->find(part);
      // The conditional yields a fresh Value before the assignment, so cur isn't replaced while
      // member is still being read out of its map.
      cur = member ? *member : Value::undefined(part);
    } else {
      cur = cur.get_item(Value::from_string(part));
    }
    // Stopping at the first undefined step returns the value for the part that was missing, and no
    // lookup is made on an undefined value.
    if (cur.is_undefined() || dot == std::string_view::npos) return cur;
    // After a trailing dot i equals attr.size(), which find() and substr() both accept. The last
    // part is then empty and is looked up as an empty name.
    i = dot + 1;
  }
}

// Text already marked safe passes through, and the result is marked safe in turn, so escaping
// twice doesn't turn "&lt;" into "&amp;lt;".
Value escape_value(const Value& v) {
  if (v.is_safe()) return v;
  std::string out;
  if (auto* s = v.as_string()) {
    // Leaves an eighth of spare room for the longer escapes: 80 bytes of text reserve 90. More
    // escapes than that just make the string grow.
    out.reserve(s->size() + s->size() / 8);
    append_escaped(out, *s);
  } else {
    append_escaped(out, v.to_string());
  }
  return Value::from_safe_string(std::move(out));
}

// Strings that differ only in case get the same key unless case_sensitive is set. The key is a
// lowered copy, so it suits comparing, not output.
Value sort_key(const Value& v, bool case_sensitive) {
  if (!case_sensitive && v.is_string()) return Value::from_string(lower_text(*v.as_string()));
  return v;
}

namespace {

// The integer part of `d`: an i64, a u64 or a big integer; nullopt for an infinity or a NaN.
std::optional<Value> integral(double d) {
  d = std::trunc(d);
  if (!std::isfinite(d)) return std::nullopt;
  // The bounds are -2^63 and 2^63. The upper one is exclusive because INT64_MAX has no exact
  // double and would round up to 2^63, and casting a double outside the target's range is
  // undefined.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    return Value::from_i64(static_cast<std::int64_t>(d));
  if (d > 0 && d < 18446744073709551616.0) return Value::from_u64(static_cast<std::uint64_t>(d));
  return Value::from_big(BigInt::from_double(d));
}

// Python's int() of an infinity raises OverflowError, which the filter lets through; of a NaN it raises
// ValueError, which gives the default.
Result<Value> float_to_int(double d, const Value& dflt) {
  if (std::isinf(d)) return fail(ErrorKind::invalid_operation, "cannot convert float infinity to integer");
  return integral(d).value_or(dflt);
}

// Nullopt past the largest integer we hold, where Python's int() of a decimal text raises too.
std::optional<Value> int_of_digits(const IntText& t) {
  unsigned long long n = 0;
  auto read = std::from_chars(t.digits.data(), t.digits.data() + t.digits.size(), n, t.base);
  // Only digits too large for 64 bits take the slower big integer route. The sign is kept apart in
  // t.negative and applied afterwards.
  if (read.ec == std::errc::result_out_of_range) {
    auto big = BigInt::parse(t.digits, static_cast<unsigned>(t.base));
    if (!big) return std::nullopt;
    return Value::from_big(t.negative ? -*big : *big);
  }
  // Positive values use i64 as far as it reaches and u64 above that, so 9223372036854775808
  // becomes a u64.
  if (!t.negative) return n <= INT64_MAX ? Value::from_i64(static_cast<std::int64_t>(n)) : Value::from_u64(n);
  // A negative number whose magnitude is 2^63 or more can't be negated as an i64, so it is widened
  // and negated as a big integer.
  if (n <= static_cast<unsigned long long>(INT64_MAX)) return Value::from_i64(-static_cast<std::int64_t>(n));
  return Value::from_big(-BigInt::from_wide(static_cast<__int128>(n)));
}

// Integers of any width come back unchanged and floats lose their fraction. base matters only for
// text, and dflt is returned only when no conversion applies.
Result<Value> to_int(const Value& v, const Value& dflt, std::int64_t base) {
  // Jinja's int() of an undefined value raises rather than giving the default.
  if (v.is_undefined())
    return fail(ErrorKind::undefined_access, fmt::format("'{}' is undefined", v.undefined_hint()));
  if (v.is_integer()) return v;
  if (v.is_bool()) return Value::from_i64(*v.as_i64());
  if (v.kind() == Value::Kind::f64) return float_to_int(*v.as_f64(), dflt);
  if (v.is_string()) {
    std::string_view s = strip_text(*v.as_string(), nullptr, true, true);
    // The range is checked before narrowing to int; otherwise a base of 4294967306 would be cut
    // down to 10 and accepted. Anything outside 0 to 36 is passed as -1.
    auto t = python_int_text(s, base >= 0 && base <= 36 ? static_cast<int>(base) : -1);
    if (auto n = t ? int_of_digits(*t) : std::nullopt) return *n;
    // Like Jinja: a string that isn't an integer may still be a float ("3.7" gives 3, "inf" fails).
    if (auto d = python_float_text(s)) return float_to_int(*d, dflt);
  }
  return dflt;
}

Result<Value> to_float(const Value& v, const Value& dflt) {
  if (v.is_undefined())
    return fail(ErrorKind::undefined_access, fmt::format("'{}' is undefined", v.undefined_hint()));
  // A big integer beyond the range of a double reads as infinity. It must be caught before the
  // general number case, which would return that infinity as a result; a float that is itself
  // infinite still passes.
  if (v.kind() == Value::Kind::big && std::isinf(*v.as_f64()))
    return fail(ErrorKind::invalid_operation, "int too large to convert to float");
  if (v.is_number() || v.is_bool()) return Value::from_f64(*v.as_f64());
  if (v.is_string()) {
    if (auto d = python_float_text(strip_text(*v.as_string(), nullptr, true, true)))
      return Value::from_f64(*d);
  }
  return dflt;
}

// Python's round(x, n): the decimal nearest to the binary value, ties to even. to_chars with a precision
// prints that exact decimal (as glibc's printf does) and from_chars reads it back exactly, without printf's
// locale and stream machinery.
double round_to_digits(double x, int digits) {
  // Whole numbers near the top of the double range need 309 digits. With decimals, python_round
  // allows at most 16 whole digits and 300 decimals, so 400 bytes hold either form with sign and
  // point.
  char buf[400];
  auto printed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  if (printed.ec != std::errc()) return x;
  double r = x;
  std::from_chars(buf, printed.ptr, r);
  return r;
}

double python_round(double x, std::int64_t n) {
  if (!std::isfinite(x)) return x;
  if (n > 300) return x;
  // A negative n rounds to the left of the point: 1250 with n = -2 is divided by 100 to 12.5,
  // rounds to the even 12 and is scaled back to 1200.
  if (n < 0) {
    double p = std::pow(10.0, static_cast<double>(-n));
    return round_to_digits(x / p, 0) * p;
  }
  // A double this large is a whole number already, and its digits would pass the buffer.
  if (std::fabs(x) >= 0x1p53) return x;
  // To a whole number: the nearest, ties to even, as printing with no decimals rounds.
  if (n == 0) return std::nearbyint(x);
  // scaled_round may decline by returning nothing, and the exact decimal printing then decides.
  // When it does answer, it is a whole number of 10^-n steps: 12 with n = 2 gives 0.12.
  if (auto whole = scaled_round(x, static_cast<int>(n))) return *whole / ten_to(static_cast<int>(n));
  return round_to_digits(x, static_cast<int>(n));
}

}  // namespace

void add_other_filters(FilterTable& t) {
  t["abs"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    if (v.kind() == Value::Kind::f64) return Value::from_f64(std::fabs(*v.as_f64()));
    // A u64 can't be negative, and it must leave before the as_i64() read below, which its larger
    // values don't fit.
    if (v.kind() == Value::Kind::u64) return v;
    if (auto* big = v.as_big()) return Value::from_big(big->abs());
    if (v.is_integer() || v.is_bool()) {
      auto i = *v.as_i64();
      // Negating INT64_MIN would overflow, so its magnitude, 9223372036854775808, is returned as a
      // u64.
      if (i == INT64_MIN) return Value::from_u64(static_cast<std::uint64_t>(INT64_MAX) + 1);
      return Value::from_i64(i < 0 ? -i : i);
    }
    return fail(ErrorKind::invalid_operation,
                fmt::format("bad operand type for abs(): '{}'", python_type(v)));
  };
  t["int"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("int", args, {"default", "base"});
    if (!p) return std::unexpected(p.error());
    auto base = p->integer(1, 10);
    if (!base) return std::unexpected(base.error());
    // The default is handed on as given, with no conversion, so a text default comes back as text.
    return to_int(v, p->given(0) ? *p->raw(0) : Value::from_i64(0), *base);
  };
  t["float"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("float", args, {"default"});
    if (!p) return std::unexpected(p.error());
    return to_float(v, p->given(0) ? *p->raw(0) : Value::from_f64(0.0));
  };
  t["round"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("round", args, {"precision", "method"});
    if (!p) return std::unexpected(p.error());
    auto precision = p->integer(0, 0);
    if (!precision) return std::unexpected(precision.error());
    std::string method = p->text(1, "common");
    if (method != "common" && method != "ceil" && method != "floor") {
      return fail(ErrorKind::invalid_operation, "method must be common, ceil or floor");
    }
    if (!v.is_number() && !v.is_bool()) {
      return fail(ErrorKind::invalid_operation,
                  fmt::format("type {} doesn't define __round__ method", python_type(v)));
    }
    if (method == "common") {
      if (v.is_integer()) return v;  // Python's round() of an int stays an int
      return Value::from_f64(python_round(*v.as_f64(), *precision));
    }
    // Shifts the wanted digits left of the point, rounds, and shifts back: 2.123 with precision 2
    // and "ceil" goes 212.3, 213, 2.13. Unlike "common", this gives a float for integers too.
    double scale = std::pow(10.0, static_cast<double>(*precision));
    double x = *v.as_f64() * scale;
    return Value::from_f64((method == "ceil" ? std::ceil(x) : std::floor(x)) / scale);
  };
  t["attr"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("attr", args, {"name"}, 1);
    if (!p) return std::unexpected(p.error());
    // raw(0) can be dereferenced without a test because bind was told that one argument is
    // required.
    std::string name = p->raw(0)->to_string();
    if (v.is_undefined())
      return fail(ErrorKind::undefined_access, fmt::format("'{}' is undefined", v.undefined_hint()));
    // An attribute, never an item: a map's keys aren't attributes, a host object's members are.
    if (auto* obj = v.as_object()) return (*obj)->get_attr(name);
    return Value::undefined(name);
  };
  t["default"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("default", args, {"default_value", "boolean"});
    if (!p) return std::unexpected(p.error());
    bool boolean = p->flag(1);
    // An undefined value is the expected case here, not an error. An empty string is kept unless
    // the boolean argument is true, which extends the default to falsy values.
    if (v.is_undefined() || (boolean && !v.truthy())) {
      return p->given(0) ? *p->raw(0) : Value::from_string("");
    }
    return v;
  };
  // The alias is a copy of the entry, so "default" must be set first; operator[] would otherwise
  // insert an empty one.
  t["d"] = t["default"];
  t["safe"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    if (v.is_safe()) return v;
    // Marks the text safe without escaping it, so a later escape_value leaves its markup alone.
    return Value::from_safe_string(v.to_string());
  };
  t["escape"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    return escape_value(v);
  };
  t["e"] = t["escape"];
  t["forceescape"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    // Rebuilding the value as a plain string drops any safe mark, so text that escape would pass
    // through is escaped here.
    return escape_value(Value::from_string(v.to_string()));
  };
  t["string"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    if (v.is_string()) return v;
    auto text = print_text(st, v);
    if (!text) return std::unexpected(text.error());
    return Value::from_string(std::move(*text));
  };
  t["pprint"] = [](State& st, const Value& v, const Args&) -> Result<Value> {
    // The size is put to the state before repr() builds the text, so a refusal comes before that
    // memory is spent.
    if (auto r = st.produce(printed_size(v)); !r) return std::unexpected(r.error());
    return Value::from_string(v.repr());
  };
  t["filesizeformat"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("filesizeformat", args, {"binary"});
    if (!p) return std::unexpected(p.error());
    // None serves as the marker for a value that can't be converted. An undefined value fails
    // inside to_float, and both cases end in the same error below.
    auto fv = to_float(v, Value::none());
    if (!fv || fv->is_none())
      return fail(ErrorKind::bad_conversion, fmt::format("could not convert {} to float", v.repr()));
    double bytes = *fv->as_f64();
    bool binary = p->flag(0);
    double base = binary ? 1024 : 1000;
    static const char* dec[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    static const char* bin[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    if (bytes == 1) return Value::from_string("1 Byte");
    // The cast drops the fraction, so 999.9 prints as "999 Bytes". Negative sizes also end here,
    // being below base.
    if (bytes < base) return Value::from_string(fmt::format("{} Bytes", static_cast<long long>(bytes)));
    for (int i = 0; i < 8; ++i) {
      // unit is one step above the suffix at i, hence the extra factor of base: 1500 is below
      // 1000000, and 1000 * 1500 / 1000000 gives "1.5 kB". The last suffix takes whatever is left,
      // so 10^27 prints as "1000.0 YB".
      double unit = std::pow(base, i + 2);
      if (bytes < unit || i == 7) {
        return Value::from_string(fmt::format("{:.1f} {}", base * bytes / unit, binary ? bin[i] : dec[i]));
      }
    }
    return Value::from_string("");
  };
  t["random"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    auto items = iterate(st, v, st.line());
    if (!items) return std::unexpected(items.error());
    // An empty sequence gives an undefined value instead of an error, and this exit also keeps the
    // modulo below from dividing by zero.
    if (items->empty()) return Value::undefined("random item");
    // Each thread seeds its own generator once, so concurrent renders need no lock around it.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return (*items)[rng() % items->size()];
  };
}

// Returns nullptr for an unknown name. The table is built once, under the language's guard for
// static locals, and isn't changed here afterwards, so a returned pointer stays valid for the life
// of the process.
const FilterFn* find_builtin_filter(std::string_view name) {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const FilterTable& table = *new FilterTable([] {
    FilterTable t;
    add_text_filters(t);
    add_list_filters(t);
    // This runs last and assigns its entries, so for a name also set by the two calls before it,
    // the version from add_other_filters wins.
    add_other_filters(t);
    return t;
  }());
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace jinja::internal
