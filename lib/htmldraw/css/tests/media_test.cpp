// Media queries evaluated against a 1280 x 720 screen.
#include <gtest/gtest.h>

#include "htmldraw/css/media.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

TEST(Media, EvaluatesQueriesAgainstTheViewport) {
  struct Case {
    std::string_view query;
    bool matches;
  };
  const Case cases[] = {
      {"", true},
      {"all", true},
      {"screen", true},
      {"print", false},
      {"not print", true},
      {"only screen and (min-width: 1280px)", true},
      {"(min-width: 1281px)", false},
      {"(max-width: 100px)", false},
      {"(max-width: 80em)", true},
      {"(width: 1280px)", true},
      {"(height > 719px) and (height < 721px)", true},
      {"(700px <= height <= 720px)", true},
      {"(1300px < width)", false},
      {"(orientation: landscape)", true},
      {"(orientation: portrait)", false},
      {"(aspect-ratio: 16/9)", true},
      {"(min-aspect-ratio: 2/1)", false},
      {"print, (min-width: 600px)", true},
      {"not (min-width: 600px)", false},
      {"(min-width: 2000px) or (max-height: 800px)", true},
      {"screen and (unknown-feature: 1)", false},
      {"(prefers-color-scheme: dark)", false},
      {"(hover: hover)", false},
      {"(min-resolution: 2dppx)", false},
      {"screen and", false},
      {"tv", false},
  };
  Viewport viewport;
  for (const Case& c : cases) {
    ComponentValues values = testing::values_of(c.query);
    EXPECT_EQ(evaluate(parse_media_query_list(values), viewport), c.matches) << c.query;
  }
}

}  // namespace
}  // namespace htmldraw::css
