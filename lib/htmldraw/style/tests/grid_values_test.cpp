// Relative lengths in grid track texts become px; everything else stays as written.
#include <gtest/gtest.h>

#include "htmldraw/style/grid_values.h"

namespace htmldraw::style {
namespace {

TEST(GridLengths, RelativeUnitsBecomePxAndTheRestIsKept) {
  css::LengthContext lc{20, 10, 1000, 500};
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::vector<Case>{
           {"minmax(2rem, 1fr) 10vw", "minmax(20px, 1fr) 100px"},
           {"[col-2] 1.5em [end] 10px 50%", "[col-2] 30px [end] 10px 50%"},
           {"repeat(auto-fill, minmax(.5em, max-content))", "repeat(auto-fill, minmax(10px, max-content))"},
           {"fit-content(10vh) 0 2fr", "fit-content(50px) 0 2fr"},
           {"\"a 2em\" 3em", "\"a 2em\" 60px"},
           {"", ""}}) {
    EXPECT_EQ(absolutize_grid_lengths(c.in, lc), c.out) << c.in;
  }
}

}  // namespace
}  // namespace htmldraw::style
