// jinja::Environment: a set of named, compiled templates with their filters and settings, rendered with a
// context value. Set it up on one thread (add templates and filters), then share it read-only: render() may
// run on many threads at once, each render keeping its own state.
//
//   jinja::Environment env;
//   env.add_filter("ago", [](const jinja::Value& v, const jinja::Args& args) -> jinja::Result<jinja::Value> {
//     auto minutes = jinja::convert_u64(v);
//     if (!minutes) return std::unexpected(minutes.error());
//     if (auto r = jinja::expect_at_most(args, 0); !r) return std::unexpected(r.error());
//     return jinja::Value::from_string(...);
//   });
//   if (auto r = env.add_template("main.html", text); !r) ... r.error().to_string() names the template and
//   line auto page = env.render("main.html", context);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/error.h"
#include "jinja/value.h"

namespace jinja {

struct Template;  // a compiled template (internal)
namespace internal {
struct Lookups;  // the evaluator's and compile step's way to the lookups below
}  // namespace internal

// A host filter: the value it is applied to and the call's own arguments.
using HostFilter = std::function<Result<Value>(const Value& input, const Args& args)>;

struct Options {
  bool autoescape = false;
  // How deep evaluation may nest (expressions within expressions, blocks, macro calls) before the render ends
  // with a nesting-limit error; kept well inside a thread's stack, sanitizers included.
  std::size_t max_depth = 300;
  // The steps a render without fuel may take before it ends with out_of_fuel, so none runs for ever.
  std::uint64_t max_steps_without_fuel = 100'000'000;
};

class Environment {
 public:
  Environment();
  explicit Environment(Options options);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Compiles `source` and stores it under `name`, replacing a template of that name. A syntax error is
  // returned with the name and line, and nothing is stored.
  Result<void> add_template(std::string name, std::string_view source);
  bool has_template(std::string_view name) const;
  std::vector<std::string> template_names() const;  // sorted

  // Registers (or replaces) a filter. Templates added before it find it at render time.
  void add_filter(std::string name, HostFilter filter);

  // The step budget of each render; absent means no budget.
  void set_fuel(std::optional<std::uint64_t> fuel) { fuel_ = fuel; }
  std::optional<std::uint64_t> fuel() const { return fuel_; }
  const Options& options() const { return options_; }

  // Renders a stored template with `context` (a map or map-shaped host object) as its top-level names.
  // `{% import %}` and `{% from ... import %}` pass the importer's context by default (Jinja2 imports without
  // it unless told "with context"); "without context" gives the imported template none.
  // A name that isn't stored gives a not_found error.
  Result<std::string> render(std::string_view name, const Value& context) const;
  Result<std::string> render(std::string_view name, const Value& context,
                             std::optional<std::uint64_t> fuel) const;

  // The variables a stored template reads but doesn't set itself, attribute reads as dotted paths
  // ("data.weather.temp"), sorted and without duplicates.
  Result<std::vector<std::string>> template_variables(std::string_view name) const;

 private:
  // The evaluator's lookups, not part of the API.
  friend struct internal::Lookups;
  const Template* find_template(std::string_view name) const;
  const std::function<Result<Value>(State&, const Value&, const Args&)>* find_filter(
      std::string_view name) const;

  Options options_;
  std::optional<std::uint64_t> fuel_;
  std::map<std::string, std::shared_ptr<const Template>, std::less<>> templates_;
  std::map<std::string, std::function<Result<Value>(State&, const Value&, const Args&)>, std::less<>>
      filters_;
};

// Helpers for host filters, giving the engine's own errors.
Result<std::uint64_t> convert_u64(const Value& v);
Result<std::int64_t> convert_i64(const Value& v);
Result<double> convert_f64(const Value& v);
Result<std::string> convert_string(const Value& v);
// Fails with too_many_arguments when more than `count` positional or any keyword arguments were given.
Result<void> expect_at_most(const Args& args, std::size_t count);
// The argument at `index` or given by keyword `name`; missing_argument when neither was given.
Result<Value> required_arg(const Args& args, std::size_t index, std::string_view name);

}  // namespace jinja
