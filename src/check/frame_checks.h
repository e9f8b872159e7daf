// The checks on a drawn frame, as a viewer would see it: blank or too bright, characters the fonts can't
// draw, text that doesn't fit its box, runs off the canvas or into the margin a TV may crop, and weather
// shown without its attribution. Most compare the frame with a second drawing under an added style.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/findings.h"
#include "htmldraw/page/page.h"
#include "htmldraw/paint/raster.h"
#include "render/canvas.h"

namespace kirova::check {

inline constexpr std::string_view CLIP_STYLE = "<style>* { text-overflow: clip !important; }</style>";
inline constexpr std::string_view HIDE_TEXT_STYLE =
    "<style>* { color: transparent !important; text-shadow: none !important; }</style>";

using Frame = htmldraw::paint::Picture;

struct Point {
  float x = 0, y = 0;
};
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The text of one element box and where it lies.
struct TextBox {
  std::string text;  // the runs' texts, white space collapsed
  Point size;        // the box's width and height
  Point overflow_start;
  Point overflow_end;
  Rect text_local;  // in the box's own px
  Rect text_rect;   // on the canvas
  Rect box_rect;    // on the canvas
  float line_height = 0;
};

std::vector<TextBox> text_boxes(const htmldraw::Measurement& measurement);

// The code points some font the canvas loaded has a glyph for.
class FontCoverage {
 public:
  explicit FontCoverage(std::shared_ptr<const htmldraw::text::FontCollection> fonts);
  bool covers(char32_t code) const;

 private:
  std::shared_ptr<const htmldraw::text::FontCollection> fonts_;
};

// Over the faces the canvas loaded (files that couldn't be read or opened were never loaded); absent
// when the canvas has no font collection at all.
std::optional<FontCoverage> font_coverage(const render::Canvas& canvas);

// Whether a character draws nothing: white space, controls, soft hyphen, zero-width and direction marks,
// variation selectors.
bool is_blank_char(char32_t code);

// Whether two frames of one size differ inside the rectangle (low ends rounded down, high ends up,
// clamped to the frame).
bool region_differs(const Frame& a, const Frame& b, Rect rect);

// The page drawn with `style` in front of it, without TV care; the drawing stops after `time_limit`.
base::Result<Frame> draw_with_style(const render::Canvas& canvas, std::string_view page,
                                    std::string_view style, std::chrono::milliseconds time_limit);

// What the frame checks of one case look at.
struct CaseView {
  const render::Canvas& canvas;
  std::string_view page;
  const render::PreparedPage& prepared;  // the page as it was drawn, measured again without a parse
  const Frame& frame;
  const nlohmann::json& context;       // the case's context
  const std::set<std::string>& reads;  // the paths this case's render read
  std::string_view template_name;
  std::string_view situation;
  bool has_option = false;
  const std::string& at;
  std::chrono::milliseconds comparison_time;  // how long a comparison drawing or measurement may take
};

// Every frame check of one case, in order: text boxes, glyph, overflow, off-canvas and safe area; then
// blank, bright and the weather attribution.
void check_frame(const CaseView& view, const std::optional<FontCoverage>& coverage,
                 const std::vector<std::string>& families, Findings& findings);

}  // namespace kirova::check
