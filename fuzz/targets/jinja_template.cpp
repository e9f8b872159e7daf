// Fuzz target: a template compiled, its variables listed and rendered with a little fuel against data of
// each kind a face gets.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

const jinja::Value& context() {
  static const jinja::Value value = jinja::from_json(nlohmann::json::parse(R"({
    "title": "Morning", "count": 3, "ratio": 0.25, "big": 18446744073709551615, "neg": -9223372036854775808,
    "flag": true, "none": null, "items": [1, "two", 3.5, {"k": "v"}, [4, 5]],
    "map": {"a": 1, "b": [2, 3], "c": {"d": "e"}}, "html": "<b>x</b> & y"
  })"));
  return value;
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  jinja::Environment environment;
  if (!environment.add_template("t", source)) return 0;
  (void)environment.add_template("other", "{% macro m(x) %}[{{ x }}]{% endmacro %}{{ title }}");
  (void)environment.template_variables("t");
  (void)environment.render("t", context(), 20'000);
  return 0;
}
