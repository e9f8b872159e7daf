// Render threads under a gate: results, crashes, the limit, the overdue count and its refusals.
#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/render_gate.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

RenderResult page_only(std::string text) {
  return RenderResult{nullptr, std::make_shared<const std::string>(text)};
}

// Waits (a generous while) for the gate's count to reach `value`.
bool overdue_becomes(const RenderGate& gate, std::uint64_t value) {
  for (int i = 0; i < 3000; ++i) {
    if (gate.overdue->load() == value) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(LimitSeconds, WritesTheShortestDecimal) {
  EXPECT_EQ(limit_seconds(5s), "5");
  EXPECT_EQ(limit_seconds(250ms), "0.25");
  EXPECT_EQ(limit_seconds(1500ms), "1.5");
  EXPECT_EQ(limit_seconds(1ns), "0.000000001");
}

TEST(RunGated, ReturnsTheResultFromANamedThread) {
  RenderGate gate;
  std::string name;
  auto result = run_gated(gate, [&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    return base::Result<RenderResult>(page_only("page"));
  });
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(*result->page, "page");
  EXPECT_EQ(name, "kirova-render");
  EXPECT_EQ(gate.overdue->load(), 0u);
}

TEST(RunGated, PassesTheJobsErrorAndReportsACrash) {
  RenderGate gate;
  auto failed = run_gated(gate, [] { return base::Result<RenderResult>(base::fail("template broke")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "template broke");

  auto crashed = run_gated(gate, []() -> base::Result<RenderResult> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().to_string(), "the renderer crashed drawing the frame");
  EXPECT_EQ(gate.overdue->load(), 0u);
}

// Runaway drawings: each blocks until the test lets it go.
class Runaways : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& release : releases_) release.set_value();
    overdue_becomes(gate_, 0);
  }

  base::Result<RenderResult> start_runaway() {
    auto& release = releases_.emplace_back();
    auto gate = release.get_future().share();
    return run_gated(gate_, [gate, this] {
      started_.fetch_add(1);
      gate.wait();
      return base::Result<RenderResult>(page_only("late"));
    });
  }

  void release(std::size_t index) {
    releases_.at(index).set_value(), releases_.erase(releases_.begin() + index);
  }

  RenderGate gate_{.limit = 50ms};
  std::atomic<int> started_{0};
  std::vector<std::promise<void>> releases_;
};

TEST_F(Runaways, AreAbandonedAtTheLimitAndCounted) {
  auto first = start_runaway();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().to_string(), "the frame took more than 0.05 s to draw");
  EXPECT_EQ(gate_.overdue->load(), 1u);
  auto second = start_runaway();
  ASSERT_FALSE(second);
  EXPECT_EQ(gate_.overdue->load(), 2u);
  EXPECT_EQ(started_.load(), 2);
}

TEST_F(Runaways, TwoOverdueRefuseWithoutStartingAThreadUntilOneEnds) {
  ASSERT_FALSE(start_runaway());
  ASSERT_FALSE(start_runaway());
  auto refused = run_gated(gate_, [this] {
    started_.fetch_add(1);
    return base::Result<RenderResult>(page_only("x"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().to_string(),
      "2 frames that took more than 0.05 s are still being drawn; nothing more is drawn until they finish");
  EXPECT_EQ(started_.load(), 2);

  release(0);
  ASSERT_TRUE(overdue_becomes(gate_, 1));
  gate_.limit = 10min;  // this drawing must not be given up on, however busy the machine
  auto drawn = run_gated(gate_, [] { return base::Result<RenderResult>(page_only("again")); });
  ASSERT_TRUE(drawn) << drawn.error().to_string();
  EXPECT_EQ(*drawn->page, "again");
}

TEST_F(Runaways, AnAbandonedJobLetsGoOfItsCopiesWhenItEnds) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  auto& release_job = releases_.emplace_back();
  auto go = release_job.get_future().share();
  auto result = run_gated(gate_, [go, held = std::move(held)] {
    go.wait();
    return base::Result<RenderResult>(page_only(std::to_string(*held)));
  });
  ASSERT_FALSE(result);
  EXPECT_FALSE(watch.expired());
  release(0);
  ASSERT_TRUE(overdue_becomes(gate_, 0));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kirova::engine
