// Lending parsed SVG documents to drawings, one drawing at a time each.
#include "htmldraw/paint/parsed_svg.h"

namespace htmldraw::paint::internal {

SvgHandle ParsedSvg::take(std::span<const std::uint8_t> svg) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      SvgHandle handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  return SvgHandle(rsvg_handle_new_from_data(svg.data(), svg.size(), nullptr));
}

void ParsedSvg::give_back(SvgHandle handle) {
  if (!handle) return;
  std::lock_guard lock(mutex_);
  if (idle_.size() < MOST_IDLE) idle_.push_back(std::move(handle));
}

}  // namespace htmldraw::paint::internal
