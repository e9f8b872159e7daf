// Frame checks. Comparisons with the text-hidden and clip drawings make only what really shows count:
// text the face hides, clips or ends in an ellipsis isn't reported.
#include "check/frame_checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "care/care.h"
#include "check/lint.h"
#include "check/tracked.h"
#include "htmldraw/text/utf8.h"

namespace kirova::check {

namespace {

// Measures where the page's text lies, then compares the frame's pixels with redraws under an
// added style to learn which text shows. check_frame drives it: measured runs become text boxes,
// which go through the glyph, overflow and edge checks. The brightness and attribution checks need
// no boxes, so they run even when measuring fails. The glyph and edge checks share one text-hidden
// drawing, while the overflow check makes its own clip drawing. When a comparison drawing fails,
// the text counts as showing and the finding stays.
constexpr double LUMA_R = 0.2126, LUMA_G = 0.7152, LUMA_B = 0.0722;
// Pixels 0, 7, 14 and so on are sampled, counted through the whole buffer rather than per row.
constexpr std::size_t LUMA_STEP = 7;
// On the 0 to 1 luma scale, so 0.03 is a little under 8 of 255 grey levels.
constexpr double BLANK_RANGE = 0.03;
constexpr double BRIGHT_MEAN = 0.6;
// The overflow limits are in the box's own px: a fixed 1 px across, but a share of the line height
// down.
constexpr float ACROSS_PX = 1;
constexpr float DOWN_LINES = 0.4f;
constexpr float SAFE_TOP = 48, SAFE_SIDE = 64;
constexpr float EDGE_STRIP = 2;
constexpr std::size_t MISSING_LISTED = 8;
constexpr std::size_t TEXTS_LISTED = 3;
constexpr std::size_t QUOTE_CHARS = 40;
// UTF-8 to code points as the renderer reads the page's text, so the glyph check sees what is drawn: a
// broken byte stands for U+FFFD.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [code, length] = htmldraw::text::decode_utf8(text, i);
    out += code;
    i += length;
  }
  return out;
}

std::string utf8_of(std::u32string_view codes) {
  std::string out;
  for (char32_t code : codes) htmldraw::text::append_utf8(out, code);
  return out;
}

// No-break spaces count as white space here; zero-width characters don't, and is_blank_char adds
// them.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The text's words joined by single spaces.
std::u32string collapsed(std::u32string_view text) {
  std::u32string out;
  bool space = false;
  for (char32_t c : text) {
    if (is_white_space(c)) {
      // A space is only noted here and written before the next word, so leading and trailing white
      // space vanish: "  a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += U' ';
    space = false;
    out += c;
  }
  return out;
}

Rect mapped(const htmldraw::Transform& t, Rect local) {
  const auto b =
      htmldraw::mapped_bounds(t, local.x0, local.y0, local.x1, local.y1).value_or(htmldraw::Bounds{});
  return {b.x0, b.y0, b.x1, b.y1};
}

std::string number(double value) { return fmt::format("{:.0f}", value); }

// The box's text between double quotes, cut to 39 characters and an ellipsis when longer than 40.
std::string quoted(const std::string& text) {
  std::u32string codes = code_points(text);
  // Counted in code points, so the cut can't split a multi-byte character. White space before the
  // cut is dropped as well, which can leave the quote shorter than 40.
  if (codes.size() > QUOTE_CHARS) {
    codes.resize(QUOTE_CHARS - 1);
    while (!codes.empty() && is_white_space(codes.back())) codes.pop_back();
    codes += U'\u2026';
  }
  return "\"" + utf8_of(codes) + "\"";
}

// "a", "a and b", "a, b and c", "a, b, c and 2 more".
std::string in_words(const std::vector<std::string>& texts) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < texts.size() && i < TEXTS_LISTED; ++i) items.push_back(quoted(texts[i]));
  // The "more" entry is an ordinary last item, so it takes the place after "and". The list must
  // not be empty, because the last item is read below; both callers test that first.
  if (texts.size() > TEXTS_LISTED) items.push_back(fmt::format("{} more", texts.size() - TEXTS_LISTED));
  if (items.size() == 1) return items[0];
  std::string out;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return fmt::format("{} and {}", out, items.back());
}

