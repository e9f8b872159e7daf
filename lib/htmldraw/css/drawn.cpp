// The renderer's own lists of what it draws, kept beside the tables they describe.
#include "htmldraw/css/drawn.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "htmldraw/css/keywords.h"

namespace htmldraw::css {
namespace {

// Tells which pseudo-elements are drawn, which dropped declarations don't matter in a still frame,
// and which kept values go undrawn. The last answer rests on kRows: kMayBeUndrawn is worked out
// from it at compile time, so may_be_undrawn is a cheap lookup to make before undrawn_message runs
// the rows' own tests. The name checks stand apart from that table, and unreadable_message only
// formats text.
constexpr std::array<std::string_view, 5> kDrawnPseudoElements = {"before", "after", "marker", "first-letter",
                                                                  "first-line"};

using P = PropertyId;

template <class E>
bool keyword_is(const Value& value, std::initializer_list<E> keywords) {
  // Only keyword indexes are compared, so a row must pass the enum that belongs to its own
  // property.
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](E keyword) { return value.keyword == keyword::index_of(keyword); });
}

// One row per value the renderer keeps but doesn't draw: a property (or a run of longhands in property
// order), when the row holds for the value on such an element, and the words that follow
// "{property}: {value} " in the message. Drop a row once the renderer draws what it describes.
struct Row {
  // Both ends are included, and a row for one property names it twice.
  PropertyId first, last;
  // A plain function pointer keeps the table constexpr, so the lambdas in it can't capture
  // anything.
  bool (*applies)(const Value& value, const UndrawnSubject& subject);
  std::string_view reason;
};

constexpr Row kRows[] = {
    {P::mask_image, P::mask_image,
     [](const Value& v, const UndrawnSubject&) {
       // typed may be null, and get_if gives null when it holds another kind of value; both mean
       // the row doesn't apply.
       if (!v.typed) return false;
       const auto* images = std::get_if<BackgroundImages>(v.typed.get());
       // One layer whose URL is a fragment, such as "#m", is enough for the row to hold.
       return images && std::any_of(images->layers.begin(), images->layers.end(),
                                    [](const Image& layer) { return layer.url.starts_with('#'); });
     },
     "isn't drawn: an SVG <mask> element isn't read as a mask, so the layer hides all it covers"},
    {P::column_span, P::column_span,
     [](const Value& v, const UndrawnSubject& subject) {
       return subject.parent_not_multicol && keyword_is(v, {keyword::ColumnSpan::all});
     },
     "isn't drawn: only a child of the multi-column box itself spans its columns"},
    {P::transform_box, P::transform_box,
     [](const Value& v, const UndrawnSubject& subject) {
       // view_box is excepted because the transform is of the viewBox here anyway, so that value
       // gets what it asks for.
       return subject.svg_box_unmeasured && !keyword_is(v, {keyword::TransformBox::view_box});
     },
     "isn't drawn: inside an svg only a rect, circle, ellipse, line, polyline, polygon or group of those "
     "is measured for its own box, so this element's transform is of the svg's viewBox"},
    {P::transform_style, P::transform_style,
     [](const Value& v, const UndrawnSubject&) {
       return keyword_is(v, {keyword::TransformStyle::preserve_3d});
     },
     "isn't drawn: the children's 3D transforms are flattened into this element's plane, not sorted by "
     "depth"},
};

constexpr std::array<bool, kPropertyCount> kMayBeUndrawn = [] {
  std::array<bool, kPropertyCount> out{};
  for (const Row& row : kRows) {
    for (auto i = static_cast<std::size_t>(row.first); i <= static_cast<std::size_t>(row.last); ++i)
      out[i] = true;
  }
  return out;
}();

}  // namespace

std::span<const std::string_view> drawn_pseudo_elements() { return kDrawnPseudoElements; }

bool draws_pseudo_element(std::string_view lower_name) {
  // The comparison is exact, so "Before" isn't found; callers lower the name first.
  return std::find(kDrawnPseudoElements.begin(), kDrawnPseudoElements.end(), lower_name) !=
         kDrawnPseudoElements.end();
}

bool changes_nothing_still(std::string_view lower_name, std::string_view value) {
  // Still frames show the state before anything animates, and nothing points at a television.
  constexpr std::string_view kNoEffect[] = {"pointer-events",
                                            "cursor",
                                            "user-select",
                                            "-webkit-user-select",
                                            "will-change",
                                            "text-rendering",
                                            "-webkit-font-smoothing",
                                            "-moz-osx-font-smoothing"};
  if (std::find(std::begin(kNoEffect), std::end(kNoEffect), lower_name) != std::end(kNoEffect)) return true;
  // Matching by prefix takes in the longhands too, such as transition-duration and animation-name.
  if (lower_name.starts_with("transition") || lower_name.starts_with("animation")) return true;
  // Here the value decides as well as the name. It arrives as written, so its case is ignored.
  return lower_name == "float" && equals_ignoring_case(value, "none");
}

// The id indexes the array directly and must be below kPropertyCount.
bool may_be_undrawn(PropertyId id) { return kMayBeUndrawn[static_cast<std::size_t>(id)]; }

std::optional<std::string> undrawn_message(PropertyId id, const Value& value, const UndrawnSubject& subject,
                                           std::string_view property, std::string_view value_text) {
  // A CSS-wide keyword is settled before the rows, whose tests look at the property's own values.
  if (value.wide != Value::Wide::none) return std::nullopt;
  for (const Row& row : kRows) {
    // The first row that holds supplies the message, so order matters if two rows cover one
    // property.
    if (id < row.first || id > row.last || !row.applies(value, subject)) continue;
    return fmt::format("{}: {} {}", property, value_text, row.reason);
  }
  return std::nullopt;
}

std::string unreadable_message(std::string_view property, std::string_view substituted) {
  return fmt::format("{}: {} isn't a value the renderer draws, so it's ignored", property, substituted);
}

}  // namespace htmldraw::css
