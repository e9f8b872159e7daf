// Every property the parser keeps changes the picture, or the renderer records it as undrawn: a small
// page drawn with and without each declaration. A row per property (more for values drawn otherwise).
// Then the record itself: per element, as written, var() substituted.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../../text/tests/font_files.h"
#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {
namespace walk {

using css::PropertyId;
using P = PropertyId;

// Sets which of the walk's checks a row gets. Every row is drawn whatever it expects, so even a
// `needs` page must still parse and render. Rows of one property may differ:
// `transform-box:fill-box` is expected drawn on an SVG rect and undrawn on a path.
enum class Expect {
  draws,    // the pictures differ
  undrawn,  // the same picture as without it (or with what it's drawn as instead), and recorded
  needs,    // its effect needs something else, which `instead_or_why` names; nothing is asserted
};

// The default page: a block as wide as the 120px viewport, holding one capital and one letter with
// a descender. The block has no background, so a row that changes only its size needs one in its
// base for the change to show.
constexpr std::string_view kText = "<div style=\"@\">Ag</div>";

// The page's "@" is where the element's style goes: `base`, then the declaration.
struct Row {
  // The rows are brace lists filled in member order, so moving a member silently shifts the
  // strings of every row. The id must also agree with the name in the declaration; the walk checks
  // that before it compares pictures.
  PropertyId id;
  // One longhand with no space before its colon: the text up to the first colon is looked up as a
  // property name and matched against the record, so a shorthand can't stand here.
  std::string_view declaration;
  // Whatever the property needs to become visible, such as a border style for a border width. It
  // comes before the declaration in the same style, so the declaration wins where both set the
  // same property: `border:4px solid` then `border-top-width:8px` gives one 8px side. It's written
  // without a trailing semicolon because joined() adds one.
  std::string_view base = "";
  // Must contain an "@", since draw() replaces the first one it finds and `std::string::replace`
  // throws when there is none. A second "@" would stay in the page as it is.
  std::string_view html = kText;
  // A row that names no expectation is held to the full check: the picture must change and nothing
  // may be recorded for the property.
  Expect expect = Expect::draws;
  // undrawn: what the renderer draws instead, in place of the declaration; needs: why nothing shows.
  std::string_view instead_or_why = "";
};

// A box of fixed size and flat colour, so that moving, rounding, clipping or filtering it shows at
// its edges or in its colour.
constexpr std::string_view kBox = "width:40px;height:30px;background:#08f";
// Two colours, so a change of order or direction shows as well as a change of position. For
// `flex-wrap` the container is 30px wide: without wrapping the two 20px children shrink to 15px
// each side by side, with it they keep 20px and the second goes to the next line.
constexpr std::string_view kTwoChildren =
    "<div style=\"@\"><div style=\"width:20px;height:20px;background:#08f\"></div>"
    "<div style=\"width:20px;height:20px;background:#f80\"></div></div>";
// The child is smaller than its container, and alignment needs that spare room. Centred in the
// 120px width it moves from x 0 to 50; centred in a 60px height it moves from y 0 to 20.
constexpr std::string_view kOneChild =
    "<div style=\"@\"><div style=\"width:20px;height:20px;background:#08f\"></div></div>";
// A turned child shows what its parent's perspective does. Without perspective, rotateY(40deg)
// merely narrows the 40px box to about 31px (40 × cos 40°) and it stays a rectangle; with it, the
// near and far edges differ in height.
constexpr std::string_view kTurnedChild =
    "<div style=\"@\"><div style=\"width:40px;height:30px;margin:10px;background:#08f;"
    "transform:rotateY(40deg)\"></div></div>";
// The child has no content, so in a row that gives it no width it starts 0px wide, and growing or
// a flex basis makes it appear. The 60px height leaves room for `align-self` to move a 20px child
// down by 20px.
constexpr std::string_view kFlexChild =
    "<div style=\"display:flex;height:60px\"><div style=\"@\"></div></div>";
constexpr std::string_view kGridChild =
    "<div style=\"display:grid;grid-template-columns:20px 20px 20px;grid-template-rows:20px 20px\">"
    "<div style=\"@\"></div></div>";
// A bottom margin paints nothing itself, so it needs a following box to push down.
constexpr std::string_view kBelow =
    "<div style=\"@\">Ag</div><div style=\"height:20px;background:#f80\"></div>";
// Has to wrap when used for `text-align:justify`, because the last line of a paragraph isn't
// stretched: on a single line the picture would stay the same.
constexpr std::string_view kWords = "<div style=\"@\">Ag g Ag g Ag g Ag</div>";
// The first word alone is far wider than the 30px its rows allow. That makes breaking inside a
// word, refusing to wrap, cutting with an ellipsis and clamping to one line each look different
// from plain wrapping at the space.
constexpr std::string_view kLongText = "<div style=\"@\">AgAgAgAg AgAg</div>";
// Digits for the numeric features: the run of 1s changes width when the figures become tabular.
// The colon between digits is there for the contextual alternates that `no-contextual` turns off.
constexpr std::string_view kClock = "<div style=\"@\">10:41 1111</div>";
// Puts the style on an inline box between two letters. Properties already covered on a block, such
// as opacity, filter and relative position, get a second row here to cover them on an inline box
// too.
constexpr std::string_view kInlineSpan = "<div>A<span style=\"@\">g</span>A</div>";
// The 30px width breaks the span at its space, giving it a piece on each of two lines.
// `box-decoration-break:clone` only differs from the default where a box is split: each piece then
// gets its own left and right border and padding.
constexpr std::string_view kWrappedSpan = "<div style=\"width:30px\"><span style=\"@\">Ag Ag</span></div>";
// Here the "@" is inside a stylesheet rule, as a pseudo-element has no style attribute. With the
// empty base no `content` is set, so no box is generated, and the declaration makes one appear
// before the "g".
constexpr std::string_view kBefore = "<style>#t::before { @ }</style><div id=\"t\">g</div>";
// The generated text prints the counter, so the number itself is what changes. With no counter in
// scope it prints 0; `counter-reset:c 5` and `counter-increment:c 5` both print 5, the second by
// counting up from 0, and `counter-set:c 7` prints 7.
constexpr std::string_view kCounter =
    "<style>#t::before { content: counter(c) }</style><div id=\"t\" style=\"@\">g</div>";
// The 30px padding keeps an outside marker within the picture. At the page's left edge it would be
// cut off, and a change of marker could go unseen.
constexpr std::string_view kItem = "<ul style=\"margin:0;padding-left:30px\"><li style=\"@\">g</li></ul>";
// Its 2:1 shape is what makes fitting visible in the rows' 40px square: by default it's stretched
// to fill the square, while `contain` draws it 40 × 20, centred with 10px free above and below.
// `object-position:0 0` then moves it up by those 10px.
constexpr std::string_view kPicture =  // a red picture twice as wide as it is high
    "<img style=\"@\" src=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAEklEQVR4nGP4z8DwHxkzoAsAAA8hD/EEN8afAAAAAElFTkSuQmCC\">";
// Blurring or blending needs something uneven behind the element. Over a flat colour a backdrop
// blur would give the same pixels back.
constexpr std::string_view kOverGradient =
    "<div style=\"background:linear-gradient(red,blue);height:60px\"><div style=\"@\">Ag</div></div>";
// One gradient stretched over the whole 40px height, so a smaller `background-size` shows as
// repeated tiles.
constexpr std::string_view kGradient = "background-image:linear-gradient(red,blue);height:40px";
// Lines of one letter each, in a multi-column container: the "@" goes on the container, or on a block in it.
constexpr std::string_view kColumns = "<div style=\"@\">Ag g Ag g Ag g Ag</div>";
// Balanced over two columns, the three 20px lines fall as A, g and then A. A break before the
// middle line changes that to A and then g, A. A break after it would fall where the column
// already ends and change nothing, so the `break-after` row has a page of its own with the "@" on
// the first line.
constexpr std::string_view kColumnLines =
    "<div style=\"columns:2;line-height:20px\"><div>A</div><div style=\"@\">g</div><div>A</div></div>";
// A spanner wrapped in a block of the columns: it stays in its column.
constexpr std::string_view kWrappedSpanner =
    "<div style=\"columns:2;line-height:20px\"><div><div>A</div><div "
    "style=\"@\">g</div><div>A</div></div></div>";
// The cell has a border of its own, so when the table gets one too, `border-collapse` has two
// borders to merge. The coloured cell also shows how far `border-spacing` pushes it in from the
// table's edge.
constexpr std::string_view kTable =
    "<table style=\"@\"><tr><td style=\"border:2px solid #08f;background:#08f\">Ag</td></tr></table>";
// The cells differ in content, so automatic layout gives the first more of the table's 110px.
// Fixed layout ignores the content and shares the width equally.
constexpr std::string_view kTwoCells =
    "<table style=\"@\"><tr><td style=\"background:#08f\">AgAgAg</td><td>g</td></tr></table>";
// A shape with square corners and room around it for a stroke: one of 10px reaches 5px outwards,
// just to the svg's edge. At a right angle a mitre is about 1.41 times the stroke width, within
// the default limit of 4 but over `stroke-miterlimit:1`, so that row turns the corners into
// bevels.
constexpr std::string_view kSvgRect =
    "<svg width=\"60\" height=\"40\"><rect style=\"@\" x=\"5\" y=\"5\" width=\"30\" height=\"20\"/></svg>";
// Four equal sides, so changing the width, style or colour of one makes it differ from the other
// three.
constexpr std::string_view kBorder = "border:4px solid #0a0;width:40px;height:30px";

// The mask is opaque black, which separates the two mask modes: read as alpha it shows the whole
// box, read as luminance it hides all of it. The padding and border give `mask-clip` something to
// cut: the box is 60 × 50, and clipping to the content leaves 40 × 30.
constexpr std::string_view kMaskedBox =
    "width:40px;height:30px;padding:5px;border:5px solid #0a0;background:#08f;"
    "mask-image:linear-gradient(#000,#000)";
// Only one 10 × 10 tile of the box shows, at its top left corner, so repeating, moving or resizing
// the tile shows directly. The 5px padding separates the origin boxes: `mask-origin:content-box`
// moves the tile from 0,0 to 5,5.
constexpr std::string_view kMaskTile =
    "width:40px;height:30px;padding:5px;background:#08f;mask-image:linear-gradient(#000,#000);"
    "mask-size:10px 10px;mask-repeat:no-repeat";
// The first layer covers a 20 × 20 corner, the second the whole 40 × 30 box. Added together, as by
// default, they show the whole box; with `exclude` the corner covered by both is cut out.
constexpr std::string_view kTwoMasks =
    "width:40px;height:30px;background:#08f;mask-image:linear-gradient(#000,#000),linear-gradient(#000,#000);"
    "mask-size:20px 20px,auto;mask-repeat:no-repeat";

// clang-format off
const Row kRows[] = {
    {P::display, "display:none"},
    {P::display, "display:table", "background:#ccc", kTwoChildren},
    {P::position, "position:relative", "left:30px"},
    {P::box_sizing, "box-sizing:border-box", "width:40px;height:30px;padding:10px;background:#08f"},
    {P::width, "width:40px", "background:#08f"},
    {P::height, "height:60px", "background:#08f"},
    {P::min_width, "min-width:100px", "display:inline-block;background:#08f"},
    {P::min_height, "min-height:60px", "background:#08f"},
    {P::max_width, "max-width:20px", "background:#08f"},
    {P::max_height, "max-height:20px", "height:60px;background:#08f"},
    {P::margin_top, "margin-top:10px", kBox},
    {P::margin_right, "margin-right:20px", "width:40px;height:30px;background:#08f;margin-left:auto"},
    {P::margin_bottom, "margin-bottom:10px", "", kBelow},
    {P::margin_left, "margin-left:10px", kBox},
    {P::padding_top, "padding-top:10px"},
    {P::padding_right, "padding-right:10px", "display:inline-block;background:#08f"},
    {P::padding_bottom, "padding-bottom:10px", "background:#08f"},
    {P::padding_left, "padding-left:10px"},
    {P::border_top_width, "border-top-width:8px", kBorder},
    {P::border_right_width, "border-right-width:8px", kBorder},
    {P::border_bottom_width, "border-bottom-width:8px", kBorder},
    {P::border_left_width, "border-left-width:8px", kBorder},
    {P::border_top_style, "border-top-style:dashed", kBorder},
    {P::border_right_style, "border-right-style:dashed", kBorder},
    {P::border_bottom_style, "border-bottom-style:dashed", kBorder},
    {P::border_left_style, "border-left-style:dashed", kBorder},
    {P::border_top_style, "border-top-style:double", "border:6px solid #0a0", kText},
    {P::border_left_style, "border-left-style:groove", "border:6px solid #0a0", kText},
    {P::border_bottom_style, "border-bottom-style:ridge", "border:6px solid #0a0", kText},
    {P::border_right_style, "border-right-style:inset", "border:6px solid #0a0", kText},
    {P::border_top_style, "border-top-style:outset", "border:6px solid #0a0", kText},
    {P::border_top_style, "border-top-style:dotted", "border:1px solid #0a0"},
    {P::border_top_color, "border-top-color:red", kBorder},
    {P::border_right_color, "border-right-color:red", kBorder},
    {P::border_bottom_color, "border-bottom-color:red", kBorder},
    {P::border_left_color, "border-left-color:red", kBorder},
    {P::border_top_left_radius, "border-top-left-radius:20px", kBox},
    {P::border_top_right_radius, "border-top-right-radius:20px", kBox},
    {P::border_bottom_right_radius, "border-bottom-right-radius:20px", kBox},
    {P::border_bottom_left_radius, "border-bottom-left-radius:20px", kBox},
    {P::top, "top:10px", "position:relative"},
    {P::right, "right:10px", "position:relative"},
    {P::bottom, "bottom:10px", "position:relative"},
    {P::left, "left:10px", "position:relative"},
    {P::left, "left:10px", "position:relative", kInlineSpan},
    {P::z_index, "z-index:1", "position:absolute;top:0;left:0;width:40px;height:40px;background:#08f",
     "<div style=\"@\"></div><div style=\"position:absolute;top:10px;left:10px;width:40px;height:40px;"
     "background:#f80\"></div>"},
    {P::overflow_x, "overflow-x:hidden", "width:30px;height:30px",
     "<div style=\"@\"><div style=\"width:80px;height:20px;background:#f80\"></div></div>"},
    {P::overflow_y, "overflow-y:hidden", "width:30px;height:30px",
     "<div style=\"@\"><div style=\"width:20px;height:80px;background:#f80\"></div></div>"},
    {P::aspect_ratio, "aspect-ratio:1", "width:40px;background:#08f"},
    {P::object_fit, "object-fit:contain", "width:40px;height:40px;background:#08f", kPicture},
    {P::object_position, "object-position:0 0", "width:40px;height:40px;object-fit:contain", kPicture},
    {P::flex_direction, "flex-direction:column", "display:flex", kTwoChildren},
    {P::flex_wrap, "flex-wrap:wrap", "display:flex;width:30px", kTwoChildren},
    {P::flex_grow, "flex-grow:1", "height:20px;background:#08f", kFlexChild},
    {P::flex_shrink, "flex-shrink:0", "width:60px;height:20px;background:#08f",
     "<div style=\"display:flex;width:60px\"><div style=\"@\"></div>"
     "<div style=\"width:60px;height:20px;background:#f80;flex-shrink:0\"></div></div>"},
    {P::flex_basis, "flex-basis:50px", "height:20px;background:#08f", kFlexChild},
    {P::justify_content, "justify-content:center", "display:flex", kOneChild},
    {P::align_items, "align-items:center", "display:flex;height:60px", kOneChild},
    {P::align_self, "align-self:center", "width:20px;height:20px;background:#08f", kFlexChild},
    {P::align_content, "align-content:center", "display:flex;flex-wrap:wrap;height:60px", kOneChild},
    {P::justify_items, "justify-items:center", "display:grid;grid-template-columns:60px", kOneChild},
    {P::justify_self, "justify-self:center", "width:20px;height:20px;background:#08f",
     "<div style=\"display:grid;grid-template-columns:60px\"><div style=\"@\"></div></div>"},
    {P::row_gap, "row-gap:10px", "display:grid", kTwoChildren},
    {P::column_gap, "column-gap:10px", "display:flex", kTwoChildren},
    {P::order, "order:1", "width:20px;height:20px;background:#08f",
     "<div style=\"display:flex\"><div style=\"@\"></div><div style=\"width:20px;height:20px;"
     "background:#f80\"></div></div>"},
    {P::font_family, "font-family:'JetBrains Mono'"},
    {P::font_size, "font-size:30px"},
    {P::font_weight, "font-weight:bold"},
    {P::font_style, "font-style:italic"},
    {P::font_variant_numeric, "font-variant-numeric:tabular-nums", "", kClock},
    {P::font_variant_ligatures, "font-variant-ligatures:no-contextual", "", kClock},
    {P::font_variant_caps, "font-variant-caps:small-caps"},
    {P::font_variant_caps, "font-variant-caps:all-small-caps"},
    {P::font_variant_alternates, "font-variant-alternates:historical-forms", "", kText, Expect::needs,
     "a font with historical forms; the shipped ones have none"},
    {P::font_feature_settings, "font-feature-settings:'tnum' 1", "", kClock},
    {P::line_height, "line-height:60px"},
    {P::letter_spacing, "letter-spacing:5px"},
    {P::word_spacing, "word-spacing:10px", "", "<div style=\"@\">A g</div>"},
    {P::word_spacing, "word-spacing:-50%", "", "<div style=\"@\">A g</div>"},
    {P::text_align, "text-align:center"},
    {P::text_align, "text-align:justify", "width:100px", kWords},
    {P::text_align_last, "text-align-last:center"},
    {P::text_transform, "text-transform:uppercase"},
    {P::white_space, "white-space:nowrap", "width:30px", kLongText},
    {P::word_break, "word-break:break-all", "width:30px", kLongText},
    {P::overflow_wrap, "overflow-wrap:anywhere", "width:30px", kLongText},
    {P::text_indent, "text-indent:20px"},
    {P::color, "color:red"},
    {P::visibility, "visibility:hidden"},
    {P::text_overflow, "text-overflow:ellipsis", "width:30px;overflow:hidden;white-space:nowrap", kLongText},
    {P::text_decoration_line, "text-decoration-line:underline"},
    {P::text_decoration_line, "text-decoration-line:overline", "padding-top:10px"},
    {P::text_decoration_line, "text-decoration-line:line-through"},
    {P::text_decoration_color, "text-decoration-color:red", "text-decoration-line:underline"},
    {P::text_decoration_style, "text-decoration-style:wavy", "text-decoration-line:underline"},
    {P::text_decoration_thickness, "text-decoration-thickness:5px", "text-decoration-line:underline"},
    {P::text_underline_offset, "text-underline-offset:6px", "text-decoration-line:underline"},
    {P::text_underline_position, "text-underline-position:under", "text-decoration-line:underline"},
    {P::text_decoration_skip_ink, "text-decoration-skip-ink:none", "text-decoration-line:underline"},
    {P::webkit_text_fill_color, "-webkit-text-fill-color:red"},
    {P::webkit_text_stroke_width, "-webkit-text-stroke-width:2px", "-webkit-text-stroke-color:red"},
    {P::webkit_text_stroke_color, "-webkit-text-stroke-color:red", "-webkit-text-stroke-width:2px"},
    {P::vertical_align, "vertical-align:super", "", kInlineSpan},
    {P::vertical_align, "vertical-align:10px", "", kInlineSpan},
    {P::box_decoration_break, "box-decoration-break:clone", "border:3px solid #08f;padding:0 4px", kWrappedSpan},
    {P::line_clamp, "line-clamp:1", "width:30px", kLongText},
    {P::webkit_box_orient, "-webkit-box-orient:vertical",
     "display:-webkit-box;-webkit-line-clamp:1;width:30px;overflow:hidden", kLongText},
    {P::webkit_line_clamp, "-webkit-line-clamp:1",
     "display:-webkit-box;-webkit-box-orient:vertical;width:30px;overflow:hidden", kLongText},
    {P::background_color, "background-color:red"},
    {P::opacity, "opacity:0.5"},
    {P::opacity, "opacity:0.5", "", kInlineSpan},
    {P::background_image, "background-image:linear-gradient(red,blue)"},
    {P::background_size, "background-size:10px 10px", kGradient},
    {P::background_position, "background-position:right",
     "background-image:linear-gradient(red,blue);background-size:20px 20px;background-repeat:no-repeat;height:40px"},
    {P::background_repeat, "background-repeat:no-repeat",
     "background-image:linear-gradient(red,blue);background-size:20px 20px;height:40px"},
    {P::background_clip, "background-clip:content-box", "background:#08f;padding:10px"},
    {P::background_clip, "background-clip:text", "background-image:linear-gradient(red,blue);color:transparent"},
    {P::background_origin, "background-origin:content-box",
     "background-image:linear-gradient(red,blue);background-size:10px 10px;background-repeat:no-repeat;"
     "padding:10px;height:20px"},
    {P::box_shadow, "box-shadow:5px 5px red", "width:40px;height:30px;background:#08f;margin:10px"},
    {P::text_shadow, "text-shadow:2px 2px red"},
    {P::transform, "transform:rotate(20deg)", "width:40px;height:30px;background:#08f;margin:10px"},
    {P::translate, "translate:10px 5px", "width:40px;height:30px;background:#08f;margin:10px"},
    {P::rotate, "rotate:20deg", "width:40px;height:30px;background:#08f;margin:10px"},
    {P::scale, "scale:1.5", "width:40px;height:30px;background:#08f;margin:10px"},
    {P::transform_box, "transform-box:content-box",
     "width:40px;height:30px;padding:0 20px 20px 0;background:#08f;margin:10px;transform:rotate(20deg)"},
    {P::transform_box, "transform-box:fill-box", "transform:rotate(20deg);transform-origin:center",
     "<svg width=\"60\" height=\"40\"><rect style=\"@\" x=\"30\" y=\"5\" width=\"20\" height=\"10\"/></svg>"},
    {P::transform_box, "transform-box:fill-box", "transform:rotate(20deg);transform-origin:center",
     "<svg width=\"60\" height=\"40\"><path style=\"@\" d=\"M30 5h20v10h-20z\"/></svg>", Expect::undrawn},
    {P::transform_box, "transform-box:fill-box", "transform:rotate(20deg);transform-origin:center",
     "<svg width=\"60\" height=\"40\"><g style=\"@\"><rect x=\"30\" y=\"5\" width=\"20\" height=\"10\"/>"
     "</g></svg>"},
    {P::transform_box, "transform-box:fill-box", "transform:rotate(20deg);transform-origin:center",
     "<svg width=\"60\" height=\"40\"><g style=\"@\"><path d=\"M30 5h20v10h-20z\"/></g></svg>", Expect::undrawn},
    {P::transform_origin, "transform-origin:0 0",
     "width:40px;height:30px;background:#08f;margin:20px;transform:rotate(20deg)"},
    {P::perspective, "perspective:100px", "", kTurnedChild},
    {P::perspective_origin, "perspective-origin:0 0", "perspective:100px", kTurnedChild},
    {P::backface_visibility, "backface-visibility:hidden",
     "width:40px;height:30px;background:#08f;transform:rotateY(180deg)"},
    {P::transform_style, "transform-style:preserve-3d", "perspective:100px", kTurnedChild, Expect::undrawn},
    {P::filter, "filter:invert(1)", kBox},
    {P::filter, "filter:invert(1)", "", kInlineSpan},
    {P::backdrop_filter, "backdrop-filter:blur(4px)", "width:40px;height:40px", kOverGradient},
    {P::outline_width, "outline-width:6px", "outline-style:solid;width:40px;height:30px;margin:10px"},
    {P::outline_style, "outline-style:dashed", "outline-width:4px;width:40px;height:30px;margin:10px"},
    {P::outline_style, "outline-style:solid", "outline-width:2px", kWrappedSpan},
    {P::outline_color, "outline-color:red", "outline:4px solid;width:40px;height:30px;margin:10px"},
    {P::outline_offset, "outline-offset:4px", "outline:2px solid;width:40px;height:30px;margin:10px"},
    {P::mix_blend_mode, "mix-blend-mode:difference", kBox, kOverGradient},
    {P::isolation, "isolation:isolate", "",
     "<div style=\"background:linear-gradient(red,blue);height:60px\"><div style=\"@\">"
     "<div style=\"mix-blend-mode:difference;width:40px;height:30px;background:#08f\"></div></div></div>"},
    {P::background_blend_mode, "background-blend-mode:multiply",
     "background:linear-gradient(red,blue),#0f0;background-blend-mode:normal;width:40px;height:30px"},
    {P::clip_path, "clip-path:circle(10px)", kBox},
    {P::clip, "clip:rect(0,20px,20px,0)", "position:absolute;top:0;left:0;width:40px;height:40px;background:#08f"},
    {P::mask_image, "mask-image:linear-gradient(#000,transparent)", kBox},
    {P::mask_image, "mask-image:url(#fade)", kBox, kText, Expect::undrawn,
     "mask-image:linear-gradient(transparent,transparent)"},
    {P::mask_mode, "mask-mode:luminance", kMaskedBox},
    {P::mask_repeat, "mask-repeat:repeat-x", kMaskTile},
    {P::mask_position, "mask-position:20px 10px", kMaskTile},
    {P::mask_size, "mask-size:20px 20px", kMaskTile},
    {P::mask_origin, "mask-origin:content-box", kMaskTile},
    {P::mask_clip, "mask-clip:content-box", kMaskedBox},
    {P::mask_composite, "mask-composite:exclude", kTwoMasks},
    {P::grid_template_columns, "grid-template-columns:20px 20px", "display:grid", kTwoChildren},
    {P::grid_template_rows, "grid-template-rows:30px", "display:grid", kTwoChildren},
    {P::grid_template_areas, "grid-template-areas:'a b'", "display:grid;grid-template-columns:20px 20px",
     "<div style=\"@\"><div style=\"grid-area:b;height:20px;background:#08f\"></div></div>"},
    {P::grid_auto_flow, "grid-auto-flow:column",
     "display:grid;grid-template-columns:20px 20px;grid-template-rows:20px 20px", kTwoChildren},
    {P::grid_auto_columns, "grid-auto-columns:40px", "display:grid;grid-auto-flow:column", kTwoChildren},
    {P::grid_auto_rows, "grid-auto-rows:30px", "display:grid", kTwoChildren},
    {P::grid_column_start, "grid-column-start:2", "background:#08f", kGridChild},
    {P::grid_column_end, "grid-column-end:3", "background:#08f", kGridChild},
    {P::grid_row_start, "grid-row-start:2", "background:#08f", kGridChild},
    {P::grid_row_end, "grid-row-end:3", "background:#08f", kGridChild},
    {P::content, "content:'A'", "", kBefore},
    {P::direction, "direction:rtl"},
    {P::quotes, "quotes:'[' ']'", "", "<div><q style=\"@\">g</q></div>"},
    {P::counter_reset, "counter-reset:c 5", "", kCounter},
    {P::counter_increment, "counter-increment:c 5", "", kCounter},
    {P::counter_set, "counter-set:c 7", "", kCounter},
    {P::list_style_type, "list-style-type:decimal", "", kItem},
    {P::list_style_position, "list-style-position:inside", "", kItem},
    {P::float_, "float:left", "width:40px;height:30px;background:#08f", "<div style=\"@\"></div><span>Ag</span>"},
    {P::clear, "clear:left", "",
     "<div style=\"float:left;width:20px;height:40px;background:#08f\"></div><div style=\"@\">Ag</div>"},
    {P::color_scheme, "color-scheme:dark", "background:light-dark(#fff,#000)"},
    {P::fill, "fill:red", "", kSvgRect},
    {P::fill_opacity, "fill-opacity:0.3", "", kSvgRect},
    {P::stroke, "stroke:red", "stroke-width:4px", kSvgRect},
    {P::stroke_width, "stroke-width:6px", "stroke:red", kSvgRect},
    {P::stroke_dasharray, "stroke-dasharray:4", "stroke:red;stroke-width:4px;fill:none", kSvgRect},
    {P::stroke_linecap, "stroke-linecap:round", "stroke:red;stroke-width:10px",
     "<svg width=\"60\" height=\"40\"><line style=\"@\" x1=\"10\" y1=\"20\" x2=\"50\" y2=\"20\"/></svg>"},
    {P::stroke_linejoin, "stroke-linejoin:round", "stroke:red;stroke-width:8px;fill:none",
     "<svg width=\"60\" height=\"40\"><polyline style=\"@\" points=\"10,30 30,5 50,30\"/></svg>"},
    {P::stroke_opacity, "stroke-opacity:0.3", "stroke:red;stroke-width:6px", kSvgRect},
    {P::stroke_dashoffset, "stroke-dashoffset:3", "stroke:red;stroke-width:4px;fill:none;stroke-dasharray:4",
     kSvgRect},
    {P::stroke_miterlimit, "stroke-miterlimit:1", "stroke:red;stroke-width:10px;fill:none", kSvgRect},
    {P::fill_rule, "fill-rule:evenodd", "fill:red",
     "<svg width=\"60\" height=\"40\"><path style=\"@\" d=\"M5 5h40v30h-40z M15 10h20v20h-20z\"/></svg>"},
    {P::stop_color, "stop-color:red", "",
     "<svg width=\"60\" height=\"40\"><linearGradient id=\"g\"><stop style=\"@\" offset=\"0\"/>"
     "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient><rect fill=\"url(#g)\" width=\"60\" "
     "height=\"40\"/></svg>"},
    {P::stop_opacity, "stop-opacity:0.2", "stop-color:red",
     "<svg width=\"60\" height=\"40\"><linearGradient id=\"g\"><stop style=\"@\" offset=\"0\"/>"
     "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient><rect fill=\"url(#g)\" width=\"60\" "
     "height=\"40\"/></svg>"},
    {P::tab_size, "tab-size:2", "white-space:pre", "<div style=\"@\">\tA</div>"},
    {P::hyphens, "hyphens:none", "width:30px", "<div style=\"@\">Ag&shy;Ag&shy;Ag</div>"},
    {P::border_collapse, "border-collapse:collapse", "border:2px solid red", kTable},
    {P::border_spacing, "border-spacing:10px", "background:#ccc", kTable},
    {P::table_layout, "table-layout:fixed", "width:110px;background:#ccc", kTwoCells},
    {P::empty_cells, "empty-cells:hide", "", "<table style=\"@\"><tr><td style=\"background:#08f;width:20px;height:20px\"></td></tr></table>"},
    {P::caption_side, "caption-side:bottom", "", "<table style=\"@\"><caption>Ag</caption><tr><td>B</td></tr></table>"},
    {P::column_count, "column-count:2", "", kColumns},
    {P::column_width, "column-width:40px", "", kColumns},
    {P::column_rule_width, "column-rule-width:6px", "columns:2;column-rule-style:solid", kColumns},
    {P::column_rule_style, "column-rule-style:dashed", "columns:2;column-rule-width:4px", kColumns},
    {P::column_rule_color, "column-rule-color:red", "columns:2;column-rule:4px solid", kColumns},
    {P::column_fill, "column-fill:auto", "columns:2;height:70px;line-height:20px", "<div style=\"@\"><div>A</div><div>g</div><div>A</div><div>g</div></div>"},
    {P::column_span, "column-span:all", "", kColumnLines},
    {P::column_span, "column-span:all", "", kWrappedSpanner, Expect::undrawn},
    {P::break_inside, "break-inside:avoid", "",
     "<div style=\"columns:2;line-height:20px\"><div>A</div><div style=\"@\"><div>B</div><div>C</div></div><div>D</div></div>"},
    {P::break_before, "break-before:column", "", kColumnLines},
    {P::break_after, "break-after:column", "", "<div style=\"columns:2;line-height:20px\"><div style=\"@\">A</div><div>g</div><div>A</div></div>"},
};
// clang-format on

class PropertyWalkTest : public ::testing::Test {
 protected:
  // Runs before each test, on a fixture made anew for it, so each test loads the fonts again. A
  // skip or a fatal failure here keeps the test body from running.
  void SetUp() override {
    // The file names are appended directly, so both directories must end in a separator.
    const std::string inter = text::testing::inter_dir;
    const std::string mono = text::testing::jetbrains_dir;
    // Bold, italic and the second family are needed as well as the regular face: the rows for
    // weight, style and family expect a different picture, which the regular face alone might not
    // give.
    for (const std::string& path : {inter + "Inter-Regular.otf", inter + "Inter-Bold.otf",
                                    inter + "Inter-Italic.otf", mono + "JetBrainsMono-Regular.ttf"}) {
      // A missing font skips the test, since nothing can then be said about the renderer. A font
      // that is there but can't be added is a failure.
      if (!std::filesystem::exists(path)) GTEST_SKIP() << "no font at " << path;
      ASSERT_TRUE(fonts_.add(text::testing::read_bytes(path)).has_value()) << path;
    }
  }