// A drawing made on first need and kept for the rest of the case; a failure is remembered.
class LazyFrame {
 public:
  // Keeps a reference to the view and a view of the style, so both must outlive this object.
  LazyFrame(const CaseView& view, std::string_view style) : view_(view), style_(style) {}
  const Frame* get() {
    if (!tried_) {
      // Set before drawing, so a drawing that failed or ran out of time isn't tried again for the
      // next box; get() then stays null.
      tried_ = true;
      if (auto drawn = draw_with_style(view_.canvas, view_.page, style_, view_.comparison_time))
        frame_ = std::move(*drawn);
    }
    return frame_ ? &*frame_ : nullptr;
  }

 private:
  const CaseView& view_;
  std::string_view style_;
  bool tried_ = false;
  std::optional<Frame> frame_;
};

// Gathers the uncovered characters of all boxes into one finding. The text-hidden drawing is asked
// for only once a box holds such a character, so a page the fonts cover costs no second drawing
// here.
void check_glyphs(const CaseView& view, const std::vector<TextBox>& boxes, const FontCoverage& coverage,
                  const std::vector<std::string>& families, LazyFrame& hidden, Findings& findings) {
  // Sorted and free of duplicates. The message is part of a finding's key, so a fixed order lets
  // two cases that miss the same characters share one finding.
  std::set<char32_t> missing;
  for (const TextBox& box : boxes) {
    const std::u32string codes = code_points(box.text);
    const bool drawable = std::all_of(codes.begin(), codes.end(),
                                      [&](char32_t c) { return is_blank_char(c) || coverage.covers(c); });
    if (drawable) continue;
    // If hiding the text changes no pixel in its rectangle, a viewer doesn't see it, and its
    // characters aren't counted. Without a drawing to compare, they are.
    if (const Frame* without_text = hidden.get();
        without_text && !region_differs(view.frame, *without_text, box.text_rect)) {
      continue;
    }
    for (char32_t c : codes) {
      if (!is_blank_char(c) && !coverage.covers(c)) missing.insert(c);
    }
  }
  if (missing.empty()) return;
  std::string listed;
  std::size_t count = 0;
  for (char32_t c : missing) {
    // Eight characters are spelled out and the rest counted: 11 missing give eight and " and 3
    // more".
    if (count == MISSING_LISTED) break;
    if (count++ > 0) listed += ", ";
    listed += fmt::format("{} (U+{:04X})", utf8_of(std::u32string(1, c)), static_cast<std::uint32_t>(c));
  }
  const std::string more =
      missing.size() > MISSING_LISTED ? fmt::format(" and {} more", missing.size() - MISSING_LISTED) : "";
  std::string names;
  for (const std::string& family : families) names += (names.empty() ? "" : ", ") + family;
  findings.add(
      Level::Error, rule::GLYPH,
      fmt::format("draws characters the fonts ({}) don't have, as empty boxes: {}{}. The shipped fonts cover "
                  "Latin, Greek and Cyrillic letters, digits, punctuation and common symbols; use those, or "
                  "draw the shape in inline SVG",
                  names, listed, more),
      view.at);
}

struct Spill {
  float left, top, right, bottom;  // each at least 0
};

// Overflow is negative where there is room to spare. Clamping keeps a gap on one side from hiding
// a spill on the other: -10 at the top and 12 at the bottom give 12, not 2.
Spill spill_of(const TextBox& box) {
  return {std::max(box.overflow_start.x, 0.0f), std::max(box.overflow_start.y, 0.0f),
          std::max(box.overflow_end.x, 0.0f), std::max(box.overflow_end.y, 0.0f)};
}

// Adds both ends, since centred text can spill above and below. With a 50 px line the limit is 20
// px, so 12 above and 10 below count as overflow.
bool overflows_down(const TextBox& box) {
  const Spill spill = spill_of(box);
  return spill.top + spill.bottom > DOWN_LINES * box.line_height;
}

// Takes the larger side instead of the sum, so 0.8 px out on both sides is still within the limit.
bool overflows_across(const TextBox& box) {
  return std::max(box.overflow_start.x, box.overflow_end.x) > ACROSS_PX;
}

