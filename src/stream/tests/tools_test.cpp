// The stream as real players and tools see it over HTTP: ffprobe and ffmpeg, GStreamer, curl.
#include <gtest/gtest.h>

#include "base/testing/peers.h"
#include "stream/tests/server_fixture.h"
#include "video/tests/command.h"

namespace kirova::stream {
namespace {

using kirova::testing::have_tool;
using kirova::testing::run_command;
using testing::ServerTest;

class Tools : public ServerTest {
 protected:
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
};

TEST_F(Tools, FfprobeAndFfmpegReadTheLiveStream) {
  if (!have_tool("ffprobe") || !have_tool("ffmpeg")) KIROVA_PEER_MISSING() << "ffmpeg is not installed";
  fps_ = 10;  // the tools probe a number of pictures before they report: keep the wait short
  start();
  auto streams = run_command(
      "timeout 20 ffprobe -v error -analyzeduration 1000000 -show_entries "
      "stream=codec_name,codec_type,width,height "
      "-of csv=p=0 " +
      url("/live.ts"));
  EXPECT_EQ(streams.status, 0);
  EXPECT_NE(streams.output.find("h264,video,64,48\n"), std::string::npos) << streams.output;
  EXPECT_NE(streams.output.find("aac,audio\n"), std::string::npos) << streams.output;
  // Two seconds of the stream decode without a single complaint.
  auto decode = run_command("timeout 20 ffmpeg -nostdin -v error -analyzeduration 1000000 -t 2 -i " +
                            url("/live.ts") + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, "");
}

TEST_F(Tools, GstreamerPlaysTheLiveStream) {
  if (!have_tool("gst-launch-1.0")) KIROVA_PEER_MISSING() << "GStreamer's gst-launch-1.0 is not installed";
  start();
  // The video sink reports every decoded picture it is handed; a decoded 64x48 I420 picture is 4608
  // bytes. A live stream never ends by itself: the player is interrupted once four pictures were
  // shown, or after a generous 60 s.
  const std::string picture = "chain   ******* (pictures:sink) (4608 bytes";
  const std::string out = "/tmp/kirova-gst-" + std::to_string(::getpid()) + ".txt";
  auto play =
      run_command("gst-launch-1.0 -v souphttpsrc location=" + url("/live.ts") +
                  " is-live=true ! decodebin name=d d. ! queue ! video/x-raw ! fakesink "
                  "name=pictures silent=false sync=true "
                  "d. ! queue ! audio/x-raw ! fakesink sync=true >" +
                  out + " 2>&1 & player=$!; for i in $(seq 600); do [ \"$(grep -cF '" + picture + "' " + out +
                  ")\" -ge 4 ] && break; kill -0 $player 2>/dev/null || break; sleep 0.1; done; "
                  "kill -INT $player; wait $player; cat " +
                  out);
  ::unlink(out.c_str());
  EXPECT_EQ(play.output.find("ERROR"), std::string::npos) << play.output;
  EXPECT_EQ(play.output.find("WARNING"), std::string::npos) << play.output;
  std::size_t pictures = 0;
  for (std::size_t at = 0; (at = play.output.find(picture, at)) != std::string::npos; ++at) {
    ++pictures;
  }
  EXPECT_GE(pictures, 4u) << play.output;
}

TEST_F(Tools, CurlFetchesADecodableFrame) {
  if (!have_tool("curl") || !have_tool("ffprobe"))
    KIROVA_PEER_MISSING() << "curl or ffprobe is not installed";
  start();
  const std::string path = "/tmp/kirova-frame-" + std::to_string(::getpid()) + ".jpg";
  auto fetch = run_command("curl -sS --max-time 10 -o " + path + " -w '%{http_code} %{content_type}' " +
                           url("/frame.jpg"));
  EXPECT_EQ(fetch.status, 0);
  EXPECT_EQ(fetch.output, "200 image/jpeg");
  EXPECT_EQ(base::read_file(path).value_or(""),
            base::read_file(std::string(KIROVA_TEST_DATA) + "/frame.jpg").value());
  auto probe =
      run_command("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + path);
  EXPECT_EQ(probe.output, "mjpeg,64,48\n");
  auto decode = run_command("ffmpeg -nostdin -v error -i " + path + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, "");
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace kirova::stream
