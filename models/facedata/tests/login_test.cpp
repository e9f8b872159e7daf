// Launch at login over a scripted login item: the status read back after every change, the error of the
// last failed change, and approval pending counting as on.
#include <gtest/gtest.h>

#include "models/facedata/login.h"

namespace kirova::models {
namespace {

struct ScriptedLoginItem final : LoginItem {
  LoginItemStatus current = LoginItemStatus::disabled;
  std::optional<std::string> refusal;
  // What a successful change turns the status into; approval pending when set.
  bool needs_approval = false;
  std::vector<bool> asked;

  LoginItemStatus status() const override { return current; }
  base::Result<void> set(bool enabled) override {
    asked.push_back(enabled);
    if (refusal) return base::fail(*refusal);
    current = !enabled         ? LoginItemStatus::disabled
              : needs_approval ? LoginItemStatus::requires_approval
                               : LoginItemStatus::enabled;
    return {};
  }
};

TEST(LaunchAtLogin, ApprovalPendingCountsAsOn) {
  const std::pair<LoginItemStatus, bool> cases[] = {{LoginItemStatus::enabled, true},
                                                    {LoginItemStatus::disabled, false},
                                                    {LoginItemStatus::requires_approval, true}};
  for (auto [status, on] : cases) {
    auto item = std::make_shared<ScriptedLoginItem>();
    item->current = status;
    LaunchAtLogin login(item);
    EXPECT_EQ(login.status(), status);
    EXPECT_EQ(login.launches_at_login(), on);
  }
}

TEST(LaunchAtLogin, AFailedChangeIsKeptUntilOneSucceeds) {
  auto item = std::make_shared<ScriptedLoginItem>();
  LaunchAtLogin login(item);
  int errors = 0, statuses = 0;
  QObject::connect(&login, &LaunchAtLogin::error_changed, [&] { ++errors; });
  QObject::connect(&login, &LaunchAtLogin::status_changed, [&] { ++statuses; });

  item->refusal = "Operation not permitted";
  login.set_launches_at_login(true);
  EXPECT_EQ(login.error(), "Operation not permitted");
  EXPECT_EQ(login.status(), LoginItemStatus::disabled) << "the status read back, whatever was asked";
  login.set_launches_at_login(true);
  EXPECT_EQ(errors, 1) << "the same text notifies once";
  EXPECT_EQ(statuses, 0);

  item->refusal.reset();
  item->needs_approval = true;
  login.set_launches_at_login(true);
  EXPECT_EQ(login.error(), std::nullopt);
  EXPECT_EQ(login.status(), LoginItemStatus::requires_approval);
  EXPECT_TRUE(login.launches_at_login());
  EXPECT_EQ(item->asked, (std::vector<bool>{true, true, true}));
}

TEST(LaunchAtLogin, RefreshReadsAChangeMadeElsewhere) {
  auto item = std::make_shared<ScriptedLoginItem>();
  LaunchAtLogin login(item);
  item->current = LoginItemStatus::enabled;
  EXPECT_EQ(login.status(), LoginItemStatus::disabled) << "never polled";
  login.refresh_status();
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

// Without a usable login item (the program's path unreadable) the switch stays off and says why.
TEST(LaunchAtLogin, WithoutALoginItemItStaysOffAndSaysWhy) {
  LaunchAtLogin absent(nullptr);
  EXPECT_EQ(absent.status(), LoginItemStatus::disabled);
  absent.set_launches_at_login(true);
  EXPECT_EQ(absent.error(), "Lumetra can't start at login: no login item was given");
  EXPECT_FALSE(absent.launches_at_login());

  LaunchAtLogin unreadable(std::make_shared<UnavailableLoginItem>(
      base::Error("No such file or directory").context("the running program's path")));
  unreadable.set_launches_at_login(false);
  EXPECT_EQ(unreadable.error(), std::nullopt) << "turning off what is off is no failure";
  unreadable.set_launches_at_login(true);
  EXPECT_EQ(unreadable.error(),
            "Lumetra can't start at login: the running program's path: No such file or directory");
  EXPECT_EQ(unreadable.status(), LoginItemStatus::disabled);
}

}  // namespace
}  // namespace kirova::models