void check_overflow(const CaseView& view, const std::vector<TextBox>& boxes, Findings& findings) {
  // A box that is too tall is reported from its measurements alone. The clip drawing is needed
  // only when some box is too wide without being too tall.
  const bool needs_clip = std::any_of(boxes.begin(), boxes.end(), [](const TextBox& box) {
    return !overflows_down(box) && overflows_across(box);
  });
  LazyFrame clip(view, CLIP_STYLE);
  if (needs_clip) clip.get();
  for (const TextBox& box : boxes) {
    const Spill spill = spill_of(box);
    // Height comes first and ends the box's turn, so a box that spills both ways gives one
    // overflow finding.
    if (overflows_down(box)) {
      findings.add(
          Level::Warning, rule::OVERFLOW,
          fmt::format("{} doesn't fit its box: the box is {} px tall and the text {} px, so it's cut off or "
                      "drawn over what's next to it. Give it room (in a flex column, flex-shrink: 0 keeps a "
                      "box from being squeezed), or show less",
                      quoted(box.text), number(box.size.y), number(box.size.y + spill.top + spill.bottom)),
          view.at);
      continue;
    }
    if (!overflows_across(box)) continue;
    // Forcing text-overflow to clip changes the pixels only where the frame ends text in an
    // ellipsis. A difference therefore means the text was shortened on purpose and is accepted; no
    // difference, or no drawing, leads to the warning.
    if (const Frame* clipped = clip.get()) {
      const float local_height = box.text_local.y1 - box.text_local.y0;
      // Spans the box's width and starts at the text's top. The height stops at the nearest of the
      // text's bottom, its untransformed height and the box's bottom: text from 100 to 160 with a
      // local height of 50 in a box ending at 140 gives 100 to 140.
      const Rect shown{box.box_rect.x0, box.text_rect.y0, box.box_rect.x1,
                       std::min({box.text_rect.y1, box.text_rect.y0 + local_height, box.box_rect.y1})};
      if (region_differs(view.frame, *clipped, shown)) continue;
    }
    findings.add(
        Level::Warning, rule::OVERFLOW,
        fmt::format("{} doesn't fit its box: the box is {} px wide and the text {} px, so it's cut off or "
                    "drawn over what's next to it. Let it wrap, or end it in an ellipsis (white-space: "
                    "nowrap; overflow: hidden; text-overflow: ellipsis)",
                    quoted(box.text), number(box.size.x), number(box.size.x + spill.left + spill.right)),
        view.at);
  }
}

// Sorts each box near an edge into off-canvas or outside the safe area, never both, and reports
// each group as one finding that quotes the first few texts. Both tests need the text to show
// there, not just to be measured there.
void check_edges(const CaseView& view, const std::vector<TextBox>& boxes, LazyFrame& hidden,
                 Findings& findings) {
  const auto W = static_cast<float>(view.frame.width), H = static_cast<float>(view.frame.height);
  std::vector<std::string> off_canvas, outside;
  // Whether the text shows in `rect`; with no text-hidden drawing, the first place tested counts.
  auto shows_in = [&](Rect rect) {
    const Frame* without_text = hidden.get();
    return !without_text || region_differs(view.frame, *without_text, rect);
  };
  for (const TextBox& box : boxes) {
    const Rect& r = box.text_rect;
    // Allows 1 px of slack, so rounding at the margin isn't reported. On a 1920 px wide frame,
    // text from 63 to 1857 passes the side test.
    if (!(r.x0 < SAFE_SIDE - 1 || r.y0 < SAFE_TOP - 1 || r.x1 > W - (SAFE_SIDE - 1) ||
          r.y1 > H - (SAFE_TOP - 1))) {
      continue;
    }
    std::vector<Rect> strips;
    // Nothing beyond the frame can be compared, so a 2 px strip just inside the crossed edge
    // stands in for it: if hiding the text changes that strip, visible text runs into the edge.
    if (r.x0 < 0) strips.push_back({0, r.y0, EDGE_STRIP, r.y1});
    if (r.y0 < 0) strips.push_back({r.x0, 0, r.x1, EDGE_STRIP});
    if (r.x1 > W) strips.push_back({W - EDGE_STRIP, r.y0, W, r.y1});
    if (r.y1 > H) strips.push_back({r.x0, H - EDGE_STRIP, r.x1, H});
    if (std::any_of(strips.begin(), strips.end(), shows_in)) {
      off_canvas.push_back(box.text);
      // Off-canvas text is also outside the safe area; leaving here keeps it from being reported
      // twice. Text whose strips show nothing goes on to the margin test.
      continue;
    }
    std::vector<Rect> bands;
    // The bands cover the margins the text reaches into. They may run past the frame, because
    // region_differs clamps them.
    if (r.y0 < SAFE_TOP && r.x1 > r.x0) bands.push_back({r.x0, r.y0, r.x1, SAFE_TOP});
    if (r.x1 > r.x0 && r.y1 > H - SAFE_TOP) bands.push_back({r.x0, H - SAFE_TOP, r.x1, r.y1});
    if (r.x0 < SAFE_SIDE && r.y1 > r.y0) bands.push_back({r.x0, r.y0, SAFE_SIDE, r.y1});
    if (r.x1 > W - SAFE_SIDE && r.y1 > r.y0) bands.push_back({W - SAFE_SIDE, r.y0, r.x1, r.y1});
    if (std::any_of(bands.begin(), bands.end(), shows_in)) outside.push_back(box.text);
  }
  if (!off_canvas.empty()) {
    findings.add(
        Level::Warning, rule::OFF_CANVAS,
        fmt::format(
            "{} {} past the edge of the {}\u00d7{} canvas, so it's cut off: keep text inside the safe "
            "area ({} px from the top and bottom, {} px from the sides)",
            in_words(off_canvas), off_canvas.size() == 1 ? "reaches" : "reach", number(W), number(H),
            number(SAFE_TOP), number(SAFE_SIDE)),
        view.at);
  }
  if (!outside.empty()) {
    findings.add(
        Level::Warning, rule::SAFE_AREA,
        fmt::format("{} {} outside the safe area, which a TV may crop or shift: keep text {} px from the top "
                    "and bottom and {} px from the sides (backgrounds and decoration may bleed)",
                    in_words(outside), outside.size() == 1 ? "is" : "are", number(SAFE_TOP),
                    number(SAFE_SIDE)),
        view.at);
  }
}

