// A frame from the last one: the picture redrawn where its display list changed, then care and YUV
// worked again for the changed rows only; the JPEG is made from the pixels when first read.
#include "render/last_frame.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "htmldraw/page/pipeline.h"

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

struct Columns {
  std::uint32_t first = 0, end = 0;
};

// The pixel columns the rectangles cover, widened to multiples of 16 (within `width`): the YUV
// conversion's dither repeats every 16 columns, so a conversion from such a column gives the same bytes.
Columns columns_of(const std::vector<htmldraw::paint::PixelRect>& rects, std::uint32_t width) {
  Columns out{width, 0};
  for (const auto& r : rects) {
    if (r.empty()) continue;
    out.first = std::min(out.first, static_cast<std::uint32_t>(std::max(r.x0, 0)));
    out.end = std::max(out.end, static_cast<std::uint32_t>(std::max(r.x1, 0)));
  }
  if (out.end <= out.first) return {0, width};
  return {out.first / 16 * 16, std::min(width, (out.end + 15) / 16 * 16)};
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

// The shown picture (cairo's pixels made straight, with care) a strip of rows at a time, as the YUV
// conversion and the JPEG encoder ask for them top to bottom; with a YUV picture, each strip is converted
// into it when made. Rows are straight BGRA, cairo's order: without care an opaque row (most of a TV's
// picture) is read where cairo drew it, not copied. A strip is a few MCU rows: a frame's worth would
// cost a whole copy. The rows that must be made are made in `rows`, which the owner keeps from one
// frame to the next rather than have a strip's worth taken and given back to the heap each time.
// Without care, whether each row is opaque is found once, when the YUV is made, into `found` (a flag a
// row), and the JPEG made later from the same pixels reads it back (`known`) rather than look again.
class ShownStrips {
 public:
  static constexpr std::uint32_t STRIP_ROWS = 4 * htmldraw::encode::JPEG_MCU_ROWS;

  ShownStrips(const std::uint8_t* premultiplied, std::uint32_t width, std::uint32_t height,
              const care::CareFrame& care, video::I420Picture* yuv, std::vector<std::uint8_t>& rows,
              std::uint8_t* found, const std::uint8_t* known = nullptr)
      : pixels_(premultiplied),
        width_(width),
        height_(height),
        care_(care),
        yuv_(yuv),
        stride_(std::size_t{width} * 4),
        rows_(rows),
        pointers_(std::min(STRIP_ROWS, height)),
        found_(found),
        known_(known) {}

  // Rows up to `bottom` (exclusive) are the ones asked for next; no strip goes past it.
  void limit(std::uint32_t bottom) { bottom_ = bottom; }
  // Only these columns of the YUV picture are made again; the rest stay as they are.
  void convert_only(Columns columns) { columns_ = columns; }

  // Row y, made with its strip when first asked for.
  const std::uint8_t* row(std::uint32_t y) {
    if (y < first_ || y >= end_) make(y, std::min({y + STRIP_ROWS, bottom_, height_}));
    return pointers_[y - first_];
  }

  // Whether row y, once asked for, is known to be opaque.
  bool opaque(std::uint32_t y) const {
    const std::uint8_t* flags = known_ ? known_ : found_;
    return care_.is_none() && flags && flags[y] && !error_;
  }

  // The first failure of a strip; its rows read as zeros.
  const std::optional<base::Error>& error() const { return error_; }

 private:
  void make(std::uint32_t first, std::uint32_t end) {
    if (end <= first) end = std::min(first + 1, height_);
    first_ = first, end_ = end;
    base::Result<void> made;
    if (care_.is_none()) {
      for (std::uint32_t y = first; y < end; ++y) {
        const std::uint8_t* at = known_ ? (known_[y] ? pixels_ + y * stride_ : nullptr)
                                        : htmldraw::paint::opaque_bgra_row(pixels_, width_, y);
        if (found_) found_[y] = at != nullptr;
        if (!at) {
          std::uint8_t* own = own_rows() + (y - first) * stride_;
          htmldraw::paint::straight_bgra_rows(pixels_, width_, y, y + 1, own);
          at = own;
        }
        pointers_[y - first] = at;
      }
    } else {
      const care::SourceRow straight = [this](std::uint32_t y, std::uint8_t* out) {
        htmldraw::paint::straight_bgra_rows(pixels_, width_, y, y + 1, out);
      };
      own_rows();
      made = care::apply_rows(care_, straight, rows_, width_, height_, first, end);
      for (std::uint32_t y = first; y < end; ++y) pointers_[y - first] = rows_.data() + (y - first) * stride_;
    }
    if (made && yuv_) made = convert(first, end);
    if (!made) {
      own_rows();
      std::fill(rows_.begin(), rows_.end(), 0);
      for (std::uint32_t y = first; y < end; ++y) pointers_[y - first] = rows_.data() + (y - first) * stride_;
      if (!error_) error_ = made.error();
    }
  }

  // The YUV of rows [first, end). Within columns_, the rows are converted as a narrower picture whose
  // rows sit at the same place in the dither's 16-row cycle, then copied in.
  base::Result<void> convert(std::uint32_t first, std::uint32_t end) {
    const auto order = video::PixelOrder::bgra;
    if (columns_.first == 0 && columns_.end >= width_)
      return video::convert_i420_row_list({pointers_.data(), end - first}, order, *yuv_, first, end);
    const std::uint32_t phase = first % 16, count = end - first;
    const std::uint32_t narrow_width = columns_.end - columns_.first;
    narrow_.width = narrow_width, narrow_.height = phase + count;
    narrow_.bytes.resize(narrow_.y_size() + 2 * narrow_.chroma_size());
    narrow_rows_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
      narrow_rows_[i] = pointers_[i] + std::size_t{columns_.first} * 4;
    KIROVA_TRY(video::convert_i420_row_list(narrow_rows_, order, narrow_, phase, phase + count));
    std::uint8_t* to = yuv_->bytes.data();
    const std::uint8_t* from = narrow_.bytes.data();
    for (std::uint32_t y = first; y < end; ++y) {
      std::copy_n(from + std::size_t{phase + y - first} * narrow_width, narrow_width,
                  to + std::size_t{y} * width_ + columns_.first);
    }
    const std::size_t chroma_width = width_ / 2, narrow_chroma = narrow_width / 2;
    for (std::size_t plane = 0; plane < 2; ++plane) {
      std::uint8_t* to_plane = to + yuv_->y_size() + plane * yuv_->chroma_size();
      const std::uint8_t* from_plane = from + narrow_.y_size() + plane * narrow_.chroma_size();
      for (std::uint32_t cy = first / 2; cy < end / 2; ++cy) {
        std::copy_n(from_plane + (phase / 2 + cy - first / 2) * narrow_chroma, narrow_chroma,
                    to_plane + cy * chroma_width + columns_.first / 2);
      }
    }
    return {};
  }

  // The strip's own rows, made on first need: without care an opaque picture needs none.
  std::uint8_t* own_rows() {
    rows_.resize(stride_ * std::min(STRIP_ROWS, height_));
    return rows_.data();
  }

  const std::uint8_t* pixels_;
  std::uint32_t width_, height_;
  const care::CareFrame& care_;
  video::I420Picture* yuv_;
  std::size_t stride_;
  std::vector<std::uint8_t>& rows_;            // the strip's rows that had to be made
  std::vector<const std::uint8_t*> pointers_;  // each row of the strip, in rows_ or in the pixels
  std::uint32_t first_ = 0, end_ = 0;          // the rows of the strip
  std::uint32_t bottom_ = UINT32_MAX;
  Columns columns_{0, UINT32_MAX};
  std::uint8_t* found_;                           // each row's opacity, as found
  const std::uint8_t* known_;                     // the same, found when the YUV was made
  video::I420Picture narrow_;                     // the changed columns of a strip, converted
  std::vector<const std::uint8_t*> narrow_rows_;  // the strip's rows from the first changed column
  std::optional<base::Error> error_;
};

}  // namespace

