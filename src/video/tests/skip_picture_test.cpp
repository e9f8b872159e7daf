// Repeated pictures: the slice syntax read from the encoder's own parameter sets, skipped pictures read
// back field by field, the encoder's slices renumbered (wrapping) with nothing else changed, and a
// stream of repeats that ffmpeg decodes as exact copies of the picture before.
#include "video/skip_picture.h"
#include "base/testing/peers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "video/stream_encoder.h"
#include "video/tests/command.h"
#include "video/tests/test_frames.h"

namespace kirova::video {
namespace {

using kirova::testing::have_tool;
using kirova::testing::run_command;

// The encoder's first picture (with its SPS and PPS) and its second, at 64x48.
struct EncodedPair {
  std::vector<std::uint8_t> idr, p;
};

EncodedPair encode_two() {
  auto encoder = StreamEncoder::create(2);
  EXPECT_TRUE(encoder);
  auto idr = encoder->encode(*testing::pattern_frame(64, 48, 0)->yuv, 0);
  auto p = encoder->encode(*testing::pattern_frame(64, 48, 1)->yuv, 500);
  EXPECT_TRUE(idr && p);
  return {idr ? idr->units : std::vector<std::uint8_t>{}, p ? p->units : std::vector<std::uint8_t>{}};
}

// Exp-Golomb and fixed fields of an RBSP, for reading back what was written.
struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  std::uint32_t bits(std::uint32_t n) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i, ++at) v = v << 1 | ((bytes.at(at / 8) >> (7 - at % 8)) & 1);
    return v;
  }
  std::uint32_t ue() {
    std::uint32_t zeros = 0;
    while (bits(1) == 0) ++zeros;
    return (1u << zeros) - 1 + bits(zeros);
  }
};

TEST(SkipPicture, ReadsTheEncodersSyntax) {
  const EncodedPair pair = encode_two();
  auto syntax = read_slice_syntax(pair.idr);
  ASSERT_TRUE(syntax);
  EXPECT_EQ(syntax->macroblocks, 4u * 3u);
  EXPECT_GE(syntax->frame_num_bits, 4u);
  EXPECT_GE(syntax->poc_lsb_bits, 4u);
  // A P picture carries no parameter sets.
  EXPECT_FALSE(read_slice_syntax(pair.p));
}

TEST(SkipPicture, WritesAReferencePOfSkippedMacroblocks) {
  const SliceSyntax syntax{
      .frame_num_bits = 15, .poc_lsb_bits = 16, .pps_id = 0, .macroblocks = 3600, .deblocking_control = true};
  const std::vector<std::uint8_t> unit = skipped_picture(syntax, 0x7FFF, 0x1234);
  ASSERT_GE(unit.size(), 6u);
  EXPECT_EQ(std::vector(unit.begin(), unit.begin() + 5), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x61}));
  const std::vector<std::uint8_t> rbsp(unit.begin() + 5, unit.end());  // no 00 00 here to escape
  Reader r{rbsp};
  EXPECT_EQ(r.ue(), 0u);           // first_mb_in_slice
  EXPECT_EQ(r.ue(), 0u);           // slice_type P
  EXPECT_EQ(r.ue(), 0u);           // pic_parameter_set_id
  EXPECT_EQ(r.bits(15), 0x7FFFu);  // frame_num
  EXPECT_EQ(r.bits(16), 0x1234u);  // pic_order_cnt_lsb
  EXPECT_EQ(r.bits(3), 0u);        // no override, no list change, sliding window
  EXPECT_EQ(r.ue(), 0u);           // slice_qp_delta 0
  EXPECT_EQ(r.ue(), 1u);           // deblocking off
  EXPECT_EQ(r.ue(), 3600u);        // mb_skip_run: all of them
  EXPECT_EQ(r.bits(1), 1u);        // rbsp_stop_one_bit
  EXPECT_EQ(r.at, (rbsp.size() - 1) * 8 + (8 - __builtin_ctz(rbsp.back())));
}