  // The page of `row` with `style` in place of its "@", drawn at 120 × 80, and what it didn't draw.
  std::vector<std::uint8_t> draw(const Row& row, std::string_view style,
                                 css::UndrawnRecord* undrawn = nullptr) {
    std::string html(row.html);
    // Only the first "@" is replaced, and the style goes in as plain text without escaping. In
    // most pages it lands in a double-quoted attribute, so a row quotes its own strings with
    // single quotes.
    html.replace(html.find('@'), 1, style);
    // With no body margin and a 20px font the positions follow from the row's own numbers. The
    // font is inherited, so a row about fonts can override it on its element.
    html = "<body style=\"margin:0;font:20px Inter\">" + html + "</body>";
    auto page = prepare_page(html);
    // EXPECT and not ASSERT, because a function that returns a value can't use ASSERT. The test is
    // already marked as failed here, so two empty pictures that compare equal can't make a row
    // pass.
    EXPECT_TRUE(page) << html;
    if (!page) return {};
    // The picture is small to keep several hundred renders quick, so a row's effect has to fall
    // within 120 × 80: anything drawn beyond that can't make two pictures differ.
    RenderSetup setup{fonts_, Viewport{120, 80, 16, 1}};
    // Null unless the caller wants the record. The walk asks for it only when drawing with the
    // declaration, so its comparison picture adds no entries.
    setup.undrawn = undrawn;
    auto picture = render(*page, setup);
    EXPECT_TRUE(picture) << (picture ? "" : picture.error());
    return picture ? picture->rgba : std::vector<std::uint8_t>{};
  }

