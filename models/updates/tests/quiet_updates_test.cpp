// The quiet install on the virtual clock: two idle looks in a row run the action once, a busy look starts
// the count again, a new action replaces the old without a second poller, and cancel or drop ends it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "models/updates/quiet_updates.h"

namespace kirova::models {
namespace {

using std::chrono::seconds;

struct Fixture {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::deque<bool> answers;  // what the idle test says at each look; idle once they run out
  int looks = 0;
  std::vector<std::string> ran;
  QuietUpdates quiet{[this] {
                       ++looks;
                       if (answers.empty()) return true;
                       const bool idle = answers.front();
                       answers.pop_front();
                       return idle;
                     },
                     clock};

  std::function<void()> action(std::string name) {
    return [this, name] { ran.push_back(name); };
  }
};

TEST(QuietUpdates, RunsOnceAfterTwoIdleLooksInARow) {
  struct Case {
    const char* name;
    std::deque<bool> answers;
    int runs_at_look;
  };
  const std::vector<Case> cases = {
      {"idle at every look", {}, 2},
      {"idle, busy, idle, idle", {true, false, true, true}, 4},
      {"busy, busy, idle, idle", {false, false}, 4},
      {"idle, busy, idle, busy, idle, idle", {true, false, true, false}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.answers = c.answers;
    f.quiet.install_when_idle(f.action("update"));
    settle();
    f.clock->advance(QuietUpdates::poll_interval * c.runs_at_look - seconds(1));
    EXPECT_TRUE(f.ran.empty());
    EXPECT_TRUE(f.quiet.is_waiting());
    f.clock->advance(seconds(1));
    EXPECT_EQ(f.ran, std::vector<std::string>{"update"});
    EXPECT_EQ(f.looks, c.runs_at_look);
    EXPECT_FALSE(f.quiet.is_waiting());

    // Nothing polls on once the action ran.
    EXPECT_EQ(f.clock->sleepers(), 0u);
    f.clock->advance(seconds(600));
    EXPECT_EQ(f.ran.size(), 1u);
    EXPECT_EQ(f.looks, c.runs_at_look);
  }
}

TEST(QuietUpdates, ANewActionReplacesTheOldAndStartsTheCountAgain) {
  Fixture f;
  f.quiet.install_when_idle(f.action("first"));
  settle();
  f.clock->advance(seconds(30));
  EXPECT_EQ(f.quiet.idle_looks(), 1);

  f.quiet.install_when_idle(f.action("second"));
  settle();
  EXPECT_EQ(f.quiet.idle_looks(), 0);
  EXPECT_EQ(f.clock->sleepers(), 1u) << "no second polling task";
  f.clock->advance(seconds(30));
  EXPECT_TRUE(f.ran.empty()) << "one idle look since the new action";
  f.clock->advance(seconds(30));
  EXPECT_EQ(f.ran, std::vector<std::string>{"second"});
}

TEST(QuietUpdates, CancelDropsTheActionAndALaterOneStartsAfresh) {
  Fixture f;
  f.quiet.cancel();  // nothing waits: nothing changes
  EXPECT_FALSE(f.quiet.is_waiting());
  settle();
  EXPECT_EQ(f.clock->sleepers(), 0u);

  f.quiet.install_when_idle(f.action("dropped"));
  settle();
  f.clock->advance(seconds(30));
  f.quiet.cancel();
  EXPECT_FALSE(f.quiet.is_waiting());
  EXPECT_EQ(f.clock->sleepers(), 0u) << "the sleeping task ends at once";
  f.clock->advance(seconds(300));
  EXPECT_TRUE(f.ran.empty());
  EXPECT_EQ(f.looks, 1);

  f.quiet.install_when_idle(f.action("later"));
  settle();
  EXPECT_EQ(f.clock->sleepers(), 1u);
  f.clock->advance(seconds(60));
  EXPECT_EQ(f.ran, std::vector<std::string>{"later"});
}

TEST(QuietUpdates, DroppingTheRuleEndsPolling) {
  auto clock = std::make_shared<VirtualClock>();
  bool ran = false;
  int looks = 0;
  {
    QuietUpdates quiet(
        [&] {
          ++looks;
          return true;
        },
        clock);
    quiet.install_when_idle([&] { ran = true; });
    settle();
    clock->advance(seconds(30));
  }
  clock->advance(seconds(300));
  EXPECT_FALSE(ran);
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(QuietUpdates, LooksAtTheIntervalItIsGiven) {
  Fixture f;
  f.quiet.install_when_idle(f.action("update"), seconds(5));
  settle();
  f.clock->advance(seconds(9));
  EXPECT_TRUE(f.ran.empty());
  f.clock->advance(seconds(1));
  EXPECT_EQ(f.ran, std::vector<std::string>{"update"});
}

}  // namespace
}  // namespace kirova::models
