// LiveStatus: the tv_error rule keeps last_error in step, and copies never see half a write.
#include "engine/state/live_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kirova::engine {
namespace {

TEST(LiveStatus, SetTvErrorKeepsLastErrorInStep) {
  using Text = std::optional<std::string>;
  struct Case {
    Text face_error, old_tv_error, message;
    Text tv_error, last_error;
  };
  const Case cases[] = {
      {"face broke", std::nullopt, "no answer", "tv: no answer", "tv: no answer"},
      {"face broke", "tv: old", std::nullopt, std::nullopt, "face broke"},
      {std::nullopt, "tv: old", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "", "tv: ", "tv: "},
  };
  for (const auto& c : cases) {
    LiveStatus live(CastStatus{.phase = CastPhase::connecting(),
                               .tv_name = "Living room",
                               .tv_state = "",
                               .stream_url = "http://127.0.0.1:1/live.ts",
                               .redraws = 1,
                               .tv_error = c.old_tv_error,
                               .face_error = c.face_error,
                               .last_error = c.old_tv_error ? c.old_tv_error : c.face_error});
    live.lock().set_tv_error(c.message);
    const CastStatus status = live.copy();
    EXPECT_EQ(status.tv_error, c.tv_error);
    EXPECT_EQ(status.last_error, c.last_error);
    EXPECT_EQ(status.face_error, c.face_error);
  }
}

TEST(LiveStatus, CopiesTakenDuringWritesAreWhole) {
  LiveStatus live(CastStatus{});
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (std::uint64_t n = 2; n < 2000; ++n) {
      auto status = live.lock();
      status->redraws = n;
      status->tv_state = std::to_string(n);
      status->phase = n % 2 ? CastPhase::casting() : CastPhase::reconnecting();
    }
    done = true;
  });
  while (!done) {
    const CastStatus copy = live.copy();
    if (copy.redraws == 1) continue;
    ASSERT_EQ(copy.tv_state, std::to_string(copy.redraws));
    ASSERT_EQ(copy.phase.is(recovery::PhaseKind::Casting), copy.redraws % 2 == 1);
  }
  writer.join();
  EXPECT_EQ(live.copy().redraws, 1999u);
}

}  // namespace
}  // namespace kirova::engine
