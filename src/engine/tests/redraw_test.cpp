// The redraw rules, one case per rule and the order between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/redraw.h"

namespace kirova::engine {
namespace {

render::CheckedImage bytes_image(std::vector<std::uint8_t> bytes) {
  return render::CheckedImage{nullptr, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

TEST(DecideRedraw, FirstMatchingRuleDecides) {
  View base;
  base.face = "plain";
  base.clock = "9:41";
  View minute = base;
  minute.clock = "9:42";
  View busier = base;
  busier.sessions.push_back({});
  busier.working = 1;
  const care::CareFrame still{};
  const care::CareFrame shifted{1, -1, 100};
  const render::HandedImages none;
  const render::HandedImages one{{"a", bytes_image({1})}};
  const render::HandedImages other{{"a", bytes_image({2})}};

  struct Case {
    std::string name;
    PassChanges changes;
    const View& view;
    care::CareFrame care;
    const render::HandedImages& images;
    Redraw want;
  };
  const Case cases[] = {
      {"reload beats everything", {.reloaded = true}, base, still, none, Redraw::fresh},
      {"nothing changed", {}, base, still, none, Redraw::none},
      {"care change after a failed drawing", {.last_draw_failed = true}, base, shifted, none, Redraw::none},
      {"only the images changed", {}, base, still, other, Redraw::fresh},
      {"a new selection", {.selection = true}, minute, still, none, Redraw::fresh},
      {"care changed", {}, base, shifted, none, Redraw::fresh},
      {"care and view changed after a failure",
       {.last_draw_failed = true},
       minute,
       shifted,
       none,
       Redraw::fresh},
      {"the filter changed", {.filter = true}, busier, still, none, Redraw::if_page_changed},
      {"the clock's minute", {}, minute, still, none, Redraw::if_page_changed},
      {"sessions only, due", {.session_due = true}, busier, still, none, Redraw::if_page_changed},
      {"sessions only, too soon", {}, busier, still, none, Redraw::none},
  };
  for (const auto& c : cases) {
    const auto& last_images = &c.images == &other ? one : none;
    EXPECT_EQ(decide_redraw(c.changes, c.view, base, c.care, still, c.images, last_images), c.want) << c.name;
  }
}

TEST(SameImages, ComparesKeysAndBytes) {
  EXPECT_TRUE(same_images({{"a", bytes_image({1, 2})}}, {{"a", bytes_image({1, 2})}}));
  EXPECT_FALSE(same_images({{"a", bytes_image({1, 2})}}, {{"a", bytes_image({1, 3})}}));
  EXPECT_FALSE(same_images({{"a", bytes_image({1})}}, {{"b", bytes_image({1})}}));
  EXPECT_FALSE(same_images({{"a", bytes_image({1})}}, {}));
}

}  // namespace
}  // namespace kirova::engine
