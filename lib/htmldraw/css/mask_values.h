// The mask longhands that backgrounds don't have, as typed values, one entry per layer as written:
// mask-mode, mask-composite (and its prefixed form's operators) and the mask-origin and mask-clip boxes.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "htmldraw/css/keywords.h"
#include "htmldraw/css/parser.h"

namespace htmldraw::css {

struct MaskModeList {
  std::vector<keyword::MaskMode> modes;
  bool operator==(const MaskModeList&) const = default;
};

// Each layer's operator with the layers beneath it; mask-composite's keywords are held as the
// operators they stand for (add is source-over).
struct CompositeList {
  std::vector<keyword::CompositeOperator> operators;
  bool operator==(const CompositeList&) const = default;
};

// mask-origin or mask-clip.
struct MaskBoxList {
  std::vector<keyword::MaskBox> boxes;
  bool operator==(const MaskBoxList&) const = default;
};

keyword::CompositeOperator composite_operator(keyword::MaskComposite composite);

// Whether mask-origin (or, with `clip`, mask-clip) takes the box; `prefixed` for the -webkit- property,
// which takes the one-word boxes and not the SVG ones.
bool mask_box_allowed(keyword::MaskBox box, bool clip, bool prefixed);

std::optional<MaskModeList> parse_mask_mode_list(std::span<const ComponentValue> value);
// mask-composite, or with `prefixed` -webkit-mask-composite.
std::optional<CompositeList> parse_mask_composite_list(std::span<const ComponentValue> value, bool prefixed);
std::optional<MaskBoxList> parse_mask_box_list(std::span<const ComponentValue> value, bool clip,
                                               bool prefixed);

}  // namespace htmldraw::css
