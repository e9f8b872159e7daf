// The stream encoder: refused frame rates, the tick clocks and cadence, and the stream checked by ffmpeg.
#include "video/stream_encoder.h"
#include "base/testing/peers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ts/tests/reader.h"
#include "video/tests/command.h"
#include "video/tests/test_frames.h"

namespace kirova::video {
namespace {

using kirova::testing::have_tool;
using kirova::testing::run_command;
using ts::testing::read_units;
using ts::testing::Unit;

// An intra period is 60 seconds of pictures, so the product needs more than 32 bits to be judged:
// 71582789 * 60 is 4294967340, which would wrap to 44 in 32 bits and look like a small valid
// period.
TEST(StreamEncoder, RefusesFrameRatesItCannotRun) {
  struct Case {
    std::uint32_t fps;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {0, "frame rate 0: a stream needs at least 1 frame a second"},
      {1, nullptr},
      {71'582'788, nullptr},  // 60 s of pictures: 4 294 967 280, the last that fits 32 bits
      {71'582'789,
       "frame rate 71582789: an intra period of 4294967340 pictures is more than the encoder holds"},
      {4'294'967'295u,
       "frame rate 4294967295: an intra period of 257698037700 pictures is more than the encoder holds"},
  };
  for (const auto& c : cases) {
    auto encoder = StreamEncoder::create(c.fps);
    if (c.message == nullptr) {
      EXPECT_TRUE(encoder) << c.fps;
    } else {
      // The fatal form is needed because the next line reads error(), which exists only on a
      // refused create.
      ASSERT_FALSE(encoder) << c.fps;
      EXPECT_EQ(encoder.error().to_string(), c.message);
    }
  }
}

// What one tick wrote, read back from its bytes.
struct TickRecord {
  // Set when a unit on PID 0, the program association table, was read from the tick's bytes.
  bool tables = false;
  std::optional<Unit> video;
  std::optional<Unit> audio;
};

// Runs an encoder for a number of ticks and reads each tick's transport packets back. The
// continuity state lives in the fixture, so it carries on from one tick to the next, while each
// test starts from zeros.
class Ticks : public ::testing::Test {
 protected:
  // Uses EXPECT throughout, as the fatal ASSERT forms compile only in functions returning void.
  // The phase is the tick number, so in these short runs each picture differs from the one before.
  std::vector<TickRecord> run(std::uint32_t fps, int ticks) {
    auto encoder = StreamEncoder::create(fps);
    EXPECT_TRUE(encoder);
    std::vector<TickRecord> records;
    for (int n = 0; n < ticks; ++n) {
      std::vector<std::uint8_t> out;
      auto ok = encoder->tick(testing::pattern_frame(64, 48, static_cast<std::uint32_t>(n)), out);
      EXPECT_TRUE(ok) << (ok ? "" : ok.error().to_string());
      TickRecord record;
      for (auto& unit : read_units(out, continuity_)) {
        if (unit.pid == 0x0000) record.tables = true;
        if (unit.pid == 0x0100) record.video = std::move(unit);
        if (unit.pid == 0x0101) record.audio = std::move(unit);
      }
      records.push_back(std::move(record));
    }
    EXPECT_EQ(encoder->next_tick(), static_cast<std::uint64_t>(ticks));
    return records;
  }

  // One entry for each possible 13-bit PID.
  std::uint8_t continuity_[0x2000] = {};
};

TEST_F(Ticks, ClocksAndTablesAtTwoFramesASecond) {
  auto records = run(2, 12);
  for (std::size_t n = 0; n < records.size(); ++n) {
    const auto& r = records[n];
    ASSERT_TRUE(r.video) << n;
    // Timestamps run at 90 kHz, so half a second is 45000, and a picture is shown 63000 (0.7 s)
    // after its clock reference. The PCR counts at 27 MHz, hence the 300: tick 3 has PTS 198000
    // and PCR 40500000.
    EXPECT_EQ(r.video->pts(), 63000 + n * 45000) << n;
    EXPECT_EQ(r.video->pcr, n * 45000 * 300) << n;
    // Tick 0 and the forced IDR picture five seconds in are the only key pictures here.
    const bool key = n == 0 || n == 10;
    EXPECT_EQ(r.video->random_access, key) << n;
    EXPECT_EQ(r.tables, key) << n;
    // Each picture's data opens with a start code and an access unit delimiter (NAL type 9).
    EXPECT_EQ(std::vector(r.video->pes_data().begin(), r.video->pes_data().begin() + 6),
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0x09, 0xF0}))
        << n;
  }
  // The audio cadence: 23, 23, 24 frames, each PES stamped where the last one ended.
  const std::uint64_t expected_frames[] = {23, 23, 24};
  // Audio frames sent so far. A frame is 1024 samples, 1920 units at 90 kHz, and half a second at
  // 48 kHz holds 23.4375 of them. Only whole frames are sent: the running totals 23.4, 46.9 and
  // 70.3 round down to 23, 46 and 70, which gives 23, 23 and 24.
  std::uint64_t sent = 0;
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(records[n].audio) << n;
    EXPECT_EQ(records[n].audio->pts(), 63000 + sent * 1920) << n;
    ASSERT_EQ(records[n].audio->pes_data().size(), expected_frames[n] * 13) << n;
    for (std::uint64_t f = 0; f < expected_frames[n]; ++f) {
      EXPECT_TRUE(std::equal(std::begin(SILENT_ADTS_FRAME), std::end(SILENT_ADTS_FRAME),
                             records[n].audio->pes_data().begin() + static_cast<std::ptrdiff_t>(f * 13)));
    }
    sent += expected_frames[n];
  }
  // 63000 + 23 * 1920. The second picture's PTS is 108000, so the audio starts 840 units ahead of
  // it, less than one frame.
  EXPECT_EQ(records[1].audio->pts(), 107160u);
}