// Walks data.sun.is_day one step at a time. A missing step or a value that isn't a boolean counts
// as night, so the brightness limit still applies.
bool is_day(const nlohmann::json& context) {
  const nlohmann::json* at = &context;
  for (const char* key : {"data", "sun", "is_day"}) {
    if (!at->is_object()) return false;
    auto member = at->find(key);
    if (member == at->end()) return false;
    at = &*member;
  }
  return at->is_boolean() && at->get<bool>();
}

void check_luma(const CaseView& view, Findings& findings) {
  const std::size_t pixels = view.frame.rgba.size() / 4;
  double least = 1, most = 0, sum = 0;
  std::size_t samples = 0;
  // Most samples repeat the one before (a face is mostly flat background): its luma is the same value,
  // so only the sum takes it again, in the same order.
  const std::uint8_t* rgba = view.frame.rgba.data();
  // A packed colour uses 24 bits, so this value matches none and the first sample always computes
  // its luma.
  std::uint32_t last_colour = 0xffffffff;
  double luma = 0;
  for (std::size_t i = 0; i < pixels; i += LUMA_STEP) {
    const std::uint8_t* p = rgba + i * 4;
    const std::uint32_t colour = p[0] | (p[1] << 8) | (p[2] << 16);
    // An unchanged colour can't move the least or the most, so both are updated only here. Alpha
    // is left out of the comparison.
    if (colour != last_colour) {
      last_colour = colour;
      // The weights add up to 1, so luma runs from 0 for black to 1 for white; pure green gives
      // 0.7152.
      luma = (LUMA_R * p[0] + LUMA_G * p[1] + LUMA_B * p[2]) / 255.0;
      least = std::min(least, luma);
      most = std::max(most, luma);
    }
    sum += luma;
    ++samples;
  }
  // Blank means nearly one colour, whichever it is, so a plain white frame counts too. It is an
  // error only in the "full" situation, and it returns before the brightness test, so one frame
  // isn't reported for both.
  if (samples == 0 || most - least < BLANK_RANGE) {
    findings.add(view.situation == "full" ? Level::Error : Level::Warning, rule::BLANK,
                 "draws an empty screen: show something (the clock, a message) in every state", view.at);
    return;
  }
  const double mean = sum / static_cast<double>(samples);
  // Cases that set an option are exempt, and a mean of exactly 0.6 passes.
  if (!view.has_option && mean > BRIGHT_MEAN && !is_day(view.context)) {
    findings.add(
        Level::Warning, rule::BRIGHT,
        fmt::format("the frame is {}% bright at night: keep large areas dark after sunset (data.sun.is_day), "
                    "under {}%",
                    number(mean * 100), number(BRIGHT_MEAN * 100)),
        view.at);
  }
}

