// One environment rendered by many threads at once: every render keeps its own state and gets the same page.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jinja/environment.h"

namespace {

// Renders each context once on the main thread to get expected pages, then has eight threads
// repeat those renders on the same environment and compare. Filters, templates and fuel are all
// set before the first thread starts, and after that the threads only render.
TEST(Threads, SharedEnvironmentRendersConcurrently) {
  jinja::Environment env;
  env.add_filter("twice", [](const jinja::Value& v, const jinja::Args&) -> jinja::Result<jinja::Value> {
    return jinja::Value::from_string(v.to_string() + v.to_string());
  });
  ASSERT_TRUE(env.add_template(
      "kit/v1.html",
      "{% set accent = options.accent|default('blue') %}"
      "{% macro row(s) %}<{{ s.title|twice }}:{{ accent }}:{{ caller() if caller }}>{% endmacro %}"));
  ASSERT_TRUE(env.add_template(
      "main.html",
      "{% import 'kit/v1.html' as kit %}{% set ns = namespace(n=0) %}"
      "{% for s in sessions %}{% set ns.n = ns.n + 1 %}{{ kit.row(s) }}{{ loop.cycle('a', 'b') }}"
      "{% if loop.changed(s.title) %}!{% endif %}{% endfor %}{{ ns.n }}"));
  env.set_fuel(1'000'000);

  auto make_context = [](int id) {
    std::vector<jinja::Value> sessions;
    for (int i = 0; i < 20; ++i) {
      jinja::ValueMap s;
      // Halving the index gives neighbouring rows the same title: rows 0 and 1 of id 3 are both
      // "t3-0", row 2 is "t3-1". So loop.changed is true on every other row, and state leaking
      // between renders would move the "!" marks.
      s.push("title", jinja::Value::from_string("t" + std::to_string(id) + "-" + std::to_string(i / 2)));
      sessions.push_back(jinja::Value::map(std::move(s)));
    }
    jinja::ValueMap options;
    options.push("accent", jinja::Value::from_string("c" + std::to_string(id)));
    jinja::ValueMap root;
    root.push("sessions", jinja::Value::list(std::move(sessions)))
        .push("options", jinja::Value::map(std::move(options)));
    return jinja::Value::map(std::move(root));
  };

  constexpr int threads = 8;
  std::vector<std::string> expected;
  for (int id = 0; id < threads; ++id) expected.push_back(env.render("main.html", make_context(id)).value());
  // A value shared by all threads too: reading it concurrently must be safe.
  jinja::Value shared = make_context(99);
  std::string shared_expected = env.render("main.html", shared).value();

  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int id = 0; id < threads; ++id) {
    // The id is copied because the loop variable changes while threads run; everything else is
    // captured by reference and must outlive the joins.
    pool.emplace_back([&, id] {
      jinja::Value own = make_context(id);
      for (int round = 0; round < 50; ++round) {
        auto a = env.render("main.html", own);
        auto b = env.render("main.html", shared);
        // A failed render counts as a mismatch, and is tested first so that an error is never
        // dereferenced.
        if (!a || *a != expected[id] || !b || *b != shared_expected) ++mismatches[id];
      }
    });
  }
  for (auto& t : pool) t.join();
  for (int id = 0; id < threads; ++id) EXPECT_EQ(mismatches[id], 0) << "thread " << id;
}

}  // namespace
