// The page's viewport as the style engine sees it: media queries and vw/vh/rem resolve against it.
#pragma once

namespace htmldraw::css {

struct Viewport {
  float width = 1280;
  float height = 720;
  // The initial font size ("medium"); the root element's font-size resolves against it.
  float root_font_size = 16;
  float device_pixel_ratio = 1;
};

}  // namespace htmldraw::css