// Runs the cheap tests first: a credit in the page or no weather read settles it without another
// render. Otherwise the template is rendered again without the weather data to see whether the
// page depends on it.
void check_weather_attribution(const CaseView& view, Findings& findings) {
  if (view.page.find("Open-Meteo.com") != std::string_view::npos ||
      view.page.find("weather_mark_") != std::string_view::npos) {
    return;
  }
  const bool reads_weather = std::any_of(view.reads.begin(), view.reads.end(), [](const std::string& path) {
    return path.starts_with("data.weather.");
  });
  if (!reads_weather) return;
  // A copy, so erasing the weather leaves the case's own context as it was.
  nlohmann::json without = view.context;
  if (auto data = without.find("data"); data != without.end() && data->is_object()) data->erase("weather");
  auto page = view.canvas.render_page(view.template_name,
                                      Tracked::wrap(std::move(without), std::make_shared<ReadSet>()));
  // A template may read the weather and show nothing of it, in which case both pages are equal and
  // no credit is needed. A failed render proves nothing and adds no finding.
  if (page && *page != view.page) {
    findings.add(Level::Error, rule::WEATHER_ATTRIBUTION,
                 "shows weather without \"Weather data by Open-Meteo.com\": Open-Meteo's licence asks for "
                 "the credit wherever "
                 "its data shows (the text, or images.weather_mark_dark / _light)",
                 view.at);
  }
}

}  // namespace

// Works in two passes: runs are first grouped under the box that contains them, then each box with
// visible text gets one TextBox. The grouped pointers refer into the measurement, which must stay
// unchanged meanwhile.
std::vector<TextBox> text_boxes(const htmldraw::Measurement& measurement) {
  std::vector<std::vector<const htmldraw::TextRun*>> runs_of(measurement.boxes.size());
  for (const htmldraw::ElementBox& box : measurement.boxes) {
    // A list marker stands outside its item's box by design, as in a browser; it isn't text that spills.
    if (box.tag == "::marker") continue;
    for (const htmldraw::TextRun& run : box.text_runs) {
      // A run may be listed by one box and contained in another, so the container index decides. A
      // run whose index is out of range is dropped.
      if (run.container < runs_of.size()) runs_of[run.container].push_back(&run);
    }
  }
  std::vector<TextBox> boxes;
  for (std::size_t i = 0; i < measurement.boxes.size(); ++i) {
    const htmldraw::ElementBox& element = measurement.boxes[i];
    std::u32string joined;
    std::optional<Rect> ink;
    float line_height = 0;
    for (const htmldraw::TextRun* run : runs_of[i]) {
      const std::u32string codes = code_points(run->text);
      const auto first = std::find_if_not(codes.begin(), codes.end(), is_white_space);
      // Drops runs that are all white space or have no width. It also ensures that the code point
      // count divided by below isn't zero.
      if (first == codes.end() || !(run->width > 0)) continue;
      const auto n = static_cast<float>(codes.size());
      const auto lead = static_cast<float>(first - codes.begin());
      const auto trail =
          static_cast<float>(std::find_if_not(codes.rbegin(), codes.rend(), is_white_space) - codes.rbegin());
      // Takes leading and trailing white space off the run's width, giving each code point an
      // equal share. A 100 px run of ten code points with two spaces before and one after covers
      // 20 to 90, so a trailing space doesn't count as overflow.
      const Rect run_ink{run->container_x + run->width * lead / n, run->container_y,
                         run->container_x + run->width * (n - trail) / n, run->container_y + run->height};
      ink = ink ? Rect{std::min(ink->x0, run_ink.x0), std::min(ink->y0, run_ink.y0),
                       std::max(ink->x1, run_ink.x1), std::max(ink->y1, run_ink.y1)}
                : run_ink;
      // The tallest run sets the line height that the vertical limit is a share of.
      line_height = std::max(line_height, run->height);
      if (!joined.empty()) joined += U' ';
      joined += codes;
    }
    if (!ink) continue;
    TextBox box;
    box.text = utf8_of(collapsed(joined));
    box.size = {element.width, element.height};
    box.text_local = *ink;
    // Positive means past the box's edge, negative means room left. In a box 200 px wide, text
    // from 10 to 230 gives -10 at the start and 30 at the end.
    box.overflow_start = {-ink->x0, -ink->y0};
    box.overflow_end = {ink->x1 - element.width, ink->y1 - element.height};
    // The fit is judged in the box's own px, but pixels are compared on the canvas, so both
    // rectangles go through the element's transform.
    box.text_rect = mapped(element.transform, *ink);
    box.box_rect = mapped(element.transform, {0, 0, element.width, element.height});
    box.line_height = line_height;
    boxes.push_back(std::move(box));
  }
  return boxes;
}