  // Puts a semicolon between the two only when both are there: "width:40px" and "color:red" give
  // "width:40px;color:red". An empty declaration gives the base alone, which is how an `undrawn`
  // row with nothing drawn instead is compared with the plain page.
  static std::string joined(std::string_view base, std::string_view declaration) {
    if (base.empty()) return std::string(declaration);
    if (declaration.empty()) return std::string(base);
    return std::string(base) + ";" + std::string(declaration);
  }

  // Filled by SetUp() and then used for every render of the test, so all of a row's pictures are
  // drawn with the same fonts.
  text::FontCollection fonts_;
};

// First checks that the table is complete, then draws the rows one by one. The checks are EXPECTs,
// so one run reports all missing properties and all failing rows.
TEST_F(PropertyWalkTest, EveryKeptPropertyChangesThePictureOrIsRecordedAsUndrawn) {
  // Relies on the ids running from 0 to kPropertyCount - 1 without gaps. A property added to the
  // enum fails here until it gets a row, which keeps the table in step with the parser.
  for (std::size_t i = 0; i < css::kPropertyCount; ++i) {
    const auto id = static_cast<PropertyId>(i);
    EXPECT_TRUE(std::any_of(std::begin(kRows), std::end(kRows), [&](const Row& row) { return row.id == id; }))
        << "no row for " << css::property_name(id);
  }
  for (const Row& row : kRows) {
    // Adds the declaration to each failure message below, including those raised inside draw(),
    // which wouldn't otherwise say which row they belong to.
    SCOPED_TRACE(row.declaration);
    // "border-top-width:8px" gives "border-top-width". Cutting at the first colon leaves any later
    // one in the value alone.
    const std::string name(row.declaration.substr(0, row.declaration.find(':')));
    // Catches a row whose id and declaration disagree, as a copied row easily might. Without this
    // check it would count as covering one property while testing another.
    EXPECT_EQ(css::longhand_id(name), row.id);
    css::UndrawnRecord undrawn;
    const auto with = draw(row, joined(row.base, row.declaration), &undrawn);
    // Looks only for the row's own property, so an entry for something else in the base or the
    // page doesn't count. It matches by name alone; the value and element in the record are the
    // other test's concern.
    const bool recorded = std::any_of(undrawn.begin(), undrawn.end(),
                                      [&](const css::UndrawnDeclaration& d) { return d.property == name; });
    switch (row.expect) {
      case Expect::draws:
        // Both halves are needed: a changed picture shows that the declaration has an effect, and
        // the empty record shows that the renderer doesn't also report it as ignored.
        EXPECT_NE(with, draw(row, row.base)) << "the picture doesn't change";
        EXPECT_FALSE(recorded) << "drawn, yet recorded as undrawn";
        break;
      case Expect::undrawn:
        // Compared with the base plus the substitute, if the row names one.
        // `mask-image:url(#fade)` must look like a fully transparent mask, so the box vanishes,
        // and not like the page without a mask. A mismatch means the value is now drawn in some
        // other way.
        EXPECT_EQ(with, draw(row, joined(row.base, row.instead_or_why)))
            << "now drawn: drop its row of the undrawn table (css/drawn.cpp) and expect it drawn here";
        // The same picture alone isn't enough: a declaration that has no effect must also be
        // reported.
        EXPECT_TRUE(recorded) << "undrawn, yet not recorded";
        break;
      case Expect::needs:
        // Only makes sure that the row gives its reason. The picture drawn above isn't compared
        // with anything.
        EXPECT_FALSE(row.instead_or_why.empty());
        break;
    }
  }
}

// Uses widths that go wrong only after substitution. A declaration with var() can't be judged when
// it's parsed, so it's kept, and its value turns out to be invalid once the variables are filled
// in. The page also holds elements that must add nothing to the record.
TEST_F(PropertyWalkTest, TheRecordNamesEachElementAndTheValueAsSubstituted) {
  // `--s` is set nowhere, so `.b` falls back to "3px 4px". In #d the empty `--e` leaves just the
  // colour, and the record must show it without the leftover spaces. The element with `display:
  // none` and the valid colour on `u` must not appear.
  auto page = prepare_page(
      "<style>.b { width: var(--s, 3px 4px) } u { color: blue }</style>"
      "<div id=\"a\" style=\"--i: 2px solid; width: var(--i)\">x</div>"
      "<p id=\"b1\" class=\"b\">x</p><p id=\"b2\" class=\"b\">y</p>"
      "<div id=\"d\" style=\"--e: ; --c: #ff375f; width: var(--c) var(--e) var(--e)\">x</div>"
      "<div id=\"e\" style=\"display: none; width: 2em 2em\">x</div><u>not the page's own</u>");
  // ASSERT, since the page is dereferenced below.
  ASSERT_TRUE(page);
  css::UndrawnRecord undrawn;
  RenderSetup setup{fonts_, Viewport{120, 80, 16, 1}};
  setup.undrawn = &undrawn;
  ASSERT_TRUE(render(*page, setup));
  // A plain copy of each entry, with the id attribute in place of the element, so the expected
  // list can be written by hand.
  struct Seen {
    std::string id, property, value, message;
    // Compares all four strings, so a wrong message fails even when the property and value are
    // right.
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const css::UndrawnDeclaration& d : undrawn) {
    // The record names elements by their node in this page's document, so the page has to outlive
    // the loop. The lookup gives null for an element without an id; "?" then takes its place and
    // matches no expected entry.
    const std::string* id = page->document.node(d.element).attribute("id");
    seen.push_back({id ? *id : "?", d.property, d.value, d.message});
  }
  // The order counts as well: entries are compared by position, in the order the elements have in
  // the page.
  const std::vector<Seen> expected = {
      {"a", "width", "2px solid", "width: 2px solid isn't a value the renderer draws, so it's ignored"},
      // Styled once and shared by the second paragraph: the record is still per element.
      {"b1", "width", "3px 4px", "width: 3px 4px isn't a value the renderer draws, so it's ignored"},
      {"b2", "width", "3px 4px", "width: 3px 4px isn't a value the renderer draws, so it's ignored"},
      {"d", "width", "#ff375f", "width: #ff375f isn't a value the renderer draws, so it's ignored"},
  };

  // Not an ASSERT, so that the entries are still compared when the counts differ. The loop stops
  // at the shorter list: with three seen and four expected it compares three, and this line
  // reports the missing one.
  EXPECT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
    // Prints the id and message, because the test library can't print a Seen in readable form.
    EXPECT_EQ(seen[i], expected[i]) << seen[i].id << " " << seen[i].message;
  }
}

}  // namespace walk
}  // namespace
}  // namespace htmldraw
