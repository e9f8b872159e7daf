// The locale id from the environment's variables, and the desktop's clock setting: GNOME's read and followed
// through GSettings' keyfile backend, only when set or on GNOME, and Plasma's time format, each in a
// private configuration folder.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/testing/peers.h"
#include "models/locale/desktop.h"

// The keyfile backend watches its file from GLib's own thread; GLib's locks are futexes ThreadSanitizer
// cannot see, so it reports GLib's string reads there as races.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\ncalled_from_lib:libgio-2.0.so.0\n";
}

namespace kirova::models {
namespace {

// GLib reads the configuration folder once, at its first use: the private one is set before the tests.
struct PrivateConfig {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kirova-locale-config-" + std::to_string(::getpid()));
  PrivateConfig() {
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
  }
  ~PrivateConfig() { std::filesystem::remove_all(folder); }
} private_config;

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
    setenv("XDG_CURRENT_DESKTOP", "Openbox", 1);
    setenv("LC_TIME", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    std::filesystem::remove(private_config.folder / "plasma-localerc");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (schema == nullptr)
      KIROVA_PEER_MISSING() << "GNOME's desktop schemas (gsettings-desktop-schemas) are not installed";
    g_settings_schema_unref(schema);
    writer_ = g_settings_new("org.gnome.desktop.interface");
    g_settings_reset(writer_, "clock-format");
    g_settings_sync();
  }
  void TearDown() override {
    if (writer_ != nullptr) g_object_unref(writer_);
  }
  void write_plasma_formats(const std::string& entries) {
    std::ofstream(private_config.folder / "plasma-localerc")
        << "[Translations]\nLANGUAGE=en_GB\n\n[Formats]\n"
        << entries << "\n";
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

// LC_TIME is en_US (12-hour) throughout.
TEST_F(DesktopClock, GnomesSettingOnlyWhenChosenOrOnGnome) {
  struct Case {
    const char* desktop;
    const char* chosen;  // none: never set
    std::optional<HourCycle> expected;
  };
  const Case cases[] = {
      {"Openbox", nullptr, std::nullopt},  // the schema's "24h" is no one's choice here
      {"Openbox", "24h", HourCycle::zero_to_twenty_three},
      {"XFCE", "12h", HourCycle::one_to_twelve},
      {"GNOME", nullptr, HourCycle::zero_to_twenty_three},
      {"ubuntu:GNOME", "12h", HourCycle::one_to_twelve},
      {"GNOME-Flashback:GNOME", nullptr, HourCycle::zero_to_twenty_three},
  };
  for (const Case& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    g_settings_reset(writer_, "clock-format");
    if (c.chosen) set_clock(c.chosen);
    g_settings_sync();
    DesktopClockSetting clock;
    EXPECT_EQ(clock.hour_cycle(), c.expected) << c.desktop << " " << (c.chosen ? c.chosen : "unset");
  }
  setenv("XDG_CURRENT_DESKTOP", "Openbox", 1);
  g_settings_reset(writer_, "clock-format");
  g_settings_sync();
  EXPECT_EQ(current_locale(DesktopClockSetting()).hour_cycle(), HourCycle::one_to_twelve)
      << "en_US's own hour cycle";
}

TEST_F(DesktopClock, PlasmasTimeFormatWhereItDiffersFromTheEnvironment) {
  struct Case {
    const char* desktop;
    const char* formats;
    std::optional<HourCycle> expected;
  };
  const Case cases[] = {
      {"KDE", "LANG=en_US.UTF-8\nLC_TIME=de_DE.UTF-8", HourCycle::zero_to_twenty_three},
      {"KDE", "LC_TIME[$e]=en_GB.UTF-8", HourCycle::zero_to_twenty_three},
      {"KDE", "LANG=de_DE.UTF-8", HourCycle::zero_to_twenty_three},
      {"KDE", "LC_TIME=en_US.UTF-8", std::nullopt},  // the environment's own
      {"KDE", "", std::nullopt},
      {"Openbox", "LC_TIME=de_DE.UTF-8", std::nullopt},  // not the desktop
  };
  for (const Case& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    write_plasma_formats(c.formats);
    EXPECT_EQ(DesktopClockSetting().hour_cycle(), c.expected) << c.desktop << " " << c.formats;
  }
  // Plasma's format is the user's choice over a GNOME setting left from another desktop.
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  set_clock("12h");
  setenv("LC_TIME", "en_GB.UTF-8", 1);
  write_plasma_formats("LC_TIME=de_DE.UTF-8");
  EXPECT_EQ(DesktopClockSetting().hour_cycle(), HourCycle::zero_to_twenty_three);
}

// A program the session started with LANG=C.UTF-8 writes dates as the desktop's formats say: Plasma's
// [Formats], else GNOME's region; a locale the environment names comes first.
TEST_F(DesktopClock, TheDesktopsFormatsLocaleWhereTheEnvironmentNamesNone) {
  GSettings* region = g_settings_new("org.gnome.system.locale");
  struct Case {
    const char* desktop;
    const char* lc_time;  // none: unset, LANG=C.UTF-8 alone
    const char* plasma;   // plasma-localerc's [Formats]
    const char* gnome_region;
    const char* expected;
  };
  const Case cases[] = {
      {"KDE", nullptr, "LANG=de_DE.UTF-8", "", "de_DE"},
      {"KDE", nullptr, "LANG=en_US.UTF-8\nLC_TIME=fr_FR.UTF-8", "", "fr_FR"},
      {"KDE", nullptr, "", "it_IT.UTF-8", "it_IT"},
      {"GNOME", nullptr, "LANG=de_DE.UTF-8", "fr_FR.UTF-8", "fr_FR"},  // Plasma's file isn't GNOME's
      {"GNOME", nullptr, "", "", "en_US_POSIX"},
      {"KDE", "en_GB.UTF-8", "LANG=de_DE.UTF-8", "", "en_GB"},
  };
  for (const Case& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    setenv("LANG", "C.UTF-8", 1);
    if (c.lc_time) {
      setenv("LC_TIME", c.lc_time, 1);
    } else {
      unsetenv("LC_TIME");
    }
    write_plasma_formats(c.plasma);
    g_settings_set_string(region, "region", c.gnome_region);
    g_settings_sync();
    EXPECT_EQ(current_locale(DesktopClockSetting()).id, c.expected) << c.desktop << " " << c.plasma;
  }
  g_settings_reset(region, "region");
  g_settings_sync();
  g_object_unref(region);

  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  unsetenv("LC_TIME");
  write_plasma_formats("LANG=de_DE.UTF-8");
  const auto format = LocaleFormat::of(current_locale(DesktopClockSetting()));
  EXPECT_EQ(format.weekdays[4], "Donnerstag");
  EXPECT_EQ(format.months[11], "Dezember");
  EXPECT_EQ(format.time_pattern, "HH:mm");
}

// A change made in the desktop's settings while the program runs is followed.
TEST_F(DesktopClock, AChangeOfThePlasmaFormatsOrTheGnomeRegionIsNoticed) {
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_TIME");
  for (const char* desktop : {"KDE", "GNOME"}) {
    setenv("XDG_CURRENT_DESKTOP", desktop, 1);
    write_plasma_formats("LANG=de_DE.UTF-8");
    GSettings* region = g_settings_new("org.gnome.system.locale");
    g_settings_set_string(region, "region", "de_DE.UTF-8");
    g_settings_sync();
    DesktopClockSetting clock;
    LocaleNotices notices;
    clock.post_changes_to(notices);
    std::vector<std::string> months;
    int relabels = 0;
    LocaleFollower follower([&] { return current_locale(clock); }, notices,
                            [&](const LocaleFormat& format) { months.push_back(format.months[11]); },
                            [&relabels] { return count(&relabels); });
    follower.start();
    if (std::string_view(desktop) == "KDE") {
      // As Plasma writes it: a new file renamed over the old one.
      std::ofstream(private_config.folder / "plasma-localerc.new") << "[Formats]\nLANG=fr_FR.UTF-8\n";
      std::filesystem::rename(private_config.folder / "plasma-localerc.new",
                              private_config.folder / "plasma-localerc");
    } else {
      g_settings_set_string(region, "region", "fr_FR.UTF-8");
      g_settings_sync();
    }
    // The file monitor's events come through GLib's worker thread: waited for, by count of passes.
    for (int pass = 0; pass < 600 && months.size() < 2; ++pass) {
      deliver();
      if (months.size() < 2) ::usleep(10'000);
    }
    EXPECT_EQ(months, (std::vector<std::string>{"Dezember", "décembre"})) << desktop;
    g_settings_reset(region, "region");
    g_settings_sync();
    g_object_unref(region);
  }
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