// The JPEG made last, of the kept picture as it was then, and the MCU rows of the picture (whole rows
// of pixels) drawn again since.
struct LastFrame::JpegState {
  std::mutex mutex;
  std::optional<htmldraw::encode::RowJpeg> last;
  std::vector<Rows> changed;
  std::vector<std::uint8_t> strip_rows;  // the JPEG's shown rows that had to be made
};

// A frame's JPEG not made yet. It reads the kept pixels, so it is made before the next drawing changes
// them if a frame that may read it is left, else dropped; a JPEG made then is most often a cast's, which
// the rows changed since the JPEG made last give, as if every frame's were made.
struct LastFrame::Pending {
  std::mutex mutex;
  const std::uint8_t* pixels = nullptr;       // the kept picture; null once made or dropped
  const std::uint8_t* opaque_rows = nullptr;  // a flag a row of it: opaque, found without care
  std::uint32_t width = 0, height = 0;
  care::CareFrame care;
  JpegState* state = nullptr;
  std::optional<std::vector<std::uint8_t>> made;

  // With `mutex` held.
  void make_locked() {
    if (made || !pixels) return;
    made.emplace();
    const std::uint8_t* from = std::exchange(pixels, nullptr);
    std::lock_guard lock(state->mutex);
    ShownStrips shown(from, width, height, care, nullptr, state->strip_rows, nullptr, opaque_rows);
    const auto row = [&](std::uint32_t y) {
      const std::uint8_t* pixels = shown.row(y);
      return htmldraw::encode::SourceRow(pixels, shown.opaque(y));
    };
    const auto order = htmldraw::encode::PixelOrder::bgra;
    std::expected<htmldraw::encode::RowJpeg, std::string> jpeg;
    if (state->last) {
      const std::uint32_t mcu = htmldraw::encode::JPEG_MCU_ROWS;
      jpeg = *state->last;
      for (const Rows& r : state->changed) {
        shown.limit(r.end);
        jpeg = htmldraw::encode::reencode_rows(*jpeg, row, width, height, JPEG_QUALITY, r.first / mcu,
                                               (r.end + mcu - 1) / mcu, order);
        if (!jpeg || shown.error()) break;
      }
    } else {
      jpeg = htmldraw::encode::encode_row_jpeg(row, width, height, JPEG_QUALITY, order);
    }
    state->changed.clear();
    if (shown.error() || !jpeg) {
      state->last.reset();
      base::log("render", fmt::format("frame JPEG: {}", shown.error() ? shown.error()->to_string()
                                                                      : "encode: " + jpeg.error()));
      return;
    }
    *made = jpeg->bytes;
    state->last = std::move(*jpeg);
  }

