// The follower hands the format over once at start, again after a notice that changes it (then waits
// for the relabel), and ignores notices that change nothing or arrive after it is gone.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "models/locale/follower.h"

namespace kirova::models {
namespace {

// Collaborators that log what the follower does; the relabel waits until the test lets it finish.
struct Rig {
  Locale locale{"en_US", std::nullopt};
  LocaleNotices center;
  std::vector<std::string> log;
  Completion relabelled;
  std::unique_ptr<LocaleFollower> follower;

  Rig() {
    follower = std::make_unique<LocaleFollower>(
        [this] { return locale; }, center,
        [this](const LocaleFormat& format) { log.push_back("apply " + format.time_pattern); },
        [this] { return relabel(this); });
  }

  static QCoro::Task<> relabel(Rig* rig) {
    rig->log.push_back("relabel");
    co_await rig->relabelled.wait();
    rig->log.push_back("relabelled");
  }
};

TEST(LocaleFollower, StartsOnceWithoutRelabelling) {
  Rig rig;
  EXPECT_FALSE(rig.follower->last());
  rig.follower->start();
  rig.follower->start();
  settle();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa"}));
  ASSERT_TRUE(rig.follower->last());
  EXPECT_EQ(*rig.follower->last(), LocaleFormat::of(rig.locale));

  // Registered once: one notice, one change, one relabel.
  rig.locale = Locale{"en_GB", std::nullopt};
  rig.center.post();
  settle();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa", "apply HH:mm", "relabel"}));
  rig.relabelled.complete();
  settle();
  EXPECT_EQ(rig.log.back(), "relabelled");
}

TEST(LocaleFollower, NoticeWithoutChangeDoesNothing) {
  Rig rig;
  rig.follower->start();
  // Another locale with the very same format is no change either.
  rig.locale = Locale{"en_US", HourCycle::one_to_twelve};
  rig.center.post();
  settle();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa"}));
}

TEST(LocaleFollower, ChangeOfTheClockSettingReplacesTheFormatThenRelabels) {
  Rig rig;
  rig.follower->start();
  rig.locale.user_hour_cycle = HourCycle::zero_to_twenty_three;
  rig.center.post();
  // The notice is handled in a task of its own, not inside the poster's call.
  EXPECT_EQ(rig.log.size(), 1u);
  settle();
  EXPECT_EQ(rig.follower->last()->time_pattern, "HH:mm");
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa", "apply HH:mm", "relabel"}));

  // A second change while the first relabel still runs: both relabels run.
  rig.locale = Locale{"de_DE", HourCycle::one_to_twelve};
  rig.center.post();
  settle();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa", "apply HH:mm", "relabel",
                                               "apply h:mm\u202fa", "relabel"}));
  rig.relabelled.complete();
  settle();
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "relabelled"), 2);
}

TEST(LocaleFollower, FormatUpdatesDirectly) {
  Rig rig;
  EXPECT_TRUE(rig.follower->update());
  EXPECT_FALSE(rig.follower->update());
  rig.locale.id = "fi_FI";
  EXPECT_TRUE(rig.follower->update());
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa", "apply H.mm"}));
}

TEST(LocaleFollower, NoticeAfterTheFollowerIsGoneDoesNothing) {
  Rig rig;
  rig.follower->start();
  rig.locale.id = "de_DE";
  rig.center.post();
  rig.follower.reset();
  settle();
  rig.center.post();
  settle();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"apply h:mm\u202fa"}));
}

TEST(LocaleFollower, NoticeFromAnotherThreadIsHandledOnTheMainLoop) {
  Rig rig;
  const auto main_thread = std::this_thread::get_id();
  std::thread::id applied_on;
  LocaleFollower follower([&] { return rig.locale; }, rig.center,
                          [&](const LocaleFormat&) { applied_on = std::this_thread::get_id(); },
                          [&rig] { return Rig::relabel(&rig); });
  follower.start();
  rig.locale.id = "de_DE";
  std::thread poster([&] { rig.center.post(); });
  poster.join();
  settle();
  EXPECT_EQ(applied_on, main_thread);
  EXPECT_EQ(follower.last()->time_pattern, "HH:mm");
  rig.relabelled.complete();
  settle();
}

}  // namespace
}  // namespace kirova::models
