// Operations on values with Python's semantics: arithmetic, comparison, membership, iteration, slicing and
// string formatting.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "jinja/internal/bigint.h"
#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

using K = Value::Kind;

// Booleans count as numbers, as in Python, so True + True goes through the integer arithmetic and
// gives 2.
bool numeric(const Value& v) { return v.is_number() || v.is_bool(); }

// Gives an integer the narrowest kind that holds it: i64 first, then u64, then big. So 2**63 - 1
// comes out as i64, 2**63 as u64, and both 2**64 and -2**63 - 1 as big. Arithmetic here works in
// 128 bits and comes back through this function, so a value that fits i64 never leaves it as u64.
Value from_wide(__int128 x) {
  if (x >= std::numeric_limits<std::int64_t>::min() && x <= std::numeric_limits<std::int64_t>::max()) {
    return Value::from_i64(static_cast<std::int64_t>(x));
  }
  // Only positive values may take this branch: one below the i64 range has no unsigned form and
  // must go on to big.
  if (x > 0 && x <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
    return Value::from_u64(static_cast<std::uint64_t>(x));
  }
  return Value::from_big(BigInt::from_wide(x));
}

// Any integer kind or boolean that fits 64 bits.
__int128 wide(const Value& v) {
  // A u64 may lie above what as_i64 can give, so it is read as unsigned. The dereferences hold
  // only for kinds of at most 64 bits; callers send big values to big_of and floats elsewhere.
  if (v.kind() == K::u64) return static_cast<__int128>(*v.as_u64());
  return static_cast<__int128>(*v.as_i64());
}

// Lets a big operand meet a small one: the small one is widened, so big_arith and order work on
// two BigInts.
BigInt big_of(const Value& v) { return v.kind() == K::big ? *v.as_big() : BigInt::from_wide(wide(v)); }

Result<Value> overflow(State& st, std::size_t line) {
  return std::unexpected(st.error(ErrorKind::invalid_operation, "integer overflow", line));
}

// Arithmetic past 64 bits. Each operation pays for the limbs it works through, so a loop of big products
// runs out of fuel rather than time.
Result<Value> big_arith(State& st, Op op, const BigInt& x, const BigInt& y, std::size_t line) {
  // The product of both lengths, which is what schoolbook multiplication and division cost. The +
  // 1 on each side keeps the cost above zero for an operand without limbs.
  const std::uint64_t work = static_cast<std::uint64_t>(x.limb_count() + 1) * (y.limb_count() + 1);
  // Checks the size once the result exists. That is enough for sums and differences, which are at
  // most one bit longer than the longer operand; a product is checked before it is made.
  auto bounded = [&](BigInt n) -> Result<Value> {
    if (n.bits() > BigInt::max_bits) return overflow(st, line);
    return Value::from_big(n);
  };
  switch (op) {
    case Op::add:
      JINJA_CHECK(st.spend(x.limb_count() + y.limb_count() + 1));
      return bounded(x + y);
    case Op::sub:
      JINJA_CHECK(st.spend(x.limb_count() + y.limb_count() + 1));
      return bounded(x - y);
    case Op::mul:
      // A product of numbers with m and n bits has m + n or m + n - 1 bits. A sum past max_bits +
      // 1 is therefore sure to overflow and is refused before any work, while a sum of exactly
      // max_bits + 1 may still fit and is left to bounded().
      if (x.bits() + y.bits() > BigInt::max_bits + 1) return overflow(st, line);
      JINJA_CHECK(st.spend(work / 8 + 1));
      return bounded(x * y);
    case Op::div: {
      if (y.is_zero())
        return std::unexpected(st.error(ErrorKind::invalid_operation, "division by zero", line));
      double q = x.to_double() / y.to_double();
      // Turns down infinity as well as the NaN that dividing infinity by infinity gives.
      if (!std::isfinite(q))
        return std::unexpected(
            st.error(ErrorKind::invalid_operation, "integer division result too large for a float", line));
      return Value::from_f64(q);
    }
    case Op::floordiv:
    case Op::mod: {
      JINJA_CHECK(st.spend(work + 1));
      // One division yields both the floored quotient (first) and the remainder (second). An empty
      // result is reported as a zero divisor, in the words that fit the operator.
      auto qr = BigInt::floor_divmod(x, y);
      if (!qr) {
        return std::unexpected(st.error(ErrorKind::invalid_operation,
                                        op == Op::mod ? "integer modulo by zero" : "integer division by zero",
                                        line));
      }
      return Value::from_big(op == Op::mod ? qr->second : qr->first);
    }
    case Op::pow: {
      // A negative exponent gives a float, as in Python: 2 ** -1 is 0.5.
      if (y.negative()) return Value::from_f64(std::pow(x.to_double(), y.to_double()));
      // An exponent past 64 bits leaves only 0, 1 and -1 small; their result depends on its parity alone.
      auto e = y.to_wide();
      std::uint64_t exponent = e && *e <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())
                                   ? static_cast<std::uint64_t>(*e)
                                   : (y.odd() ? 1 : 2);
      if (!e && x.bits() > 1) return overflow(st, line);
      std::uint64_t limbs = std::min<std::uint64_t>(BigInt::max_bits / 32 + 1, x.limb_count() * exponent);
      JINJA_CHECK(st.spend(limbs * limbs / 4 + 1));
      auto r = BigInt::pow(x, exponent);
      if (!r) return overflow(st, line);
      return Value::from_big(*r);
    }
    default:
      return std::unexpected(st.error(ErrorKind::invalid_operation, "integer overflow", line));
  }
}

