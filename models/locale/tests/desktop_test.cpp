// The locale id from the environment's variables, and GNOME's clock setting read and followed through
// GSettings' in-memory backend.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/testing/peers.h"
#include "models/locale/desktop.h"

namespace kirova::models {
namespace {

TEST(LocaleIdFromEnvironment, FirstSetVariableWithoutCodesetOrModifier) {
  using Env = std::map<std::string, std::string>;
  const std::pair<Env, const char*> cases[] = {
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "fi_FI.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "de_DE"},
      {{{"LC_ALL", ""}, {"LC_TIME", "fi_FI.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "fi_FI"},
      {{{"LANG", "en_GB.utf8"}}, "en_GB"},
      {{{"LANG", "de_DE@euro"}}, "de_DE"},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr_RS"},
      {{{"LANG", "ar_EG"}}, "ar_EG"},
      {{{"LANG", "C.UTF-8"}}, "en_US_POSIX"},
      {{{"LC_ALL", "POSIX"}}, "en_US_POSIX"},
      {{}, "en_US_POSIX"},
  };
  for (const auto& [env, expected] : cases) {
    EXPECT_EQ(locale_id_from_environment([&](const char* name) -> std::optional<std::string> {
                auto found = env.find(name);
                if (found == env.end()) return std::nullopt;
                return found->second;
              }),
              expected);
  }
}

QCoro::Task<> count(int* relabels) {
  ++*relabels;
  co_return;
}

class DesktopClock : public testing::Test {
 protected:
  void SetUp() override {
    // The memory backend keeps the test away from the user's own settings.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (schema == nullptr)
      KIROVA_PEER_MISSING() << "GNOME's desktop schemas (gsettings-desktop-schemas) are not installed";
    g_settings_schema_unref(schema);
    writer_ = g_settings_new("org.gnome.desktop.interface");
  }
  void TearDown() override {
    if (writer_ != nullptr) g_object_unref(writer_);
  }
  void set_clock(const char* value) {
    g_settings_set_string(writer_, "clock-format", value);
    g_settings_sync();
  }
  // GSettings announces changes from GLib's main context; the Qt loop then runs the posted work.
  static void deliver() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    settle();
  }

  GSettings* writer_ = nullptr;
};

TEST_F(DesktopClock, ReadsTheClockFormat) {
  DesktopClockSetting clock;
  ASSERT_TRUE(clock.available());
  set_clock("12h");
  EXPECT_EQ(clock.hour_cycle(), HourCycle::one_to_twelve);
  set_clock("24h");
  EXPECT_EQ(clock.hour_cycle(), HourCycle::zero_to_twenty_three);
}

TEST_F(DesktopClock, FollowerNoticesAChangeOfTheSetting) {
  set_clock("24h");
  DesktopClockSetting clock;
  LocaleNotices notices;
  clock.post_changes_to(notices);
  std::vector<std::string> applied;
  int relabels = 0;
  LocaleFollower follower(
      [&] {
        return Locale{"en_GB", clock.hour_cycle()};
      },
      notices, [&](const LocaleFormat& format) { applied.push_back(format.time_pattern); },
      [&relabels] { return count(&relabels); });
  follower.start();
  set_clock("12h");
  deliver();
  EXPECT_EQ(applied, (std::vector<std::string>{"HH:mm", "h:mm\u202fa"}));
  EXPECT_EQ(relabels, 1);
}

}  // namespace
}  // namespace kirova::models
