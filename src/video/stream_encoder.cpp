// The stream encoder over OpenH264: settings tuned for a mostly still dashboard, an IDR picture at the
// start, five seconds in and every minute, and the stream's clocks in integer ticks.
#include "video/stream_encoder.h"

#include <fmt/format.h>
#include <wels/codec_api.h>

#include <limits>

namespace kirova::video {
namespace {

constexpr int kBitrate = 1'500'000;
constexpr std::uint64_t kIntraPeriodSeconds = 60;
constexpr std::uint64_t kForcedIdrSeconds = 5;
constexpr std::uint64_t kPtsOffset = 63000;  // 0.7 s on the 90 kHz clock: the PCR runs this far behind
constexpr std::uint64_t kAudioRate = 48000;
constexpr std::uint64_t kAudioFrameTicks = 1920;  // 1024 samples on the 90 kHz clock

base::Result<void> check(int code, const char* call) {
  if (code != 0) return base::fail(fmt::format("{} failed with code {}", call, code));
  return {};
}

PictureType picture_type(EVideoFrameType type) {
  switch (type) {
    case videoFrameTypeIDR:
      return PictureType::Idr;
    case videoFrameTypeI:
      return PictureType::I;
    case videoFrameTypeP:
      return PictureType::P;
    case videoFrameTypeSkip:
      return PictureType::Skip;
    default:
      return PictureType::Other;
  }
}

void fill_parameters(SEncParamExt& p, std::uint32_t width, std::uint32_t height, std::uint64_t fps) {
  // Not SCREEN_CONTENT_REAL_TIME: its feature search over the whole reference costs about 13 ms for
  // every picture, a still one too, against under 3 ms here, for the same sequence parameters
  // (constrained baseline, level 3.1, one reference frame) and the same quality at these QPs.
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = static_cast<int>(width);
  p.iPicHeight = static_cast<int>(height);
  p.iTargetBitrate = kBitrate;
  p.iRCMode = RC_QUALITY_MODE;
  p.fMaxFrameRate = static_cast<float>(fps);
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = static_cast<int>(width);
  layer.iVideoHeight = static_cast<int>(height);
  layer.fFrameRate = static_cast<float>(fps);
  layer.iSpatialBitrate = kBitrate;
  layer.iMaxSpatialBitrate = kBitrate;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = 1;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  p.uiIntraPeriod = static_cast<unsigned int>(fps * kIntraPeriodSeconds);  // bounded in create()
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bEnableFrameSkip = false;
  p.iMinQp = 14;
  p.iMaxQp = 20;
  p.bEnableLongTermReference = false;
  p.iLtrMarkPeriod = 30;
  p.iMultipleThreadIdc = 1;
  p.iLoopFilterDisableIdc = 0;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = true;
  p.bEnableAdaptiveQuant = true;
  p.bEnableSceneChangeDetect = true;
}

}  // namespace

void StreamEncoder::Destroy::operator()(ISVCEncoder* encoder) const {
  if (initialised) encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
}

base::Result<StreamEncoder> StreamEncoder::create(std::uint32_t fps) {
  if (fps == 0) return base::fail("frame rate 0: a stream needs at least 1 frame a second");
  if (std::uint64_t{fps} * kIntraPeriodSeconds > std::numeric_limits<unsigned int>::max()) {
    return base::fail(
        fmt::format("frame rate {}: an intra period of {} pictures is more than the encoder holds", fps,
                    std::uint64_t{fps} * kIntraPeriodSeconds));
  }
  ISVCEncoder* encoder = nullptr;
  if (int code = WelsCreateSVCEncoder(&encoder); code != 0 || encoder == nullptr) {
    return base::fail(fmt::format("the H.264 encoder could not be created (code {})", code));
  }
  // Quiet from the start too: InitializeExt itself writes warnings about our settings to standard error,
  // which would break the one-tagged-line-per-event log. configure() sets it again where it always did.
  int trace = WELS_LOG_QUIET;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  return StreamEncoder(encoder, fps);
}

StreamEncoder::StreamEncoder(ISVCEncoder* encoder, std::uint32_t fps)
    : encoder_(encoder, Destroy{false}), fps_(fps) {}
StreamEncoder::StreamEncoder(StreamEncoder&&) noexcept = default;
StreamEncoder& StreamEncoder::operator=(StreamEncoder&&) noexcept = default;
StreamEncoder::~StreamEncoder() = default;

base::Result<void> StreamEncoder::configure(std::uint32_t width, std::uint32_t height) {
  SEncParamExt parameters{};
  KIROVA_TRY(check(encoder_->GetDefaultParams(&parameters), "GetDefaultParams"));
  fill_parameters(parameters, width, height, fps_);
  if (!encoder_.get_deleter().initialised) {
    KIROVA_TRY(check(encoder_->InitializeExt(&parameters), "InitializeExt"));
    encoder_.get_deleter().initialised = true;
    int trace = WELS_LOG_QUIET;
    KIROVA_TRY(check(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace), "SetOption(trace level)"));
    int format = videoFormatI420;
    KIROVA_TRY(check(encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format), "SetOption(data format)"));
  } else {
    KIROVA_TRY(check(encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &parameters),
                     "SetOption(encode parameters)"));
    encoder_->ForceIntraFrame(true);
  }
  size_ = {width, height};
  return {};
}

