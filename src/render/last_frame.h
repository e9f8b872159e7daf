// The frame a canvas drew last, kept so that the next drawing repaints, cares for and encodes only the
// rows where its page changed; the same pixels, YUV and JPEG bytes as drawing it whole.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "care/care.h"
#include "htmldraw/encode/jpeg.h"
#include "htmldraw/paint/redraw.h"
#include "video/frame.h"

namespace kirova::render {

// The JPEG quality of every frame.
inline constexpr int JPEG_QUALITY = 88;

class LastFrame {
 public:
  // Held by the drawing that uses the kept frame; another drawing at the same time draws whole on
  // a frame of its own.
  std::mutex mutex;

  // The frame of `list` (width × height) with `care`, from the kept one where it can be, painted with
  // what `cache` kept from earlier drawings. An error leaves nothing kept.
  base::Result<video::Frame> draw(htmldraw::paint::DisplayList list, const care::CareFrame& care,
                                  std::uint32_t width, std::uint32_t height,
                                  htmldraw::paint::RasterCache* cache = nullptr);

  // The next drawing is drawn whole (the buffers stay, for it to draw into).
  void forget();

 private:
  htmldraw::paint::KeptPicture kept_;
  care::CareFrame care_;
  // What the kept picture shows (straight RGBA, with care_) is never held whole: it is made a strip at
  // a time from the kept premultiplied pixels, for the JPEG and the YUV picture together.
  video::I420Picture yuv_;
  htmldraw::encode::RowJpeg jpeg_;
  bool encoded_ = false;  // yuv_ and jpeg_ are those of kept_ with care_
};

}  // namespace kirova::render