FontCoverage::FontCoverage(std::shared_ptr<const htmldraw::text::FontCollection> fonts)
    : fonts_(std::move(fonts)) {}

// One loaded face with the glyph is enough, whichever family it belongs to.
bool FontCoverage::covers(char32_t code) const {
  for (const auto& face : fonts_->faces()) {
    if (face->has_glyph(code)) return true;
  }
  return false;
}

std::optional<FontCoverage> font_coverage(const render::Canvas& canvas) {
  if (!canvas.shared || !canvas.shared->fonts) return std::nullopt;
  return FontCoverage(canvas.shared->fonts);
}

bool is_blank_char(char32_t c) {
  return is_white_space(c) || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
         c == 0xfeff || (c >= 0xfe00 && c <= 0xfe0f);
}

bool region_differs(const Frame& a, const Frame& b, Rect rect) {
  // Frames that can't be compared count as different, which also keeps the row comparison within
  // both buffers.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return true;
  // Clamps before the cast, because converting a negative float to an unsigned type is undefined.
  auto clamp = [](float value, std::uint32_t high) {
    return static_cast<std::size_t>(std::clamp(value, 0.0f, static_cast<float>(high)));
  };
  const std::size_t x0 = clamp(std::floor(rect.x0), a.width), x1 = clamp(std::ceil(rect.x1), a.width);
  const std::size_t y0 = clamp(std::floor(rect.y0), a.height), y1 = clamp(std::ceil(rect.y1), a.height);
  // A rectangle that is empty or wholly outside the frame has no pixels, so nothing differs.
  if (x0 >= x1 || y0 >= y1) return false;
  for (std::size_t y = y0; y < y1; ++y) {
    const std::size_t start = (y * a.width + x0) * 4, length = (x1 - x0) * 4;
    if (!std::equal(a.rgba.begin() + static_cast<std::ptrdiff_t>(start),
                    a.rgba.begin() + static_cast<std::ptrdiff_t>(start + length),
                    b.rgba.begin() + static_cast<std::ptrdiff_t>(start))) {
      return true;
    }
  }
  return false;
}

base::Result<Frame> draw_with_style(const render::Canvas& canvas, std::string_view page,
                                    std::string_view style, std::chrono::milliseconds time_limit) {
  // The added style comes before the page's own rules, so it relies on !important to win over
  // them.
  std::string text(style);
  text += page;
  // The limit becomes a deadline counted from now, so each comparison drawing gets the full time.
  return canvas.draw(text, care::CareFrame{}, {}, std::chrono::steady_clock::now() + time_limit);
}

void check_frame(const CaseView& view, const std::optional<FontCoverage>& coverage,
                 const std::vector<std::string>& families, Findings& findings) {
  // Made here so that the glyph and edge checks share one drawing; it isn't drawn until one of
  // them asks.
  LazyFrame hidden(view, HIDE_TEXT_STYLE);
  if (auto measured =
          view.canvas.measure(view.prepared, std::chrono::steady_clock::now() + view.comparison_time)) {
    const std::vector<TextBox> boxes = text_boxes(*measured);
    // Without a font collection there is nothing to test characters against, so the glyph check is
    // skipped and the others still run.
    if (coverage) check_glyphs(view, boxes, *coverage, families, hidden, findings);
    check_overflow(view, boxes, findings);
    check_edges(view, boxes, hidden, findings);
  }
  check_luma(view, findings);
  check_weather_attribution(view, findings);
}

}  // namespace kirova::check
