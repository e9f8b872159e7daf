// A frame from the last one: the picture redrawn where its display list changed, then care, YUV and
// JPEG worked again for the changed rows only (YUV by pairs of rows, JPEG by rows of MCUs).
#include "render/last_frame.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace kirova::render {
namespace {

struct Rows {
  std::uint32_t first = 0, end = 0;
};

// The pixel rows the rectangles cover, joined where they meet, top first.
std::vector<Rows> rows_of(const std::vector<htmldraw::paint::PixelRect>& rects) {
  std::vector<Rows> rows;
  for (const auto& r : rects) {
    if (!r.empty()) rows.push_back({static_cast<std::uint32_t>(r.y0), static_cast<std::uint32_t>(r.y1)});
  }
  std::sort(rows.begin(), rows.end(), [](const Rows& a, const Rows& b) { return a.first < b.first; });
  std::vector<Rows> joined;
  for (const Rows& r : rows) {
    if (!joined.empty() && r.first <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

// Each range widened to whole multiples of `unit` (within `limit`), then joined again.
std::vector<Rows> aligned(const std::vector<Rows>& rows, std::uint32_t unit, std::uint32_t limit) {
  std::vector<Rows> out;
  for (const Rows& r : rows) {
    Rows a{r.first / unit * unit, std::min(limit, (r.end + unit - 1) / unit * unit)};
    if (!out.empty() && a.first <= out.back().end) {
      out.back().end = std::max(out.back().end, a.end);
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// Where changed picture rows land once the care's vertical shift has moved them: an edge row that
// the shift repeats changes every row it is repeated into.
std::vector<Rows> shifted(const std::vector<Rows>& rows, const care::CareFrame& care, std::uint32_t height) {
  const std::int64_t dy =
      static_cast<std::int64_t>(std::abs(std::int64_t{care.shift_y})) < height ? care.shift_y : 0;
  std::vector<Rows> out;
  for (const Rows& r : rows) {
    std::int64_t first = std::int64_t{r.first} + dy, end = std::int64_t{r.end} + dy;
    if (r.first == 0) first = std::min<std::int64_t>(first, 0);
    if (r.end == height) end = std::max<std::int64_t>(end, height);
    first = std::clamp<std::int64_t>(first, 0, height), end = std::clamp<std::int64_t>(end, 0, height);
    if (end > first) out.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)});
  }
  return aligned(out, 1, height);
}

}  // namespace

void LastFrame::forget() {
  kept_.list.items.clear();
  kept_.picture.width = 0;
  encoded_ = false;
}

base::Result<video::Frame> LastFrame::draw(htmldraw::paint::DisplayList list, const care::CareFrame& care,
                                           std::uint32_t width, std::uint32_t height,
                                           htmldraw::paint::RasterCache* cache) {
  const bool had = encoded_;
  encoded_ = false;  // until all of it is made again
  auto repainted = htmldraw::paint::redraw(kept_, std::move(list), width, height, std::nullopt, cache);
  if (!repainted) return base::fail(fmt::format("render: {}", repainted.error()));
  const std::vector<std::uint8_t>& drawn = kept_.picture.rgba;
  const bool whole =
      repainted->whole || !had || care != care_ || yuv_.width != width || yuv_.height != height;

  if (whole) {
    care_ = care;
    if (care.is_none()) {
      cared_.clear();
    } else {
      cared_ = drawn;
      KIROVA_TRY(care::apply(care, cared_, width, height));
    }
    const std::vector<std::uint8_t>& shown = care.is_none() ? drawn : cared_;
    auto jpeg = htmldraw::encode::encode_row_jpeg(shown, width, height, JPEG_QUALITY);
    if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
    jpeg_ = std::move(*jpeg);
    auto frame = KIROVA_TRY(video::rgba_to_i420({}, shown, width, height));
    yuv_ = std::move(frame.yuv);
  } else {
    std::vector<Rows> rows = rows_of(repainted->rects);
    if (!care.is_none()) {
      rows = shifted(rows, care, height);
      for (const Rows& r : rows)
        KIROVA_TRY(care::apply_rows(care, drawn, cared_, width, height, r.first, r.end));
    }
    const std::vector<std::uint8_t>& shown = care.is_none() ? drawn : cared_;
    for (const Rows& r : aligned(rows, 2, height))
      KIROVA_TRY(video::convert_i420_rows(shown, yuv_, r.first, r.end));
    const std::uint32_t mcu = htmldraw::encode::JPEG_MCU_ROWS;
    for (const Rows& r : aligned(rows, mcu, height)) {
      auto jpeg = htmldraw::encode::reencode_rows(jpeg_, shown, width, height, JPEG_QUALITY, r.first / mcu,
                                                  (r.end + mcu - 1) / mcu);
      if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
      jpeg_ = std::move(*jpeg);
    }
  }
  encoded_ = true;
  return video::Frame{jpeg_.bytes, yuv_};
}

}  // namespace kirova::render