  std::vector<std::uint8_t> read() {
    std::lock_guard lock(mutex);
    make_locked();
    return made ? std::move(*made) : std::vector<std::uint8_t>{};
  }
};

LastFrame::LastFrame() : jpeg_state_(std::make_unique<JpegState>()) {}

// A YUV picture the drawings write into and frames hold. `frames` counts the frames that hold it, not
// the drawing's own handle; each lets go with a release, which the drawing's acquire read pairs with
// before it writes, so no reader on a stream thread sees a row change under it.
struct LastFrame::Picture {
  video::I420Picture yuv;
  std::atomic<std::uint32_t> frames{0};

  bool unheld() const { return frames.load(std::memory_order_acquire) == 0; }
};

void LastFrame::writable_yuv(bool keep) {
  if (yuv_ && yuv_->unheld()) return;
  std::shared_ptr<Picture> next =
      spare_ && spare_->unheld() ? std::move(spare_) : std::make_shared<Picture>();
  if (keep) next->yuv = yuv_->yuv;  // into the spare's own bytes
  spare_ = std::move(yuv_);
  yuv_ = std::move(next);
}

std::shared_ptr<const video::I420Picture> LastFrame::hand_out_yuv() const {
  yuv_->frames.fetch_add(1, std::memory_order_relaxed);
  return {&yuv_->yuv, [picture = yuv_](const video::I420Picture*) {
            picture->frames.fetch_sub(1, std::memory_order_release);
          }};
}

