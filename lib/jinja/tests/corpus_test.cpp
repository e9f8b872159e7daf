// Renders every case of tests/data/corpus.json (written by make_corpus.py from Python's Jinja2) and requires
// the same output, or an error where Jinja2 fails. Imports in the corpus say "with context" because Jinja2's
// default is without; ours is with.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

nlohmann::ordered_json load_corpus() {
  std::ifstream in(std::string(KIROVA_TEST_DATA) + "/corpus.json");
  return nlohmann::ordered_json::parse(in);
}

TEST(Corpus, MatchesJinja2) {
  auto corpus = load_corpus();
  ASSERT_GT(corpus.size(), 50u);
  for (auto& c : corpus) {
    std::string name = c["name"];
    SCOPED_TRACE(name);
    jinja::Environment env;
    bool added = true;
    for (auto& [tname, text] : c["templates"].items()) {
      auto r = env.add_template(tname, text.get<std::string>());
      if (!r) {
        added = false;
        if (!c.contains("error")) ADD_FAILURE() << "compile: " << r.error().to_string();
      }
    }
    if (!added) continue;
    auto out = env.render("main.html", jinja::from_json(c["context"]));
    if (c.contains("error")) {
      EXPECT_FALSE(out.has_value()) << "Jinja2 fails with " << c["python_error"] << " but we render:\n"
                                    << *out;
    } else if (!out) {
      ADD_FAILURE() << "error: " << out.error().to_string();
    } else {
      EXPECT_EQ(*out, c["expected"].get<std::string>());
    }
  }
}

}  // namespace
