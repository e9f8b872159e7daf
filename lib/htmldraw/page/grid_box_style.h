// The grid part of the layout's style record, converted from the computed style's typed grid values.
#pragma once

#include "htmldraw/css/grid_values.h"
#include "htmldraw/layout/grid_style.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

// Nothing (the initial values) for a box that is neither a grid container nor a placed item.
layout::GridStyleRef grid_style_from(const style::ComputedStyle& style);

// One value at a time, for callers that hold a typed value of their own (lengths already px).
layout::GridTrackList to_layout(const css::GridTrackList& list);
std::vector<layout::GridTrackSize> to_layout(const css::GridAutoTracks& tracks);
layout::GridLine to_layout(const css::GridLine& line);
layout::GridTemplateAreas to_layout(const css::GridTemplateAreas& areas);
layout::GridAutoFlow to_layout(css::GridAutoFlow flow);

}  // namespace htmldraw::page
