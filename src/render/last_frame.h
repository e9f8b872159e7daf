// The frame a canvas drew last, kept so that the next drawing repaints, cares for and converts only the
// rows where its page changed, and its page, parsed and styled, so that a next page differing only in
// text isn't parsed again; the same pixels, YUV and JPEG bytes as drawing it whole.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "care/care.h"
#include "htmldraw/encode/jpeg.h"
#include "htmldraw/paint/redraw.h"
#include "video/frame.h"

namespace htmldraw::page {
struct KeptPage;
}  // namespace htmldraw::page

namespace kirova::render {

// The JPEG quality of every frame.
inline constexpr int JPEG_QUALITY = 88;

class LastFrame {
 public:
  LastFrame();
  ~LastFrame();
  LastFrame(const LastFrame&) = delete;
  LastFrame& operator=(const LastFrame&) = delete;

  // Held by the drawing that uses the kept frame; another drawing at the same time draws whole on
  // a frame of its own.
  std::mutex mutex;

  // The frame of `list` (width × height) with `care`, from the kept one where it can be, painted with
  // what `cache` kept from earlier drawings. An error leaves nothing kept. Its JPEG is made when first
  // read, or when the next drawing comes while a copy of the frame is still held.
  base::Result<video::Frame> draw(htmldraw::paint::DisplayList list, const care::CareFrame& care,
                                  std::uint32_t width, std::uint32_t height,
                                  htmldraw::paint::RasterCache* cache = nullptr);

  // The next drawing is drawn whole (the buffers stay, for it to draw into), its page parsed and
  // styled again.
  void forget();

  // The page drawn last, parsed and styled, for the next drawing to start from; with `mutex` held.
  htmldraw::page::KeptPage& page();
  // Drawings whose page was made from the one kept, not parsed again (for tests).
  std::uint64_t pages_reused = 0;

 private:
  struct JpegState;
  struct Pending;
  // The last frame's JPEG, if still to be made, is made now while a frame may read it, else dropped: the
  // kept pixels are about to change.
  void let_go();
  struct Picture;
  // Makes yuv_ a picture no frame holds: itself, else the spare once no frame holds that, else a new
  // one; with `keep`, with the bytes yuv_ had.
  void writable_yuv(bool keep);
  // yuv_'s picture for a frame to hold.
  std::shared_ptr<const video::I420Picture> hand_out_yuv() const;

  htmldraw::paint::KeptPicture kept_;
  care::CareFrame care_;
  // What the kept picture shows (straight, with care_) is never held whole: it is made a strip at a
  // time from the kept premultiplied pixels, for the YUV picture, and for the JPEG when it is made.
  // The YUV picture is the one the last frame holds. While a frame still holds it, the next drawing
  // works in the spare, the picture of the frame before, which the TV has most often let go by then.
  std::shared_ptr<Picture> yuv_;
  std::shared_ptr<Picture> spare_;
  std::vector<std::uint8_t> strip_rows_;   // the YUV's shown rows that had to be made
  std::vector<std::uint8_t> opaque_rows_;  // a flag a row of kept_: all opaque, found without care
  bool encoded_ = false;                   // yuv_ is that of kept_ with care_
  std::unique_ptr<JpegState> jpeg_state_;
  std::shared_ptr<Pending> pending_;
  std::unique_ptr<htmldraw::page::KeptPage> page_;
};

}  // namespace kirova::render