// A second holds 46.875 audio frames, so the totals 46, 93 and 140 give 46, 47 and 47.
TEST_F(Ticks, AudioCadenceAtOneFrameASecond) {
  auto records = run(1, 3);
  std::vector<std::size_t> frames;
  for (const auto& r : records) frames.push_back(r.audio ? r.audio->pes_data().size() / 13 : 0);
  EXPECT_EQ(frames, (std::vector<std::size_t>{46, 47, 47}));
  EXPECT_EQ(records[1].video->pts(), 63000u + 90000u);
}

// The width changes at tick 2, and the tables on PID 0 stand for a key picture. Four ticks at two
// a second end well before the forced one at tick 10, so only the first picture and the size
// change can explain a key. Tick 3 keeps the new size and must not be one.
TEST_F(Ticks, ASizeChangeStartsAKeyPicture) {
  auto encoder = StreamEncoder::create(2);
  ASSERT_TRUE(encoder);
  std::vector<bool> keys;
  for (std::uint32_t n = 0; n < 4; ++n) {
    std::vector<std::uint8_t> out;
    const std::uint32_t width = n < 2 ? 64 : 96;
    ASSERT_TRUE(encoder->tick(testing::pattern_frame(width, 48, n), out));
    bool tables = false;
    for (const auto& unit : read_units(out, continuity_)) tables |= unit.pid == 0x0000;
    keys.push_back(tables);
  }
  EXPECT_EQ(keys, (std::vector<bool>{true, false, true, false}));
}

// The non-empty lines of a tool's csv output, without the trailing comma a packet with side data gets.
std::vector<std::string> output_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The stream as a real demuxer and decoder see it.
TEST(StreamEncoderWithFfmpeg, TwelveSecondsDecodeCleanly) {
  if (!have_tool("ffprobe") || !have_tool("ffmpeg"))
    KIROVA_PEER_MISSING() << "ffmpeg and ffprobe are not installed";
  constexpr std::uint32_t kFps = 2, kWidth = 320, kHeight = 240;
  constexpr int kTicks = 24;
  auto path =
      std::filesystem::temp_directory_path() / ("kirova-stream-" + std::to_string(::getpid()) + ".ts");
  {
    auto encoder = StreamEncoder::create(kFps);
    ASSERT_TRUE(encoder);
    // The enclosing block closes the file, which flushes it, before the tools below read it.
    std::ofstream file(path, std::ios::binary);
    std::vector<std::uint8_t> out;
    for (int n = 0; n < kTicks; ++n) {
      // The buffer is reused, so it is emptied to keep one tick's bytes out of the next write.
      out.clear();
      // Still for the first seconds, then changing every tick.
      ASSERT_TRUE(encoder->tick(testing::pattern_frame(kWidth, kHeight, n < 6 ? 0 : n), out));
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
  }
  const std::string file = "'" + path.string() + "'";

  // Streams are listed once under the program and once alone: keep each line once.
  auto streams = run_command(
      "ffprobe -v error -show_entries stream=codec_name,codec_type,width,height,sample_rate,"
      "channels -of csv=p=0 " +
      file);
  EXPECT_EQ(streams.status, 0);
  std::vector<std::string> stream_lines;
  for (const auto& line : output_lines(streams.output)) {
    if (std::find(stream_lines.begin(), stream_lines.end(), line) == stream_lines.end())
      stream_lines.push_back(line);
  }
  EXPECT_EQ(stream_lines, (std::vector<std::string>{"h264,video,320,240", "aac,audio,48000,2"}));

  auto video =
      run_command("ffprobe -v error -select_streams v -show_entries packet=pts,flags -of csv=p=0 " + file);
  EXPECT_EQ(video.status, 0);
  std::vector<std::string> expected_video;
  for (int n = 0; n < kTicks; ++n) {
    // Ticks 1 to 5 repeat the first picture and must still give one packet each, at the usual
    // spacing and without the key flag.
    expected_video.push_back(std::to_string(63000 + n * 45000) + (n == 0 || n == 10 ? ",K_" : ",__"));
  }
  EXPECT_EQ(output_lines(video.output), expected_video);

  auto audio =
      run_command("ffprobe -v error -select_streams a -show_entries packet=pts,flags -of csv=p=0 " + file);
  EXPECT_EQ(audio.status, 0);
  std::vector<std::string> expected_audio;
  // Twelve seconds hold 576000 samples, which is 562.5 frames, and the shift by 10 rounds this
  // down to 562 whole ones.
  for (int n = 0; n < (kTicks * 48000 / 2) >> 10; ++n)
    expected_audio.push_back(std::to_string(63000 + n * 1920) + ",K_");
  EXPECT_EQ(output_lines(audio.output), expected_audio);

  // At this log level ffmpeg prints only errors, and stderr is joined to the output, so an empty
  // output means that nothing was reported while decoding.
  auto decode = run_command("ffmpeg -nostdin -v error -i " + file + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, "");
  // The demuxer reports continuity gaps at debug level only. The exit status is grep's, which is 1
  // when the count is 0, so the test compares the printed count instead.
  auto continuity =
      run_command("ffmpeg -nostdin -v debug -i " + file + " -f null - 2>&1 | grep -c 'Continuity check'");
  EXPECT_EQ(continuity.output, "0\n");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kirova::video