// Remainder with the sign of the divisor, as Python has it, where fmod keeps the sign of the
// dividend. For -7 and 3, fmod gives -1; the signs differ, so 3 is added and the result is 2.
// Callers turn away b == 0 first.
double floor_mod(double a, double b) {
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

// Repeats a string, list or tuple; binary_op has already made sure that `seq` is one of these, not
// a range, and that `count` is an integer or boolean. A negative count gives an empty result, as
// in Python.
Result<Value> repeat(State& st, const Value& seq, const Value& count, std::size_t line) {
  std::int64_t n = std::max<std::int64_t>(0, count.as_i64().value_or(0));
  // A unit of zero is charged as one below, because the list loop at the end runs n times even
  // when each pass inserts nothing.
  std::size_t unit = seq.is_string() ? seq.as_string()->size() : seq.as_list()->size();
  // The result's size is paid for in fuel, so "x" * 10**12 can't run away.
  if (auto r = st.spend(work_cost(size_times(static_cast<std::uint64_t>(n), std::max<std::size_t>(unit, 1))));
      !r) {
    return std::unexpected(r.error());
  }
  // The size is compared in doubles because n * unit could wrap in 64 bits. Past this test the
  // product is within the limit, so the integer multiplication for the string's total is exact.
  double limit = static_cast<double>(seq.is_string() ? max_text_size : max_list_items);
  if (static_cast<double>(n) * static_cast<double>(unit) > limit) {
    return std::unexpected(
        st.error(ErrorKind::invalid_operation, "the repeated value would be too large", line));
  }
  if (seq.is_string()) {
    // By doubling: a few large copies instead of one append per repetition.
    std::size_t total = static_cast<std::size_t>(n) * unit;
    std::string out;
    out.reserve(total);
    // With a total of zero the text must stay out, or a count of 0 would return it once. Otherwise
    // the loop doubles it: "ab" * 5 grows from 2 to 4 to 8 bytes, and the last append takes only
    // the 2 still lacking.
    if (total) out = *seq.as_string();
    while (out.size() < total) out.append(out, 0, std::min(out.size(), total - out.size()));
    return Value::from_string(std::move(out));
  }
  std::vector<Value> out;
  for (std::int64_t i = 0; i < n; ++i) out.insert(out.end(), seq.as_list()->begin(), seq.as_list()->end());
  // The result keeps the kind of the sequence: a repeated tuple is a tuple again.
  return seq.is_tuple() ? Value::tuple(std::move(out)) : Value::list(std::move(out));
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

// The type name Python would show, for error messages. The three integer kinds differ only in
// storage, so they are all "int", while one list kind stands for range, tuple and list.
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
    case K::big:
      return "int";
    case K::f64:
      return "float";
    case K::string:
      return "str";
    case K::list:
      return v.is_range() ? "range" : v.is_tuple() ? "tuple" : "list";
    case K::map:
      return "dict";
    case K::callable:
      return "function";
    case K::object:
      return v.type_name();
  }
  // The switch has no default, so a compiler that checks enum switches can warn when a Kind is
  // added without a name here.
  return "object";
}

// Tries the meanings of an operator in a fixed order: concat first, since it takes operands of any
// kind, then the error for undefined operands, then numbers, string and list joining, repetition
// and "%" formatting. A case that finds no match falls through to the "unsupported operand" error
// at the end, which is why the inner switches break on default instead of returning.
Result<Value> binary_op(State& st, Op op, const Value& a, const Value& b, std::size_t line) {
  if (op == Op::concat) {
    // Paid on an estimate before anything is printed, so a huge list is refused before its text
    // exists. The second call, with 0, passes on the true size once both texts are there.
    JINJA_CHECK(st.produce(printed_size(a) + printed_size(b)));
    // Strings are read in place: a copy of each operand would triple what a long concatenation holds.
    std::string a_text, b_text;
    // The views point into the operands themselves or into a_text and b_text, which are declared
    // outside the expression so that printed text lives as long as the views do.
    std::string_view x = a.is_string() ? std::string_view(*a.as_string()) : (a_text = a.to_string());
    std::string_view y = b.is_string() ? std::string_view(*b.as_string()) : (b_text = b.to_string());
    JINJA_CHECK(st.produce(0, x.size() + y.size()));
    std::string s;
    // Escaping, a safe operand keeps the result safe and the other is escaped into it, as Jinja2 joins.
    if (st.autoescape && (a.is_safe() || b.is_safe())) [[unlikely]] {
      // Works through left and right in order. With a safe "<b>" and a plain "x<y" the result is
      // "<b>x&lt;y", marked safe, so that write_value doesn't escape it a second time.
      for (auto [text, safe] : {std::pair{x, a.is_safe()}, std::pair{y, b.is_safe()}}) {
        if (safe) {
          s.append(text);
        } else {
          append_escaped(s, text);
        }
      }
      // Escaping lengthens text, as "<" becomes "&lt;", so the size is reported again from what
      // was really made.
      JINJA_CHECK(st.produce(0, s.size()));
      return Value::from_safe_string(std::move(s));
    }
    s.reserve(x.size() + y.size());
    s.append(x).append(y);
    // Reached when neither operand is safe, or when autoescape is off; in the latter case even two
    // safe operands give a plain string.
    return Value::from_string(std::move(s));
  }
  // From here on an undefined operand is an error. When both are undefined, the message names the
  // left one.
  if (a.is_undefined() || b.is_undefined()) {
    return std::unexpected(st.error(
        ErrorKind::undefined_access,
        fmt::format("'{}' is undefined", a.is_undefined() ? a.undefined_hint() : b.undefined_hint()), line));
  }
  if (numeric(a) && numeric(b)) {
    bool ints = a.kind() != K::f64 && b.kind() != K::f64;
    // One big operand is enough to take both through BigInt. Past this line both are known to fit
    // 64 bits, which wide() needs.
    if (ints && (a.kind() == K::big || b.kind() == K::big))
      return big_arith(st, op, big_of(a), big_of(b), line);
    if (ints) {
      // In 128 bits neither the sum nor the difference of two 64-bit values can overflow, and
      // INT64_MIN // -1 has room for its result of 2**63.
      __int128 x = wide(a), y = wide(b);
      switch (op) {
        case Op::add:
          return from_wide(x + y);
        case Op::sub:
          return from_wide(x - y);
        case Op::mul: {
          __int128 product;
          // Two u64 values near their maximum multiply to almost 2**128, past a signed 128-bit
          // integer, so the product is the one result here that needs checking; on overflow it is
          // worked out again from the operands.
          if (__builtin_mul_overflow(x, y, &product)) return big_arith(st, op, big_of(a), big_of(b), line);
          return from_wide(product);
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
          // C++ divides toward zero, Python toward minus infinity. For -7 and 2 this gives q = -3,
          // r = -1; the signs of r and y differ, so q becomes -4 and r becomes 1. The identity x
          // == q * y + r holds before and after.
          __int128 q = x / y, r = x % y;
          if (r != 0 && ((r < 0) != (y < 0))) {
            q -= 1;
            r += y;
          }
          return from_wide(op == Op::mod ? r : q);
        }
        case Op::pow: {
          if (y < 0) return Value::from_f64(std::pow(static_cast<double>(x), static_cast<double>(y)));
          // Squaring by halves, every product checked: past 2**65 the result leaves 64 bits, and once the
          // base passes it the exact value is worked out in full.
          const __int128 limit = static_cast<__int128>(1) << 65;
          // Each pass uses one bit of the exponent, so a 64-bit one takes at most 64. For 3 ** 5:
          // e = 5 makes result 3 and base 9, e = 2 only squares base to 81, and e = 1 makes result
          // 243.
          __int128 result = 1, base = x;
          bool base_too_big = false;
          for (__int128 e = y; e > 0; e >>= 1) {
            if (e & 1) {
              // The flag is tested first because base may hold a wrapped value once it is set. The
              // top bit of e is still to come then, so a base that grew too big always ends here.
              // The big path starts over from a and b, as result has been overwritten.
              if (base_too_big || __builtin_mul_overflow(result, base, &result) || result > limit ||
                  result < -limit)
                return big_arith(st, op, big_of(a), big_of(b), line);
            }
            // The base isn't squared after its last use, or a result that fits would be sent to
            // the big path for nothing. Only the upper limit is tested, as a square is never
            // negative.
            if (e > 1 && !base_too_big)
              base_too_big = __builtin_mul_overflow(base, base, &base) || base > limit;
          }
          return from_wide(result);
        }
        default:
          break;
      }
    } else {
      double x = *a.as_f64(), y = *b.as_f64();
      // Only a big integer that became infinite is an error. A float operand that is itself
      // infinite takes part in the arithmetic as usual.
      if ((a.kind() == K::big && std::isinf(x)) || (b.kind() == K::big && std::isinf(y)))
        return std::unexpected(
            st.error(ErrorKind::invalid_operation, "int too large to convert to float", line));
      switch (op) {
        case Op::add:
          return Value::from_f64(x + y);
        case Op::sub:
          return Value::from_f64(x - y);
        case Op::mul:
          return Value::from_f64(x * y);
        case Op::div:
          // C++ would give infinity or NaN here, where Python raises an error. The test catches
          // -0.0 too, which equals 0.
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
    // The joined size is known exactly, so it is paid for in full before any copy.
    if (auto r = st.produce(a.as_string()->size() + b.as_string()->size()); !r)
      return std::unexpected(r.error());
    std::string s;
    // True when exactly one side is safe. Unlike concat, this doesn't look at st.autoescape: the
    // mark alone decides.
    if (a.is_safe() != b.is_safe()) {
      // A safe string added to a plain one escapes it, as markupsafe's Markup does.
      for (const Value* v : {&a, &b}) {
        if (v->is_safe()) {
          s.append(*v->as_string());
        } else {
          append_escaped(s, *v->as_string());
        }
      }
      JINJA_CHECK(st.produce(0, s.size()));
      return Value::from_safe_string(std::move(s));
    }
    s.reserve(a.as_string()->size() + b.as_string()->size());
    s.append(*a.as_string()).append(*b.as_string());
    // Here both are safe or neither is, so the mark of `a` speaks for both.
    return a.is_safe() ? Value::from_safe_string(std::move(s)) : Value::from_string(std::move(s));
  }
  // Python joins and repeats lists and tuples, each with its own kind; a range does neither.
  if (op == Op::add && a.is_list() && b.is_list() && a.is_tuple() == b.is_tuple() && !a.is_range() &&
      !b.is_range()) {
    std::uint64_t count = a.as_list()->size() + b.as_list()->size();
    // The limit is tested before the fuel is spent and before either list is copied.
    if (count > max_list_items)
      return std::unexpected(st.error(ErrorKind::invalid_operation, "the list would be too large", line));
    if (auto r = st.spend(count); !r) return std::unexpected(r.error());
    std::vector<Value> items = *a.as_list();
    items.insert(items.end(), b.as_list()->begin(), b.as_list()->end());
    return a.is_tuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items));
  }
  // The sequence may stand on either side, so 3 * "ab" and "ab" * 3 give the same. Both lines
  // below hand it to repeat() as the first operand.
  auto repeatable = [](const Value& v) { return v.is_string() || (v.is_list() && !v.is_range()); };
  if (op == Op::mul && repeatable(a) && (b.is_integer() || b.is_bool())) return repeat(st, a, b, line);
  if (op == Op::mul && repeatable(b) && (a.is_integer() || a.is_bool())) return repeat(st, b, a, line);
  // "%" on numbers has returned by now; with a string on the left it means formatting.
  if (op == Op::mod && a.is_string()) {
    // The argument's printed size is paid before formatting, and the finished text after it, since
    // the format may print an argument cut short, padded or not at all.
    if (auto paid = st.produce(printed_size(b)); !paid) return std::unexpected(paid.error());
    auto r = percent_format(st, *a.as_string(), b);
    // percent_format isn't told the line, so its error gets one here.
    if (!r) return std::unexpected(st.locate(std::move(r.error()), line));
    if (auto paid = st.produce(r->size()); !paid) return std::unexpected(paid.error());
    return Value::from_string(std::move(*r));
  }
  return std::unexpected(st.error(ErrorKind::invalid_operation,
                                  fmt::format("unsupported operand type(s) for {}: '{}' and '{}'",
                                              op_text(op), python_type(a), python_type(b)),
                                  line));
}

