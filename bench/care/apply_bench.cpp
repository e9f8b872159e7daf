// care::apply on a 1280×720 RGBA frame: each shift alone, dimming alone, and both (the goal is under 2 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "care/care.h"

namespace {

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;

void run(benchmark::State& state, kirova::care::CareFrame care) {
  std::vector<std::uint8_t> frame(std::size_t{WIDTH} * HEIGHT * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 5120);
  for (auto _ : state) {
    auto result = kirova::care::apply(care, frame, WIDTH, HEIGHT);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frame.size()));
}

void shift_x(benchmark::State& state) { run(state, {-2, 0, 100}); }
void shift_y(benchmark::State& state) { run(state, {0, 2, 100}); }
void dim(benchmark::State& state) { run(state, {0, 0, 50}); }
void shift_and_dim(benchmark::State& state) { run(state, {-1, -1, 30}); }

BENCHMARK(shift_x)->Unit(benchmark::kMicrosecond);
BENCHMARK(shift_y)->Unit(benchmark::kMicrosecond);
BENCHMARK(dim)->Unit(benchmark::kMicrosecond);
BENCHMARK(shift_and_dim)->Unit(benchmark::kMicrosecond);

}  // namespace
