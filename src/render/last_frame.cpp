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
  kept_.width = 0;
  encoded_ = false;
}

base::Result<video::Frame> LastFrame::draw(htmldraw::paint::DisplayList list, const care::CareFrame& care,
                                           std::uint32_t width, std::uint32_t height,
                                           htmldraw::paint::RasterCache* cache) {
  const bool had = encoded_;
  encoded_ = false;  // until all of it is made again
  auto repainted = htmldraw::paint::redraw(kept_, std::move(list), width, height, std::nullopt, cache);
  if (!repainted) return base::fail(fmt::format("render: {}", repainted.error()));
  const bool whole =
      repainted->whole || !had || care != care_ || yuv_.width != width || yuv_.height != height;
  const std::size_t stride = std::size_t{width} * 4;

  if (whole) {
    care_ = care;
    shown_.resize(stride * height);
    htmldraw::paint::straight_rows(kept_, 0, height, shown_.data());
    KIROVA_TRY(care::apply(care, shown_, width, height));
    auto jpeg = htmldraw::encode::encode_row_jpeg(shown_, width, height, JPEG_QUALITY);
    if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
    jpeg_ = std::move(*jpeg);
    auto frame = KIROVA_TRY(video::rgba_to_i420({}, shown_, width, height));
    yuv_ = std::move(frame.yuv);
  } else {
    std::vector<Rows> rows = rows_of(repainted->rects);
    if (care.is_none()) {
      for (const Rows& r : rows)
        htmldraw::paint::straight_rows(kept_, r.first, r.end, shown_.data() + r.first * stride);
    } else {
      rows = shifted(rows, care, height);
      const care::SourceRow straight = [this](std::uint32_t y, std::uint8_t* out) {
        htmldraw::paint::straight_rows(kept_, y, y + 1, out);
      };
      for (const Rows& r : rows)
        KIROVA_TRY(care::apply_rows(care, straight, shown_, width, height, r.first, r.end));
    }
    for (const Rows& r : aligned(rows, 2, height))
      KIROVA_TRY(video::convert_i420_rows(shown_, yuv_, r.first, r.end));
    const std::uint32_t mcu = htmldraw::encode::JPEG_MCU_ROWS;
    for (const Rows& r : aligned(rows, mcu, height)) {
      auto jpeg = htmldraw::encode::reencode_rows(jpeg_, shown_, width, height, JPEG_QUALITY, r.first / mcu,
                                                  (r.end + mcu - 1) / mcu);
      if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
      jpeg_ = std::move(*jpeg);
    }
  }
  encoded_ = true;
  return video::Frame{jpeg_.bytes, yuv_};
}

}  // namespace kirova::render