base::Result<EncodedPicture> StreamEncoder::encode(const I420Picture& picture, std::int64_t timestamp_ms) {
  if (size_ != std::pair{picture.width, picture.height}) {
    KIROVA_TRY_CONTEXT(configure(picture.width, picture.height),
                       fmt::format("H.264 encoder for {}×{}", picture.width, picture.height));
  }
  SSourcePicture source{};
  source.iColorFormat = videoFormatI420;
  source.iStride[0] = static_cast<int>(picture.y_stride());
  source.iStride[1] = static_cast<int>(picture.chroma_stride());
  source.iStride[2] = static_cast<int>(picture.chroma_stride());
  // The encoder only reads the source planes; its structure has no const pointers.
  source.pData[0] = const_cast<std::uint8_t*>(picture.y());
  source.pData[1] = const_cast<std::uint8_t*>(picture.u());
  source.pData[2] = const_cast<std::uint8_t*>(picture.v());
  source.iPicWidth = static_cast<int>(picture.width);
  source.iPicHeight = static_cast<int>(picture.height);
  source.uiTimeStamp = timestamp_ms;

  SFrameBSInfo info{};
  KIROVA_TRY(check(encoder_->EncodeFrame(&source, &info), "EncodeFrame"));

  EncodedPicture result{.type = picture_type(info.eFrameType), .units = {}};
  for (int layer = 0; layer < info.iLayerNum; ++layer) {
    const SLayerBSInfo& bits = info.sLayerInfo[layer];
    std::size_t size = 0;
    for (int nal = 0; nal < bits.iNalCount; ++nal)
      size += static_cast<std::size_t>(bits.pNalLengthInByte[nal]);
    result.units.insert(result.units.end(), bits.pBsBuf, bits.pBsBuf + size);
  }
  return result;
}

base::Result<void> StreamEncoder::tick(std::shared_ptr<const Frame> shared, std::vector<std::uint8_t>& out) {
  if (!shared) return base::fail(fmt::format("tick {}: no frame", tick_));
  if (!shared->yuv) return base::fail(fmt::format("tick {}: a frame without a picture", tick_));
  const I420Picture& yuv = *shared->yuv;
  const std::uint64_t base = tick_ * 90000 / fps_;
  if (tick_ == kForcedIdrSeconds * fps_) encoder_->ForceIntraFrame(true);

  // A repeat needs no encoder: every macroblock skipped shows the reference exactly. Key pictures come
  // from the encoder as ever: the first, the forced one and the intra period's, counted in ticks since
  // the encoder doesn't count the repeats.
  const std::uint64_t intra_period = fps_ * kIntraPeriodSeconds;
  const bool key_due = tick_ == 0 || tick_ == kForcedIdrSeconds * fps_ || ticks_since_idr_ >= intra_period;
  const bool repeat = !key_due && syntax_ && last_encoded_ && size_ == std::pair{yuv.width, yuv.height} &&
                      (shared->yuv == last_encoded_->yuv || yuv.bytes == last_encoded_->yuv->bytes);
  EncodedPicture picture;
  if (repeat) {
    const std::uint32_t frame_mask = (1u << syntax_->frame_num_bits) - 1;
    const std::uint32_t poc_mask = (1u << syntax_->poc_lsb_bits) - 1;
    const SliceNumbers numbers{(last_numbers_.frame_num + 1) & frame_mask,
                               (last_numbers_.poc_lsb + 2) & poc_mask};
    picture = {PictureType::P, skipped_picture(*syntax_, numbers.frame_num, numbers.poc_lsb)};
    last_numbers_ = numbers;
    ++skipped_since_idr_;
  } else {
    if (ticks_since_idr_ >= intra_period) encoder_->ForceIntraFrame(true);
    picture = KIROVA_TRY(encode(yuv, static_cast<std::int64_t>(tick_ * 1000 / fps_)));
    if (picture.units.empty()) return base::fail(fmt::format("encoder produced no data for tick {}", tick_));
    if (picture.type == PictureType::Idr) {
      syntax_ = read_slice_syntax(picture.units);
      skipped_since_idr_ = 0;
      ticks_since_idr_ = 0;
    }
    // The encoder numbers its pictures without the repeats sent since its last IDR picture.
    std::optional<SliceNumbers> numbers;
    if (syntax_) numbers = renumber_slices(picture.units, *syntax_, skipped_since_idr_);
    if (syntax_ && !numbers) {
      if (skipped_since_idr_ > 0)
        return base::fail(fmt::format("tick {}: the encoder's slice can't be renumbered", tick_));
      syntax_.reset();  // a shape this stream doesn't know: no repeats until the next IDR picture
    }
    if (numbers) last_numbers_ = *numbers;
    last_encoded_ = std::move(shared);
  }
  const bool key = picture.type == PictureType::Idr || picture.type == PictureType::I;

  if (key || tick_ == 0) muxer_.write_tables(out);
  muxer_.write_video(out, base + kPtsOffset, base * 300, key, picture.units);

  const std::uint64_t due = ((tick_ + 1) * kAudioRate / fps_) >> 10;
  if (due > audio_frames_sent_) {
    std::vector<std::uint8_t> audio;
    audio.reserve((due - audio_frames_sent_) * sizeof SILENT_ADTS_FRAME);
    for (std::uint64_t i = audio_frames_sent_; i < due; ++i) {
      audio.insert(audio.end(), std::begin(SILENT_ADTS_FRAME), std::end(SILENT_ADTS_FRAME));
    }
    muxer_.write_audio(out, kPtsOffset + audio_frames_sent_ * kAudioFrameTicks, audio);
    audio_frames_sent_ = due;
  }
  ++tick_;
  ++ticks_since_idr_;
  return {};
}

}  // namespace kirova::video
