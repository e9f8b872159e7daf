// A frame from the last one: the picture redrawn where its display list changed, then care, YUV and
// JPEG worked again for the changed rows only, by rows of MCUs.
#include "render/last_frame.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

// The shown picture (the kept one, straight, with care) made a strip of rows at a time as the JPEG
// encoder asks for its rows top to bottom; each strip is converted into the YUV picture when made, so
// both read the same pixels. A strip is a few MCU rows: a frame's worth would cost a whole copy.
class ShownStrips {
 public:
  static constexpr std::uint32_t STRIP_ROWS = 4 * htmldraw::encode::JPEG_MCU_ROWS;

  ShownStrips(const htmldraw::paint::KeptPicture& kept, const care::CareFrame& care, video::I420Picture& yuv)
      : kept_(kept),
        care_(care),
        yuv_(yuv),
        stride_(std::size_t{kept.width} * 4),
        rows_(stride_ * std::min(STRIP_ROWS, kept.height)) {}

  // Rows up to `bottom` (exclusive) are the ones asked for next; no strip goes past it.
  void limit(std::uint32_t bottom) { bottom_ = bottom; }

  // Row y, made with its strip when first asked for.
  const std::uint8_t* row(std::uint32_t y) {
    if (y < first_ || y >= end_) make(y, std::min({y + STRIP_ROWS, bottom_, kept_.height}));
    return rows_.data() + (y - first_) * stride_;
  }

  // The first failure of a strip; its rows read as zeros.
  const std::optional<base::Error>& error() const { return error_; }

 private:
  void make(std::uint32_t first, std::uint32_t end) {
    if (end <= first) end = std::min(first + 1, kept_.height);
    first_ = first, end_ = end;
    const care::SourceRow straight = [this](std::uint32_t y, std::uint8_t* out) {
      htmldraw::paint::straight_rows(kept_, y, y + 1, out);
    };
    auto made = care::apply_rows(care_, straight, rows_, kept_.width, kept_.height, first, end);
    if (made) made = video::convert_i420_strip(rows_, yuv_, first, end);
    if (!made) {
      std::fill(rows_.begin(), rows_.end(), 0);
      if (!error_) error_ = made.error();
    }
  }

  const htmldraw::paint::KeptPicture& kept_;
  const care::CareFrame& care_;
  video::I420Picture& yuv_;
  std::size_t stride_;
  std::vector<std::uint8_t> rows_;
  std::uint32_t first_ = 0, end_ = 0;  // the rows in rows_
  std::uint32_t bottom_ = UINT32_MAX;
  std::optional<base::Error> error_;
};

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
  if (width % 2 != 0 || height % 2 != 0) {
    return base::fail(
        fmt::format("a {}×{} frame can't be made YUV 4:2:0: its sides must be even", width, height));
  }
  const std::uint32_t mcu = htmldraw::encode::JPEG_MCU_ROWS;
  if (whole) {
    care_ = care;
    yuv_.width = width, yuv_.height = height;
    yuv_.bytes.resize(yuv_.y_size() + 2 * yuv_.chroma_size());
    ShownStrips shown(kept_, care_, yuv_);
    auto jpeg = htmldraw::encode::encode_row_jpeg([&](std::uint32_t y) { return shown.row(y); }, width,
                                                  height, JPEG_QUALITY);
    if (shown.error()) return base::fail(*shown.error());
    if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
    jpeg_ = std::move(*jpeg);
  } else {
    std::vector<Rows> rows = rows_of(repainted->rects);
    if (!care.is_none()) rows = shifted(rows, care, height);
    ShownStrips shown(kept_, care_, yuv_);
    for (const Rows& r : aligned(rows, mcu, height)) {
      shown.limit(r.end);
      auto jpeg = htmldraw::encode::reencode_rows(
          jpeg_, [&](std::uint32_t y) { return shown.row(y); }, width, height, JPEG_QUALITY, r.first / mcu,
          (r.end + mcu - 1) / mcu);
      if (shown.error()) return base::fail(*shown.error());
      if (!jpeg) return base::fail(fmt::format("encode: {}", jpeg.error()));
      jpeg_ = std::move(*jpeg);
    }
  }
  encoded_ = true;
  return video::Frame{jpeg_.bytes, yuv_};
}

}  // namespace kirova::render