TEST(SkipPicture, RenumbersTheEncodersSlicesAndNothingElse) {
  const EncodedPair pair = encode_two();
  auto syntax = read_slice_syntax(pair.idr);
  ASSERT_TRUE(syntax);
  auto plain = pair.p;
  auto before = renumber_slices(plain, *syntax, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(plain, pair.p) << "no renumbering leaves the bytes alone";
  const std::uint32_t frame_wrap = 1u << syntax->frame_num_bits, poc_wrap = 1u << syntax->poc_lsb_bits;
  for (std::uint32_t frames : {1u, 7u, frame_wrap - before->frame_num, poc_wrap / 2 + 3}) {
    SCOPED_TRACE(frames);
    auto moved = pair.p;
    auto after = renumber_slices(moved, *syntax, frames);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->frame_num, (before->frame_num + frames) % frame_wrap);
    EXPECT_EQ(after->poc_lsb, (before->poc_lsb + 2 * frames) % poc_wrap);
    // Read again, the new numbers are there; moved back by the rest of the wrap, the bytes are the
    // encoder's own.
    auto again = moved;
    auto read = renumber_slices(again, *syntax, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frame_num, after->frame_num);
    EXPECT_EQ(read->poc_lsb, after->poc_lsb);
  }
  auto wrapped = pair.p;
  ASSERT_TRUE(renumber_slices(wrapped, *syntax, poc_wrap));  // a whole turn of both counters
  EXPECT_EQ(wrapped, pair.p);
}

// A still stream with changes now and then: every repeat is a small skipped picture that decodes to
// exactly the picture before it, and the pictures the encoder makes after repeats decode cleanly.
TEST(SkipPictureWithFfmpeg, RepeatsDecodeAsExactCopies) {
  if (!have_tool("ffmpeg")) KIROVA_PEER_MISSING() << "ffmpeg is not installed";
  constexpr int kTicks = 30;
  auto phase = [](int n) { return static_cast<std::uint32_t>(n < 14 ? 0 : n < 17 ? 1 : n < 22 ? 5 : 9); };
  auto path =
      std::filesystem::temp_directory_path() / ("kirova-repeats-" + std::to_string(::getpid()) + ".ts");
  std::vector<std::size_t> video_sizes;
  {
    auto encoder = StreamEncoder::create(2);
    ASSERT_TRUE(encoder);
    std::ofstream file(path, std::ios::binary);
    std::shared_ptr<const Frame> frame;
    for (int n = 0; n < kTicks; ++n) {
      if (n == 0 || phase(n) != phase(n - 1)) frame = testing::pattern_frame(320, 240, phase(n));
      std::vector<std::uint8_t> out;
      ASSERT_TRUE(encoder->tick(frame, out));
      video_sizes.push_back(out.size());
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
  }
  const std::string file = "'" + path.string() + "'";
  auto decode = run_command("ffmpeg -nostdin -v error -i " + file + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, "");
  auto frames = run_command("ffmpeg -nostdin -v error -i " + file + " -map 0:v -f framemd5 - 2>&1");
  ASSERT_EQ(frames.status, 0);
  std::vector<std::string> md5s;
  std::istringstream lines(frames.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
  }
  ASSERT_EQ(md5s.size(), static_cast<std::size_t>(kTicks));
  for (int n = 1; n < kTicks; ++n) {
    // Tick 10 is the forced IDR picture: the same scene, coded afresh.
    const bool repeat = phase(n) == phase(n - 1) && n != 10;
    SCOPED_TRACE(n);
    if (repeat) {
      EXPECT_EQ(md5s[n], md5s[n - 1]);
      EXPECT_LE(video_sizes[n], 3 * 188u);  // one TS packet of video, two of the tick's audio
    } else if (phase(n) != phase(n - 1)) {
      EXPECT_NE(md5s[n], md5s[n - 1]);
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kirova::video
