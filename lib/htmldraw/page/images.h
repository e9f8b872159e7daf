// Pictures on a page: finding an element's picture by name or data: URL, and placing it in its box as
// object-fit and object-position ask.
#pragma once

#include <memory>
#include <string_view>

#include "htmldraw/page/page.h"
#include "htmldraw/paint/display_list.h"
#include "htmldraw/style/computed.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::page {

// The picture `src` names: a resource ("assets/rain.svg", "images/key") or a data: URL, decoded here.
// Nothing is ever fetched; an unknown name or a URL of any other scheme gives null.
std::shared_ptr<const paint::Image> find_image(std::string_view src, const Resources* resources);

// The bytes of a data: URL (base64 or percent-encoded); nothing when it isn't one or doesn't decode.
std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url);

// Where a picture of natural size `natural` (0 where unknown) is drawn inside `content` (the box's
// content rectangle); object-position's percentages are of the room left over.
paint::Rect place_image(const paint::Rect& content, float natural_width, float natural_height,
                        style::ObjectFit fit, const style::PositionValue& object_position);
// The same for `image` in a box of style `s`: an SVG with only a ratio is as large as fits the box at it.
paint::Rect place_picture(const paint::Image& image, const paint::Rect& content,
                          const style::ComputedStyle& s, const style::ValueContext& context);

}  // namespace htmldraw::page
