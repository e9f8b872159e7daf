// The built-in tests, the checks after "is" ("x is defined", "n is divisibleby 3").
#include <algorithm>
#include <map>

#include <fmt/core.h>

#include "jinja/internal/bigint.h"
#include "jinja/internal/filter_util.h"

namespace jinja::internal {
namespace {

using Verdict = Result<bool>;

Result<const Value*> one_arg(std::string_view name, const Args& args) {
  if (args.positional.size() + args.keyword.size() == 0) {
    return fail(ErrorKind::missing_argument, fmt::format("test '{}' needs an argument", name));
  }
  if (args.positional.size() + args.keyword.size() > 1) {
    return fail(ErrorKind::too_many_arguments, fmt::format("test '{}' takes one argument", name));
  }
  return args.positional.empty() ? &args.keyword[0].second : &args.positional[0];
}

TestFn comparing(Op op, std::string_view name) {
  return [op, name](State& st, const Value& v, const Args& args) -> Verdict {
    auto other = one_arg(name, args);
    if (!other) return std::unexpected(other.error());
    return compare_op(st, op, v, **other, st.line());
  };
}

bool is_integer_value(const Value& v) { return v.is_integer(); }

std::optional<bool> is_odd(const Value& v) {
  if (auto* big = v.as_big()) return big->odd();
  if (!v.is_integer()) return std::nullopt;
  return v.kind() == Value::Kind::u64 ? (*v.as_u64() & 1) != 0 : (*v.as_i64() & 1) != 0;
}

}  // namespace

const TestFn* find_builtin_test(std::string_view name) {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const auto& table = *new std::map<std::string_view, TestFn>([] {
    std::map<std::string_view, TestFn> t;
    t["defined"] = [](State&, const Value& v, const Args&) -> Verdict { return !v.is_undefined(); };
    t["undefined"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_undefined(); };
    t["none"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_none(); };
    t["boolean"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_bool(); };
    t["true"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_bool() && *v.as_bool(); };
    t["false"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_bool() && !*v.as_bool(); };
    t["integer"] = [](State&, const Value& v, const Args&) -> Verdict { return is_integer_value(v); };
    t["float"] = [](State&, const Value& v, const Args&) -> Verdict { return v.kind() == Value::Kind::f64; };
    t["number"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_number() || v.is_bool(); };
    t["string"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_string(); };
    t["mapping"] = [](State&, const Value& v, const Args&) -> Verdict {
      if (auto* o = v.as_object()) return (*o)->shape() == Object::Shape::map;
      return v.is_map();
    };
    t["sequence"] = [](State&, const Value& v, const Args&) -> Verdict {
      return v.is_list() || v.is_string() || v.is_map() || v.is_object();
    };
    t["iterable"] = [](State&, const Value& v, const Args&) -> Verdict {
      return v.is_list() || v.is_string() || v.is_map() || v.is_object();
    };
    t["callable"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_callable(); };
    t["escaped"] = [](State&, const Value& v, const Args&) -> Verdict { return v.is_safe(); };
    t["lower"] = [](State&, const Value& v, const Args&) -> Verdict {
      auto* s = v.as_string();
      if (!s) return false;
      bool cased = false;
      for (unsigned char c : *s) {
        if (std::isupper(c)) return false;
        cased |= std::islower(c) != 0;
      }
      return cased;
    };
    t["upper"] = [](State&, const Value& v, const Args&) -> Verdict {
      auto* s = v.as_string();
      if (!s) return false;
      bool cased = false;
      for (unsigned char c : *s) {
        if (std::islower(c)) return false;
        cased |= std::isupper(c) != 0;
      }
      return cased;
    };
    t["odd"] = [](State&, const Value& v, const Args&) -> Verdict {
      auto odd = is_odd(v);
      if (!odd) return fail(ErrorKind::invalid_operation, "odd needs an integer");
      return *odd;
    };
    t["even"] = [](State&, const Value& v, const Args&) -> Verdict {
      auto odd = is_odd(v);
      if (!odd) return fail(ErrorKind::invalid_operation, "even needs an integer");
      return !*odd;
    };
    t["divisibleby"] = [](State& st, const Value& v, const Args& args) -> Verdict {
      auto n = one_arg("divisibleby", args);
      if (!n) return std::unexpected(n.error());
      auto r = binary_op(st, Op::mod, v, **n, st.line());
      if (!r) return std::unexpected(r.error());
      return *r == Value::from_i64(0);
    };
    t["sameas"] = [](State&, const Value& v, const Args& args) -> Verdict {
      auto other = one_arg("sameas", args);
      if (!other) return std::unexpected(other.error());
      const Value& o = **other;
      if (v.kind() != o.kind()) return false;
      if (v.is_none() || v.is_bool() || v.is_undefined()) return v == o;
      if (v.is_list()) return v.as_list() == o.as_list();
      if (v.is_map()) return v.as_map() == o.as_map();
      return v == o && (v.is_integer());
    };
    t["in"] = [](State& st, const Value& v, const Args& args) -> Verdict {
      auto seq = one_arg("in", args);
      if (!seq) return std::unexpected(seq.error());
      return contains(st, **seq, v, st.line());
    };
    t["eq"] = comparing(Op::eq, "eq");
    t["equalto"] = t["eq"];
    t["=="] = t["eq"];
    t["ne"] = comparing(Op::ne, "ne");
    t["!="] = t["ne"];
    t["lt"] = comparing(Op::lt, "lt");
    t["lessthan"] = t["lt"];
    t["<"] = t["lt"];
    t["le"] = comparing(Op::le, "le");
    t["<="] = t["le"];
    t["gt"] = comparing(Op::gt, "gt");
    t["greaterthan"] = t["gt"];
    t[">"] = t["gt"];
    t["ge"] = comparing(Op::ge, "ge");
    t[">="] = t["ge"];
    t["filter"] = [](State& st, const Value& v, const Args&) -> Verdict {
      return v.is_string() && st.find_filter(*v.as_string()) != nullptr;
    };
    t["test"] = [](State&, const Value& v, const Args&) -> Verdict {
      return v.is_string() && find_builtin_test(*v.as_string()) != nullptr;
    };
    // The tests of one value refuse an argument, as Jinja2's do, so `x is even(2)` isn't read as `x is even`.
    static constexpr std::string_view with_argument[] = {
        "divisibleby", "sameas", "in", "eq", "equalto", "==", "ne",          "!=", "lt",
        "lessthan",    "<",      "le", "<=", "gt",      ">",  "greaterthan", "ge", ">="};
    for (auto& [name, fn] : t) {
      if (std::ranges::find(with_argument, name) != std::end(with_argument)) continue;
      fn = [inner = std::move(fn), name](State& st, const Value& v, const Args& args) -> Verdict {
        if (!args.positional.empty() || !args.keyword.empty())
          return fail(ErrorKind::too_many_arguments, fmt::format("test '{}' takes no argument", name));
        return inner(st, v, args);
      };
    }
    return t;
  }());
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace jinja::internal
