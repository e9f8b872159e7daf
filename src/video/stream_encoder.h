// One live stream's H.264 encoder and tick clock: each tick encodes the newest frame and appends that
// tick's transport-stream bytes (tables when needed, the picture, the silent audio that is due).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "ts/muxer.h"
#include "video/frame.h"
#include "video/skip_picture.h"

class ISVCEncoder;

namespace kirova::video {

// 1024 samples of silence per channel, stereo, 48 kHz AAC LC, in one 13-byte ADTS frame.
inline constexpr std::uint8_t SILENT_ADTS_FRAME[13] = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0xBF, 0xFC,
                                                       0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};

enum class PictureType { Idr, I, P, Skip, Other };

struct EncodedPicture {
  PictureType type = PictureType::Other;
  std::vector<std::uint8_t> units;  // every NAL unit of every layer, Annex B with start codes
};

class StreamEncoder {
 public:
  // Makes the encoder for `fps` ticks a second. Refuses 0, and a rate whose intra period (60 s of
  // pictures) the encoder cannot hold.
  static base::Result<StreamEncoder> create(std::uint32_t fps);

  StreamEncoder(StreamEncoder&&) noexcept;
  StreamEncoder& operator=(StreamEncoder&&) noexcept;
  ~StreamEncoder();

  // Encodes one picture, (re)configuring the encoder when its size is new.
  base::Result<EncodedPicture> encode(const I420Picture& picture, std::int64_t timestamp_ms);

  // Runs one tick with `frame`, appending its bytes to `out`. On failure nothing is appended and the
  // tick does not advance. A picture the same as the last one encoded is sent as a picture of skipped
  // macroblocks, written without the encoder, except where a key picture is due. The frame encoded
  // last is held, not copied: it is nearly always the one the slot still holds.
  base::Result<void> tick(std::shared_ptr<const Frame> frame, std::vector<std::uint8_t>& out);

  std::uint64_t next_tick() const { return tick_; }

 private:
  struct Destroy {
    bool initialised;  // no initialiser: a nested class with one is not default-constructible here
    void operator()(ISVCEncoder* encoder) const;
  };

  explicit StreamEncoder(ISVCEncoder* encoder, std::uint32_t fps);
  base::Result<void> configure(std::uint32_t width, std::uint32_t height);

  std::unique_ptr<ISVCEncoder, Destroy> encoder_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size_;  // what the encoder was set up for
  std::uint64_t fps_;
  std::uint64_t tick_ = 0;
  std::uint64_t audio_frames_sent_ = 0;
  ts::Muxer muxer_;
  // Repeating a picture: the last one the encoder had, the syntax of its stream, the numbers of the last
  // picture sent, the skipped pictures since the last IDR picture and the ticks since it.
  std::shared_ptr<const Frame> last_encoded_;
  std::optional<SliceSyntax> syntax_;
  SliceNumbers last_numbers_;
  std::uint32_t skipped_since_idr_ = 0;
  std::uint64_t ticks_since_idr_ = 0;
};

}  // namespace kirova::video