// Three-way comparison: -1, 0 or 1, or an error when the two kinds have no order. Numbers compare
// with numbers, strings with strings and lists with lists, where case_sensitive is passed down to
// the items. It has no State, so its error carries no line; compare_op makes its own.
Result<int> order(const Value& a, const Value& b, bool case_sensitive) {
  if (numeric(a) && numeric(b)) {
    if (a.kind() != K::f64 && b.kind() != K::f64) {
      if (a.kind() == K::big || b.kind() == K::big) {
        auto c = big_of(a) <=> big_of(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      __int128 x = wide(a), y = wide(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = *a.as_f64(), y = *b.as_f64();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string() && b.is_string()) {
    // std::string compares bytes as unsigned, and for UTF-8 that is the order of the code points,
    // which is how Python orders strings.
    int c = case_sensitive ? a.as_string()->compare(*b.as_string())
                           : lower_text(*a.as_string()).compare(lower_text(*b.as_string()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_list() && b.is_list()) {
    auto& x = *a.as_list();
    auto& y = *b.as_list();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // Equal items are skipped by ==, without asking for their order. So [none, 1] and [none, 2]
      // can be compared, though none has no order of its own: the second items decide.
      if (x[i] == y[i]) continue;
      return order(x[i], y[i], case_sensitive);
    }
    // With no differing pair the shorter list comes first: [1, 2] is less than [1, 2, 0].
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  return fail(
      ErrorKind::invalid_operation,
      fmt::format("'<' not supported between instances of '{}' and '{}'", python_type(a), python_type(b)));
}

// Equality and membership are answered first and need no order, so comparing a string with a
// number by == gives false and not an error. The four ordering operators share one call to order()
// and read its sign.
Result<bool> compare_op(State& st, Op op, const Value& a, const Value& b, std::size_t line) {
  switch (op) {
    case Op::eq:
      return a == b;
    case Op::ne:
      return !(a == b);
    case Op::in:
      // The operands change places: in `a in b` the right one is the container.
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
    // The error from order() is dropped for one that names the operator really used and the line;
    // order() always speaks of '<'.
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
      // Nothing is in an undefined container. This matches iterate(), which gives no items for
      // one.
      return false;
    case K::string:
      if (!item.is_string()) {
        return std::unexpected(st.error(
            ErrorKind::invalid_operation,
            fmt::format("'in <string>' requires string as left operand, not {}", python_type(item)), line));
      }
      // Membership in a string is a search for a substring, so the empty string is found in every
      // string.
      return container.as_string()->find(*item.as_string()) != std::string::npos;
    case K::list:
      // Items are compared with ==, under which 1, 1.0 and true are equal, so 1 is found in [1.0].
      return std::find(container.as_list()->begin(), container.as_list()->end(), item) !=
             container.as_list()->end();
    case K::map:
      return container.as_map()->find(item) != nullptr;
    case K::object: {
      auto& obj = *container.as_object();
      // A host object shaped like a map is asked directly. Any other is listed in full by
      // iterate(), which charges for the items and gives the error if it can't.
      if (obj->shape() == Object::Shape::map) return obj->contains(item);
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

// Every item handed out is paid for, as each is a value made: a string split into its characters costs
// what its length does, however few bytes each character later prints.
Result<std::vector<Value>> iterate(State& st, const Value& v, std::size_t line) {
  switch (v.kind()) {
    case K::undefined:
      return std::vector<Value>{};
    case K::list:
      // Charged before the return, which copies the whole vector.
      JINJA_CHECK(st.spend(size_times(v.as_list()->size(), cost::item)));
      return *v.as_list();
    case K::map: {
      JINJA_CHECK(st.spend(size_times(v.as_map()->size(), cost::item)));
      std::vector<Value> keys;
      keys.reserve(v.as_map()->size());
      for (auto& [k, val] : *v.as_map()) keys.push_back(k);
      return keys;
    }
    case K::string: {
      // Paid before the split: a long text's views alone would be large.
      JINJA_CHECK(st.spend(size_times(count_code_points(*v.as_string()), cost::item)));
      auto points = split_code_points(*v.as_string());
      std::vector<Value> chars;
      chars.reserve(points.size());
      for (auto cp : points) chars.push_back(Value::from_string(cp));
      return chars;
    }
    case K::object: {
      auto& obj = *v.as_object();
      if (obj->shape() == Object::Shape::map) {
        // How many keys there are is known only once the object has listed them, so this case pays
        // afterwards. The indexed case below learns the length first and pays before it fetches an
        // item.
        auto keys = obj->keys();
        JINJA_CHECK(st.spend(size_times(keys.size(), cost::item)));
        return keys;
      }
      std::size_t n = obj->length();
      JINJA_CHECK(st.spend(size_times(n, cost::item)));
      std::vector<Value> items;
      for (std::size_t i = 0; i < n; ++i) items.push_back(obj->get_item(Value::from_u64(i)));
      return items;
    }
    default:
      return std::unexpected(st.error(ErrorKind::invalid_operation,
                                      fmt::format("'{}' object is not iterable", python_type(v)), line));
  }
}

// Slices as Python's v[start:stop:step]. The usual text slice has a short way; the rest turns the
// bounds into positions lo and hi, counts the picked items and then gathers them from text, list
// or iterated items. A map is sliced as the list of its keys, and an undefined value as an empty
// list.
Result<Value> slice(State& st, const Value& v, const Value& start, const Value& stop, const Value& step_v,
                    std::size_t line) {
  auto index = [&](const Value& x) -> Result<std::optional<std::int64_t>> {
    // None and undefined both mean a bound left out. It comes back as an empty optional, and the
    // default is chosen later because it depends on the step's sign.
    if (x.is_none() || x.is_undefined()) return std::optional<std::int64_t>();
    auto i = x.as_i64();
    // The kind is tested as well, so a float is refused whether or not as_i64 would convert it.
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
  const std::string* text = v.as_string();
  // Negative bounds count from the end and need the text's length in code points, so they take the
  // longer way below.
  if (text && step == 1 && (!*a || **a >= 0) && (!*b || **b >= 0)) {
    // The usual s[i:j]: only the text up to j is read.
    std::size_t from = code_point_offset(*text, static_cast<std::size_t>(a->value_or(0)));
    std::size_t to = text->size();
    // The second offset is counted from the first, so nothing is walked twice. For "héllo"[1:3],
    // from is 1, and the two code points "él" take 3 bytes, so to is 4. A stop at or before the
    // start gives empty text.
    if (*b && **b > a->value_or(0)) {
      std::string_view rest = std::string_view(*text).substr(from);
      to = from + code_point_offset(rest, static_cast<std::size_t>(**b - a->value_or(0)));
    } else if (*b) {
      to = from;
    }
    // The cost is every byte up to j, since those before the start were walked too.
    JINJA_CHECK(st.spend(work_cost(to)));
    return Value::from_string(text->substr(from, to - from));
  }
  // Strings are sliced by code point; ASCII ones (the usual case) by byte, without decoding.
  bool ascii = text && std::all_of(text->begin(), text->end(), [](char ch) { return (ch & 0x80) == 0; });
  // The length in the units the indices count: code points for text, items for the rest.
  std::int64_t n;
  if (text) {
    JINJA_CHECK(st.spend(work_cost(text->size())));
    n = static_cast<std::int64_t>(ascii ? text->size() : count_code_points(*text));
  } else if (v.is_list()) {
    n = static_cast<std::int64_t>(v.as_list()->size());
  } else {
    // iterate() charges for the items and refuses what can't be iterated. A list is read in place
    // instead and needs no copy.
    auto it = iterate(st, v, line);
    if (!it) return std::unexpected(it.error());
    items = std::move(*it);
    n = static_cast<std::int64_t>(items.size());
  }
  auto clamp = [&](std::optional<std::int64_t> i, std::int64_t dflt) {
    // A default goes back untouched. For a backward slice hi is -1, meaning the place before the
    // first item; sent through the rule for negative indices it would become the last one.
    if (!i) return dflt;
    std::int64_t x = *i;
    // With n = 5, -2 becomes 3, while -9 becomes -6 and is then clamped. Going forward, positions
    // run from 0 to n; going backward, from -1 to n - 1, as the end not included lies before the
    // first item.
    if (x < 0) x = x < -n ? -n - 1 : x + n;
    if (step > 0) return std::clamp<std::int64_t>(x, 0, n);
    return std::clamp<std::int64_t>(x, -1, n - 1);
  };
  // For [::-1] over 5 items this gives lo = 4 and hi = -1, so every item from the last to the
  // first is picked.
  std::int64_t lo = clamp(*a, step > 0 ? 0 : n - 1);
  std::int64_t hi = clamp(*b, step > 0 ? n : -1);
  // The picked indices, lo, lo + step, ... short of hi; the count first, so no index passes the ends.
  std::uint64_t count = 0;
  // Rounds (hi - lo) / step up: from 0 to 5 by 2 it is (5 - 1) / 2 + 1 = 3, for the indices 0, 2
  // and 4. When lo isn't before hi the count stays 0.
  if (step > 0 && lo < hi)
    count = (static_cast<std::uint64_t>(hi - lo) - 1) / static_cast<std::uint64_t>(step) + 1;
  // The same count going down. The step's size is taken in unsigned arithmetic because INT64_MIN
  // has no positive counterpart in 64 bits.
  if (step < 0 && lo > hi)
    count = (static_cast<std::uint64_t>(lo - hi) - 1) / (0 - static_cast<std::uint64_t>(step)) + 1;
  // Valid only for k below count, which keeps the index from 0 to n - 1. The 128-bit arithmetic
  // stops the unsigned k from turning a negative step into a huge positive one.
  auto pick = [&](std::uint64_t k) {
    return static_cast<std::size_t>(static_cast<__int128>(lo) + static_cast<__int128>(k) * step);
  };
  if (text) {
    std::string out;
    // One unbroken piece, copied at once. The end is taken from count and not from hi, which may
    // lie before lo: "abcde"[-1:-3] has lo = 4 and hi = 2, and must give empty text.
    if (step == 1) {
      std::size_t from =
          ascii ? static_cast<std::size_t>(lo) : code_point_offset(*text, static_cast<std::size_t>(lo));
      std::size_t to = ascii ? static_cast<std::size_t>(lo) + count
                             : code_point_offset(*text, static_cast<std::size_t>(lo) + count);
      if (count) out.assign(*text, from, to - from);
    } else if (ascii) {
      out.reserve(count);
      for (std::uint64_t k = 0; k < count; ++k) out += (*text)[pick(k)];
    } else {
      auto chars = split_code_points(*text);
      for (std::uint64_t k = 0; k < count; ++k) out += chars[pick(k)];
    }
    return Value::from_string(std::move(out));
  }
  const std::vector<Value>& src = v.is_list() ? *v.as_list() : items;
  std::vector<Value> out;
  out.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) out.push_back(src[pick(k)]);
  if (auto r = v.as_range()) {
    // A range's slice is a range again, printed from its own bounds as Python computes them.
    __int128 start = static_cast<__int128>(r->start) + static_cast<__int128>(lo) * r->step;
    // For range(0, 10, 2)[1:4], lo is 1 and hi is 4, which gives range(2, 8, 2), holding 2, 4 and
    // 6. Backward, range(5)[::-1] gives range(4, -1, -1).
    __int128 stop = static_cast<__int128>(r->start) + static_cast<__int128>(hi) * r->step;
    __int128 by = static_cast<__int128>(r->step) * step;
    auto fits = [](__int128 x) { return x >= INT64_MIN && x <= INT64_MAX; };
    // Bounds worked out past 64 bits can't be stored in a range, so the same items are then
    // returned as an ordinary list.
    if (fits(start) && fits(stop) && fits(by)) {
      return Value::range(std::move(out), static_cast<std::int64_t>(start), static_cast<std::int64_t>(stop),
                          static_cast<std::int64_t>(by));
    }
  }
  return Value::list(std::move(out));
}

// An estimate of the printed length: 2 for the brackets, and 2 for each item's separator on top of
// its own size. [10, 'ab'] comes to 2 + (2 + 2) + (2 + 2) = 10. Counting ends once it passes
// `stop`, so a larger answer means only "more than stop".
std::uint64_t printed_size(const std::vector<Value>& items, std::uint64_t stop) {
  std::uint64_t n = 2;
  for (auto& item : items) {
    if (n > stop) break;
    // What is left of the limit goes down to the item. The min keeps the unsigned subtraction from
    // wrapping when n has already passed `stop`.
    n += printed_size(item, stop - std::min(n, stop)) + 2;
  }
  return n;
}

// A string counts its bytes without being read, and a scalar counts a flat 2 however long it
// prints. The answer can therefore fall short, which is why write_value and concat report the real
// size afterwards.
std::uint64_t printed_size(const Value& v, std::uint64_t stop) {
  if (auto* s = v.as_string()) return s->size();
  if (auto* l = v.as_list()) return printed_size(*l, stop);
  std::uint64_t n = 2;
  if (auto* m = v.as_map()) {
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

// Appends a value to the output as a template prints it: undefined prints nothing and costs
// nothing, and text not marked safe is escaped when autoescape is on.
Result<void> write_value(State& st, std::string& out, const Value& v) {
  if (v.is_undefined()) return {};
  const std::string* s = v.as_string();
  if (auto r = st.produce(s ? s->size() : printed_size(v), out.size()); !r) return r;
  // Integers, the other thing most often printed, print from a buffer on the stack.
  char digits[24];
  std::string text;
  // A view of the value's own string, of `digits` or of `text`, all of which outlive the append
  // below, so a string is printed without a copy in between.
  std::string_view piece;
  if (s) {
    piece = *s;
  } else if (v.kind() == Value::Kind::i64 || v.kind() == Value::Kind::u64) {
    // The longest results, INT64_MIN with its sign and the largest u64, have 20 characters each,
    // so the buffer always suffices and the error code needs no check.
    auto printed = v.kind() == Value::Kind::i64 ? std::to_chars(digits, digits + sizeof digits, *v.as_i64())
                                                : std::to_chars(digits, digits + sizeof digits, *v.as_u64());
    piece = std::string_view(digits, printed.ptr);
  } else {
    text = v.to_string();
    piece = text;
  }
  if (st.autoescape && !v.is_safe()) {
    append_escaped(out, piece);
  } else {
    out += piece;
  }
  // Printing and escaping may make more than was paid for.
  return st.produce(0, out.size());
}

namespace {

// The most a format spec's width and precision can add: the sum of its runs of digits, each within the text
// size limit, so the padding is paid for before anything is padded.
Result<std::uint64_t> spec_padding(std::string_view spec) {
  // For ">10.3f" the runs are 10 and 3, so the sum is 13. A run is added when a character that
  // isn't a digit ends it, and the last one on return.
  std::uint64_t n = 0, sum = 0;
  for (char c : spec) {
    if (c < '0' || c > '9') {
      sum += n;
      n = 0;
      continue;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested at each digit, so n never grows far enough to wrap, however long the run.
    if (n > max_text_size) return std::unexpected(check_text_size(n).error());
  }
  return sum + n;
}

// printf into a string of the size it needs (a width may pass any fixed buffer).
template <class T>
std::string print_c(const std::string& fs, T x) {
  // The first call writes nothing and returns the length; the second fills a string of that size.
  // Its closing zero lands on the string's own terminator, hence the size + 1. The conversion in
  // `fs` must fit the type of x, as nothing checks it here.
  int n = std::snprintf(nullptr, 0, fs.c_str(), x);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fs.c_str(), x);
  return out;
}

// One "%" conversion's flags, width and precision.
struct Spec {
  // When two flags conflict, one wins: plus over space where the sign is chosen, and left over
  // zero in pad().
  bool left = false, plus = false, space = false, zero = false, alt = false;
  std::uint64_t width = 0;
  // Empty means none was given, which differs from 0: "%f" prints 6 decimals and "%.0f" none.
  std::optional<std::uint64_t> precision;
};

// "%f" and "%e" of a finite number without "#", as printf prints them: to_chars gives the same exactly
// rounded digits without printf's format parsing. Nullopt for what it doesn't cover.
std::optional<std::string> print_float(const Spec& spec, char conv, double x) {
  std::uint64_t precision = spec.precision.value_or(6);
  bool fixed = conv == 'f' || conv == 'F';
  // These limits also keep the result inside the buffer below: at most a sign, 60 digits, a point
  // and 60 decimals, or 122 characters. What is refused here goes through snprintf in format_one.
  if (spec.alt || !std::isfinite(x) || precision > 60 || (!fixed && conv != 'e' && conv != 'E') ||
      (fixed && std::fabs(x) >= 1e60))
    return std::nullopt;
  char buf[160];
  char* at = buf;
  // to_chars writes a minus but never a plus or a space, so those are put in by hand. signbit is
  // used because -0.0 prints with a minus and must not get a plus as well.
  if (!std::signbit(x) && (spec.plus || spec.space)) *at++ = spec.plus ? '+' : ' ';
  // Most fixed conversions: the rounded whole number x * 10**precision, its digits split by the point.
  if (auto whole = fixed && precision >= 1 ? scaled_round(x, static_cast<int>(precision)) : std::nullopt) {
    // The sign comes from x and not from the rounded number: -0.001 with two decimals rounds to 0
    // but prints as "-0.00", as printf has it.
    if (std::signbit(x)) *at++ = '-';
    char digits[24];
    auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(std::fabs(*whole))).ptr;
    std::size_t len = static_cast<std::size_t>(end - digits), n = static_cast<std::size_t>(precision);
    std::string out(buf, at);
    // With no more digits than decimals the number is below 1 and gets zeros after the point: 0.05
    // with 2 decimals is the whole number 5, printed "0." + "0" + "5". Otherwise the point goes in
    // before the last n digits, so 314 becomes "3.14".
    if (len <= n) {
      out += "0.";
      out.append(n - len, '0');
      out.append(digits, len);
    } else {
      out.append(digits, len - n);
      out += '.';
      out.append(digits + len - n, n);
    }
    return out;
  }
  // Reached by "%e", by "%.0f" and by numbers for which scaled_round gives nothing.
  auto printed =
      std::to_chars(at, buf + sizeof buf, x, fixed ? std::chars_format::fixed : std::chars_format::scientific,
                    static_cast<int>(precision));
  if (printed.ec != std::errc()) return std::nullopt;
  std::string out(buf, printed.ptr);
  // to_chars writes a small "e" only. "F" needs no such step, since infinity and NaN were refused
  // above and digits have no case.
  if (conv == 'E') {
    for (char& c : out) c = c == 'e' ? 'E' : c;
  }
  return out;
}

// Python's ascii(): repr() with every code point past ASCII escaped.
std::string ascii_repr(const Value& v) {
  std::string r = v.repr(), out;
  for (std::size_t i = 0; i < r.size();) {
    char32_t c = decode_utf8(r, i);
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x100)
      out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(c));
    else if (c < 0x10000)
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    else
      out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(c));
  }
  return out;
}

// The digits of an integer conversion ('d', 'o', 'x', 'X') of `v`, and its sign.
Result<std::pair<bool, std::string>> integer_digits(char conv, const Value& v) {
  // Only the decimal form takes floats, and drops their fraction. -3.7 gives a minus and "3"; -0.7
  // gives "0" without a sign, because its whole part isn't below zero. The sign is kept apart so
  // that format_one can put a prefix and zeros after it.
  bool decimal = conv == 'd';
  if (v.kind() == K::f64 && decimal) {
    double d = *v.as_f64();
    if (std::isnan(d)) return fail(ErrorKind::invalid_operation, "cannot convert float NaN to integer");
    if (std::isinf(d)) return fail(ErrorKind::invalid_operation, "cannot convert float infinity to integer");
    double t = std::trunc(d);
    // Every float past 2**64 is an integer whose exact digits printf gives.
    return std::pair{t < 0, print_c("%.0f", std::fabs(t))};
  }
  if (!v.is_integer() && !v.is_bool()) {
    return fail(ErrorKind::bad_conversion,
                fmt::format("%{} format: {} is required, not {}", conv,
                            decimal ? "a real number" : "an integer", python_type(v)));
  }
  if (auto* big = v.as_big()) {
    std::string digits = big->magnitude_digits(conv == 'd' ? 10 : conv == 'o' ? 8 : 16);
    if (conv == 'X')
      std::transform(digits.begin(), digits.end(), digits.begin(),
                     [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return std::pair{big->negative(), std::move(digits)};
  }
  // Big values have returned already, and a boolean or u64 is never negative, so only i64 can
  // carry a minus here.
  bool negative = v.kind() == K::i64 && *v.as_i64() < 0;
  // The magnitude of INT64_MIN is 2**63, which an unsigned 64-bit integer holds.
  std::uint64_t magnitude = v.kind() == K::u64 ? *v.as_u64()
                            : negative         ? 0 - static_cast<std::uint64_t>(*v.as_i64())
                                               : static_cast<std::uint64_t>(*v.as_i64());
  std::string digits = conv == 'd'   ? fmt::format("{}", magnitude)
                       : conv == 'o' ? fmt::format("{:o}", magnitude)
                       : conv == 'x' ? fmt::format("{:x}", magnitude)
                                     : fmt::format("{:X}", magnitude);
  return std::pair{negative, std::move(digits)};
}

// Pads `body` (sign, then prefix, then digits for numbers) to the spec's width as Python does: zeros go
// between the sign and prefix and the digits.
std::string pad(const Spec& spec, std::string body, bool numeric, std::size_t prefix_len) {
  // The width counts code points and not bytes, so text with accents lines up. A body already as
  // wide is returned whole, never cut.
  std::size_t len = count_code_points(body);
  if (spec.width <= len) return body;
  std::size_t fill = static_cast<std::size_t>(spec.width) - len;
  if (spec.left) return body + std::string(fill, ' ');
  if (numeric && spec.zero) {
    // Steps over the sign and the prefix. "%#06x" of 255 has the body "0xff" and a prefix of 2, so
    // two zeros go in at 2 and give "0x00ff"; "%06d" of -42 gives "-00042".
    std::size_t at =
        (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0) + prefix_len;
    return body.insert(at, fill, '0');
  }
  return std::string(fill, ' ') + body;
}

// One "%" conversion of `v`.
Result<std::string> format_one(const Spec& spec, char conv, const Value& v) {
  switch (conv) {
    case 's':
    case 'r':
    case 'a': {
      std::string s = conv == 's' ? v.to_string() : conv == 'r' ? v.repr() : ascii_repr(v);
      // A cheap test by bytes, which can only err by going on: a text with more bytes than the
      // precision may still have few enough characters. Cutting at a code point offset keeps a
      // character from being split.
      if (spec.precision && *spec.precision < s.size())
        s.resize(code_point_offset(s, static_cast<std::size_t>(*spec.precision)));
      return pad(spec, std::move(s), false, 0);
    }
    case 'c': {
      std::string s;
      if (v.is_integer() || v.is_bool()) {
        // A character number must lie within Unicode's range, which ends at 0x10ffff. An integer
        // that as_u64 can't give gets the same error.
        auto u = v.as_u64();
        if (!u || *u >= 0x110000) return fail(ErrorKind::invalid_operation, "%c arg not in range(0x110000)");
        append_utf8(s, static_cast<char32_t>(*u));
      } else if (v.is_string() && count_code_points(*v.as_string()) == 1) {
        s = *v.as_string();
      } else {
        return fail(ErrorKind::bad_conversion, "%c requires int or char");
      }
      return pad(spec, std::move(s), false, 0);
    }
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      char base = conv == 'i' || conv == 'u' ? 'd' : conv;
      auto digits = integer_digits(base, v);
      if (!digits) return std::unexpected(digits.error());
      auto& [negative, text] = *digits;
      // For integers the precision is the least number of digits, and its zeros go in before the
      // sign is added: "%.3d" of -5 gives "-005".
      if (spec.precision && *spec.precision > text.size())
        text.insert(0, static_cast<std::size_t>(*spec.precision) - text.size(), '0');
      // "#" has no effect on decimals. Octal gets "0o" as in Python, and hexadecimal keeps the
      // case of its letter, "0x" or "0X".
      std::string prefix = spec.alt && base != 'd' ? std::string("0") + (base == 'o' ? 'o' : base) : "";
      std::string sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
      return pad(spec, sign + prefix + text, true, prefix.size());
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      auto d = v.as_f64();
      // A string is refused by its kind, whatever as_f64 would make of it.
      if (!d || v.is_string())
        return fail(ErrorKind::bad_conversion, fmt::format("must be real number, not {}", python_type(v)));
      if (auto text = print_float(spec, conv, *d)) return pad(spec, std::move(*text), true, 0);
      // Covers what print_float leaves: "g", "#", infinity, NaN and very large sizes. Width, "-"
      // and "0" are left out of the printf format because pad() applies them afterwards.
      std::string fs = std::string("%") + (spec.alt ? "#" : "") +
                       (spec.plus    ? "+"
                        : spec.space ? " "
                                     : "") +
                       "." + std::to_string(spec.precision.value_or(6)) + conv;
      return pad(spec, print_c(fs, *d), true, 0);
    }
    default:
      return fail(ErrorKind::invalid_operation, "unsupported format character");
  }
}

}  // namespace

namespace {

// Formats with the arguments `list` in order; `mapping`, when there is one, may be read by "%(key)".
Result<std::string> format_items(State& st, std::string_view fmt, const std::vector<Value>* list,
                                 const Value* mapping) {
  std::string out;
  std::size_t next = 0;
  // Values and "*" sizes draw from the same list in order: "%*d" with (5, 42) takes 5 as the
  // width, then 42 as the value. "%(key)" doesn't move `next`.
  auto next_arg = [&]() -> Result<const Value*> {
    if (next >= list->size())
      return fail(ErrorKind::invalid_operation, "not enough arguments for format string");
    return &(*list)[next++];
  };
  // A width or precision: digits (checked against the text size limit) or "*" for the next argument.
  auto number = [&](std::size_t& j, bool& negative) -> Result<std::uint64_t> {
    // Only an argument read through "*" can be negative; a "-" in the format text has been taken
    // as a flag before this runs.
    negative = false;
    if (j < fmt.size() && fmt[j] == '*') {
      ++j;
      auto a = next_arg();
      if (!a) return std::unexpected(a.error());
      auto n = (*a)->as_i64();
      if (!n || !(*a)->is_integer()) return fail(ErrorKind::bad_conversion, "* wants int");
      negative = *n < 0;
      std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(*n) : static_cast<std::uint64_t>(*n);
      if (m > max_text_size) return std::unexpected(check_text_size(m).error());
      return m;
    }
    std::uint64_t n = 0;
    for (; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; ++j) {
      n = n * 10 + static_cast<std::uint64_t>(fmt[j] - '0');
      if (n > max_text_size) return std::unexpected(check_text_size(n).error());
    }
    return n;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      // Copies the text up to the next "%" in one piece. i is set one short of it because the loop
      // adds one; since fmt[i] isn't "%", pct is at least 1 and the subtraction can't wrap.
      std::size_t pct = fmt.find('%', i);
      out.append(fmt.substr(i, pct == std::string_view::npos ? std::string_view::npos : pct - i));
      if (pct == std::string_view::npos) break;
      i = pct - 1;
      continue;
    }
    std::size_t j = i + 1;
    const Value* value = nullptr;
    if (j < fmt.size() && fmt[j] == '(') {
      // The key runs to the matching parenthesis.
      std::size_t level = 1, k = j + 1;
      // Nested parentheses belong to the key: "%(a(b))s" looks up "a(b)". The loop ends one past
      // the closing one, hence the length k - j - 2.
      for (; k < fmt.size() && level; ++k) {
        if (fmt[k] == '(') ++level;
        if (fmt[k] == ')') --level;
      }
      if (level) return fail(ErrorKind::invalid_operation, "incomplete format key");
      if (!mapping) return fail(ErrorKind::invalid_operation, "format requires a mapping");
      std::string_view key = fmt.substr(j + 1, k - j - 2);
      // A list may stand as the mapping, but it has no keys, so each lookup in it fails with the
      // message below.
      value = mapping->is_map() ? mapping->as_map()->find(key) : nullptr;
      if (!value) return fail(ErrorKind::invalid_operation, fmt::format("no key '{}' to format", key));
      j = k;
    }
    Spec spec;
    // Flags may come in any order and repeat. A leading zero is taken here as a flag, so "%05d"
    // means zero padding with a width of 5.
    for (; j < fmt.size(); ++j) {
      char f = fmt[j];
      if (f == '-')
        spec.left = true;
      else if (f == '+')
        spec.plus = true;
      else if (f == ' ')
        spec.space = true;
      else if (f == '0')
        spec.zero = true;
      else if (f == '#')
        spec.alt = true;
      else
        break;
    }
    bool negative = false;
    auto width = number(j, negative);
    if (!width) return std::unexpected(width.error());
    spec.width = *width;
    // A negative width given through "*" means left alignment, with its size as the width.
    if (negative) spec.left = true;
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      auto precision = number(j, negative);
      if (!precision) return std::unexpected(precision.error());
      // A point without digits means a precision of 0, as number() returns 0 when it reads none; a
      // negative one from "*" counts as 0 too.
      spec.precision = negative ? 0 : *precision;
    }
    while (j < fmt.size() && (fmt[j] == 'h' || fmt[j] == 'l' || fmt[j] == 'L')) ++j;
    if (j >= fmt.size()) return fail(ErrorKind::invalid_operation, "incomplete format");
    char conv = fmt[j];
    // "%%" takes no argument, and flags or a width before the second "%" have no effect.
    if (conv == '%') {
      out += '%';
      i = j;
      continue;
    }
    // Tested before an argument is taken, so an unknown conversion is reported even when the
    // arguments have run out.
    if (std::string_view("sracdiuoxXfFeEgG").find(conv) == std::string_view::npos) {
      return fail(ErrorKind::invalid_operation,
                  fmt::format("unsupported format character '{}' (0x{:x}) at index {}", conv,
                              static_cast<unsigned char>(conv), j));
    }
    if (!value) {
      auto a = next_arg();
      if (!a) return std::unexpected(a.error());
      value = *a;
    }
    // Padding, and the digits a number's precision asks for, are paid for before they are made.
    bool precision_makes_text = std::string_view("sra").find(conv) == std::string_view::npos;
    // With "s", "r" and "a" the precision only shortens the text, so the width alone is counted
    // for them.
    std::uint64_t padding = spec.width + (precision_makes_text ? spec.precision.value_or(0) : 0);
    if (auto paid = st.produce(padding, out.size()); !paid) return std::unexpected(paid.error());
    auto piece = format_one(spec, conv, *value);
    if (!piece) return std::unexpected(piece.error());
    if (auto r = check_text_size(out.size() + piece->size()); !r) return std::unexpected(r.error());
    out += *piece;
    i = j;
  }
  // With a mapping, leftovers are allowed, because the mapping is itself the one argument and
  // "%(key)" never counts it as used. So "text" % {} gives "text", while "text" % 5 is an error.
  if (!mapping && next < list->size())
    return fail(ErrorKind::invalid_operation, "not all arguments converted during string formatting");
  return out;
}

}  // namespace

Result<std::string> percent_format(State& st, std::string_view fmt, const Value& args) {
  // A tuple gives the arguments in order; any other value is the one argument, and a map (or a list, as
  // Python counts it a mapping) may also be read by "%(key)".
  if (args.is_tuple()) return format_items(st, fmt, args.as_list(), nullptr);
  // Wraps the value as a list of one, so "%s" prints a whole list or map, while the mapping points
  // to the original for lookups by key.
  std::vector<Value> single{args};
  return format_items(st, fmt, &single, args.is_map() || args.is_list() ? &args : nullptr);
}

// For arguments already gathered in order. There is no mapping, so "%(key)" is an error and each
// item must be used.
Result<std::string> percent_format(State& st, std::string_view fmt, const std::vector<Value>& items) {
  return format_items(st, fmt, &items, nullptr);
}

// Fills "{}", "{0}", "{name}" and "{name:spec}" fields in the manner of str.format. Doubled braces
// are tested first, so "{{" gives one brace and doesn't open a field.
Result<std::string> brace_format(State& st, std::string_view fmt, const Args& args) {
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
    // Splits at the first colon, so any later one belongs to the spec.
    if (auto colon = field.find(':'); colon != std::string_view::npos) {
      spec = field.substr(colon + 1);
      field = field.substr(0, colon);
    }
    const Value* v = nullptr;
    if (field.empty() || std::isdigit(static_cast<unsigned char>(field[0]))) {
      // An index past any size_t is out of range like any other too large.
      std::size_t idx = SIZE_MAX;
      // from_chars leaves idx as it was when the number doesn't fit, so it stays at SIZE_MAX and
      // fails the range test below.
      if (field.empty())
        idx = auto_index++;
      else
        std::from_chars(field.data(), field.data() + field.size(), idx);
      if (idx >= args.positional.size())
        return fail(ErrorKind::invalid_operation, "Replacement index out of range");
      v = &args.positional[idx];
    } else {
      // The search goes on after a match, so a keyword given twice counts with its last value.
      for (auto& [k, val] : args.keyword) {
        if (k == field) v = &val;
      }
      if (!v) return fail(ErrorKind::invalid_operation, fmt::format("no argument '{}' to format", field));
    }
    if (spec.empty()) {
      out += v->to_string();
    } else {
      // The common specs: width, alignment, precision of numbers.
      auto padding = spec_padding(spec);
      if (!padding) return std::unexpected(padding.error());
      if (auto paid = st.produce(*padding, out.size()); !paid) return std::unexpected(paid.error());
      std::string s(spec);
      // The type is the last character when it is one of the known letters: ">10.3f" gives "f".
      // For ">10" the last one is a digit, so there is no type and the value's own kind decides.
      char type = s.empty() ? '\0' : s.back();
      if (std::string_view("fdeEgGxXs%").find(type) == std::string_view::npos) type = '\0';
      // fmt checks a format built at run time only as it formats, and throws when it is malformed.
      // The exception is turned into an error result here, since this code reports failures by
      // returning them.
      try {
        if (type == 'f' || type == 'e' || type == 'E' || type == 'g' || type == 'G' || type == '%') {
          out += fmt::format(fmt::runtime("{:" + s + "}"), v->as_f64().value_or(0));
        } else if (type == 'd' || type == 'x' || type == 'X' || (type == '\0' && v->is_integer())) {
          // An integer without a type letter is passed as a number and not as text, so fmt aligns
          // it right: "{:5}" of 42 gives three spaces and "42".
          out += fmt::format(fmt::runtime("{:" + s + "}"), static_cast<long long>(v->as_i64().value_or(0)));
        } else {
          out += fmt::format(fmt::runtime("{:" + s + "}"), v->to_string());
        }
      } catch (const std::exception&) {
        return fail(ErrorKind::invalid_operation, fmt::format("bad format spec '{}'", spec));
      }
    }
    // Checked after each field, so many fields can't together build a text far past the limit.
    if (auto r = check_text_size(out.size()); !r) return std::unexpected(r.error());
    i = close;
  }
  return out;
}

}  // namespace jinja::internal