LastFrame::~LastFrame() { let_go(); }

void LastFrame::let_go() {
  if (!pending_) return;
  {
    std::lock_guard lock(pending_->mutex);
    // Only the frames' JPEG makers share it: with none left, nothing will read these pixels.
    if (pending_.use_count() > 1) {
      pending_->make_locked();
    } else {
      pending_->pixels = nullptr;
    }
  }
  pending_.reset();
}

htmldraw::page::KeptPage& LastFrame::page() {
  if (!page_) page_ = std::make_unique<htmldraw::page::KeptPage>();
  return *page_;
}

void LastFrame::forget() {
  page_.reset();
  kept_.list.items.clear();
  kept_.records.reset();
  kept_.width = 0;
  encoded_ = false;
}

base::Result<video::Frame> LastFrame::draw(htmldraw::paint::DisplayList list, const care::CareFrame& care,
                                           std::uint32_t width, std::uint32_t height,
                                           htmldraw::paint::RasterCache* cache) {
  let_go();
  const bool had = encoded_;
  encoded_ = false;  // until all of it is made again
  auto repainted = htmldraw::paint::redraw(kept_, std::move(list), width, height, std::nullopt, cache);
  if (!repainted) return base::fail(fmt::format("render: {}", repainted.error()));
  const bool whole = repainted->whole || !had || !yuv_ || care != care_ || yuv_->yuv.width != width ||
                     yuv_->yuv.height != height;
  if (width % 2 != 0 || height % 2 != 0) {
    return base::fail(
        fmt::format("a {}×{} frame can't be made YUV 4:2:0: its sides must be even", width, height));
  }
  std::vector<Rows> rows;
  Columns columns{0, width};
  {
    std::lock_guard lock(jpeg_state_->mutex);
    if (whole) {
      care_ = care;
      rows.push_back({0, height});
      jpeg_state_->last.reset();
      jpeg_state_->changed.clear();
    } else {
      rows = rows_of(repainted->rects);
      // Care moves and repeats columns too, so under it whole rows are made again.
      if (care.is_none()) {
        columns = columns_of(repainted->rects, width);
      } else {
        rows = shifted(rows, care, height);
      }
      // The JPEG made last stays of use: its MCU rows that changed since are kept with it.
      std::vector<Rows> changed = jpeg_state_->changed;
      changed.insert(changed.end(), rows.begin(), rows.end());
      std::sort(changed.begin(), changed.end(),
                [](const Rows& a, const Rows& b) { return a.first < b.first; });
      jpeg_state_->changed = aligned(changed, htmldraw::encode::JPEG_MCU_ROWS, height);
      rows = aligned(rows, 2, height);  // YUV 4:2:0 works rows in pairs
    }
  }
  // Drawn in part, the rows that stay are those of the last frame, which may still be on its way.
  writable_yuv(!whole);
  video::I420Picture& yuv = yuv_->yuv;
  if (whole) {
    yuv.width = width, yuv.height = height;
    yuv.bytes.resize(yuv.y_size() + 2 * yuv.chroma_size());
    opaque_rows_.resize(height);
  }
  ShownStrips shown(kept_.premultiplied.data(), width, height, care_, &yuv, strip_rows_, opaque_rows_.data());
  shown.convert_only(columns);
  for (const Rows& r : rows) {
    shown.limit(r.end);
    for (std::uint32_t y = r.first; y < r.end; y += ShownStrips::STRIP_ROWS) shown.row(y);
  }
  if (shown.error()) return base::fail(*shown.error());
  encoded_ = true;
  pending_ = std::make_shared<Pending>();
  pending_->pixels = kept_.premultiplied.data();
  if (care_.is_none()) pending_->opaque_rows = opaque_rows_.data();
  pending_->width = width, pending_->height = height;
  pending_->care = care_;
  pending_->state = jpeg_state_.get();
  return video::Frame{video::FrameJpeg::when_read([pending = pending_] { return pending->read(); }),
                      hand_out_yuv()};
}

}  // namespace kirova::render
