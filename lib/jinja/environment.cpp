// jinja::Environment: storing compiled templates and filters, rendering, and the helpers host filters use.
#include "jinja/environment.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "jinja/internal/parser.h"
#include "jinja/internal/state.h"

namespace jinja {

Environment::Environment() = default;
Environment::Environment(Options options) : options_(options) {}
Environment::~Environment() = default;

Result<void> Environment::add_template(std::string name, std::string_view source) {
  auto ast = internal::parse(name, source);
  if (!ast) return std::unexpected(ast.error());
  internal::compile(*ast, *this);
  auto t = std::make_shared<Template>();
  t->ast = std::move(*ast);
  templates_[std::move(name)] = std::move(t);
  return {};
}

bool Environment::has_template(std::string_view name) const {
  return templates_.find(name) != templates_.end();
}

std::vector<std::string> Environment::template_names() const {
  std::vector<std::string> names;
  for (auto& [n, t] : templates_) names.push_back(n);
  return names;
}

void Environment::add_filter(std::string name, HostFilter filter) {
  filters_[std::move(name)] = [f = std::move(filter)](State&, const Value& input, const Args& args) {
    return f(input, args);
  };
}

const Template* Environment::find_template(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : it->second.get();
}

const internal::FilterFn* Environment::find_filter(std::string_view name) const {
  auto it = filters_.find(name);
  if (it != filters_.end()) return &it->second;
  return internal::find_builtin_filter(name);
}

Result<std::string> Environment::render(std::string_view name, const Value& context) const {
  return render(name, context, fuel_);
}

Result<std::string> Environment::render(std::string_view name, const Value& context,
                                        std::optional<std::uint64_t> fuel) const {
  const Template* t = find_template(name);
  if (!t)
    return std::unexpected(
        Error{ErrorKind::not_found, fmt::format("no template named '{}'", name), std::string(name), 0});
  State st(*this, fuel, context);
  std::string out;
  // Room for the largest page so far and a little more; pages past a megabyte are rare, and growing costs
  // little against making them.
  std::size_t last = t->page_size.load(std::memory_order_relaxed);
  out.reserve(last > 16 * 1024 && last <= 1024 * 1024 ? last + last / 16 : 16 * 1024);
  auto r = internal::run_template(st, *t, st.root, out);
  if (!r) return std::unexpected(std::move(r.error()));
  if (out.size() > last) t->page_size.store(out.size(), std::memory_order_relaxed);
  return out;
}

Result<std::vector<std::string>> Environment::template_variables(std::string_view name) const {
  const Template* t = find_template(name);
  if (!t)
    return std::unexpected(
        Error{ErrorKind::not_found, fmt::format("no template named '{}'", name), std::string(name), 0});
  // A child reads what the templates it extends read, less the names it binds itself for them.
  std::set<std::string> found;
  std::set<const Template*> seen;
  std::vector<const Template*> todo{t};
  while (!todo.empty()) {
    const Template* next = todo.back();
    todo.pop_back();
    if (!seen.insert(next).second) continue;
    for (auto& path : internal::template_variables(next->ast)) {
      const std::string_view root = std::string_view(path).substr(0, path.find_first_of(".["));
      const bool bound_by_child =
          next != t && std::any_of(t->ast.locals.begin(), t->ast.locals.end(),
                                   [&](const auto& local) { return local.first == root; });
      if (!bound_by_child) found.insert(path);
    }
    for (const std::string& parent : next->ast.parents) {
      if (const Template* p = find_template(parent)) todo.push_back(p);
    }
  }
  return std::vector<std::string>(found.begin(), found.end());
}

Result<std::uint64_t> convert_u64(const Value& v) {
  if (v.kind() == Value::Kind::f64) {
    double d = *v.as_f64();
    if (d >= 0 && d < 18446744073709551616.0 && d == std::floor(d)) return static_cast<std::uint64_t>(d);
  } else if (auto u = v.as_u64()) {
    return *u;
  }
  return fail(ErrorKind::bad_conversion,
              fmt::format("{} {} is not an unsigned integer", v.type_name(), v.repr()));
}

Result<std::int64_t> convert_i64(const Value& v) {
  if (v.kind() == Value::Kind::f64) {
    double d = *v.as_f64();
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::floor(d))
      return static_cast<std::int64_t>(d);
  } else if (auto i = v.as_i64()) {
    return *i;
  }
  return fail(ErrorKind::bad_conversion, fmt::format("{} {} is not an integer", v.type_name(), v.repr()));
}

Result<double> convert_f64(const Value& v) {
  if (auto d = v.as_f64()) return *d;
  return fail(ErrorKind::bad_conversion, fmt::format("{} {} is not a number", v.type_name(), v.repr()));
}

Result<std::string> convert_string(const Value& v) {
  if (auto* s = v.as_string()) return *s;
  return fail(ErrorKind::bad_conversion, fmt::format("{} {} is not a string", v.type_name(), v.repr()));
}

Result<void> expect_at_most(const Args& args, std::size_t count) {
  if (args.positional.size() > count || !args.keyword.empty()) {
    return fail(ErrorKind::too_many_arguments, count == 0
                                                   ? std::string("takes no arguments")
                                                   : fmt::format("takes at most {} argument(s)", count));
  }
  return {};
}

Result<Value> required_arg(const Args& args, std::size_t index, std::string_view name) {
  if (index < args.positional.size()) return args.positional[index];
  for (auto& [k, v] : args.keyword) {
    if (k == name) return v;
  }
  return fail(ErrorKind::missing_argument, fmt::format("missing argument '{}'", name));
}

}  // namespace jinja
