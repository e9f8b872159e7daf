// One stream tick at 1280x720 and 2 frames a second (encode and mux), for a still dashboard and for
// pictures that change every tick, with the stream's byte rate and the CPU share of one stream.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "video/frame.h"
#include "video/stream_encoder.h"

namespace {

using kirova::video::Frame;

constexpr std::uint32_t kWidth = 1280, kHeight = 720, kFps = 2;

enum class Change { None, Region, Everywhere };

// A dashboard-like picture: soft gradient panels; `phase` moves a clock-sized block of busy detail
// (Region) or shifts the whole picture (Everywhere).
std::shared_ptr<const Frame> picture(Change change, std::uint32_t phase) {
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  const std::uint32_t shift = change == Change::Everywhere ? phase * 7 : 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
      const std::uint32_t sx = x + shift;
      const bool panel = (sx / 320 + y / 240) % 2 == 0;
      p[0] = static_cast<std::uint8_t>(panel ? 30 + y / 8 : 200 - sx % 320 / 4);
      p[1] = static_cast<std::uint8_t>(panel ? 40 + sx % 320 / 5 : 60);
      p[2] = static_cast<std::uint8_t>(panel ? 90 : 40 + y % 240 / 3);
      p[3] = 255;
      const bool clock = x >= 80 && x < 560 && y >= 80 && y < 240;
      if (change == Change::Region && clock && ((x * 7 + y * 13 + phase * 31) / 9) % 5 == 0) {
        p[0] = p[1] = p[2] = 250;
      }
    }
  }
  return std::make_shared<const Frame>(kirova::video::rgba_to_i420({}, rgba, kWidth, kHeight).value());
}

void BM_StreamTick(benchmark::State& state, Change change) {
  // Pictures are made beforehand: a tick only encodes and muxes.
  std::vector<std::shared_ptr<const Frame>> pictures;
  for (std::uint32_t i = 0; i < (change == Change::None ? 1u : 16u); ++i)
    pictures.push_back(picture(change, i));
  auto encoder = kirova::video::StreamEncoder::create(kFps).value();
  std::vector<std::uint8_t> out;
  out.reserve(256 * 1024);
  std::uint64_t bytes = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    out.clear();
    if (!encoder.tick(pictures[n++ % pictures.size()], out)) state.SkipWithError("tick failed");
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  const double ticks = static_cast<double>(state.iterations());
  state.counters["stream_bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes) * kFps / ticks);
  // Share of one core a stream at 2 ticks a second takes: tick time x 2 per second.
  state.counters["cpu_share"] =
      benchmark::Counter(ticks / kFps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RgbaToI420(benchmark::State& state) {
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 128);
  for (auto _ : state) benchmark::DoNotOptimize(kirova::video::rgba_to_i420({}, rgba, kWidth, kHeight));
}

BENCHMARK_CAPTURE(BM_StreamTick, static, Change::None)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_StreamTick, changing_region, Change::Region)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_StreamTick, changing_everywhere, Change::Everywhere)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(BM_RgbaToI420)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
