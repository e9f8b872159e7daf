// Number text in a session whose locale writes a decimal comma: the program takes the environment's
// locale as Qt does at start, and templates still read and print "0.5" as one half.
#include "shell/numbers_locale.h"

#include <gtest/gtest.h>
#include <jinja/environment.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/testing/peers.h"

namespace kirova::app::shell {
namespace {

namespace fs = std::filesystem;

// A German locale made for the test, as an installed system has it; empty when it can't be made.
fs::path german_locale(const fs::path& folder) {
  if (!fs::exists("/usr/share/i18n/locales/de_DE")) return {};
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return folder;
}

std::string render(const std::string& source) {
  jinja::Environment env;
  if (auto added = env.add_template("t", source); !added) return "error: " + added.error().message;
  auto page = env.render("t", jinja::Value::map({}));
  return page ? *page : "error: " + page.error().message;
}

TEST(NumbersLocale, TemplatesReadAndPrintNumbersTheSameInADecimalCommaSession) {
  const fs::path folder = fs::temp_directory_path() / ("numbers-locale-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path locales = german_locale(folder);
  if (locales.empty()) {
    fs::remove_all(folder);
    KIROVA_PEER_MISSING()
        << "localedef or the de_DE locale source is missing (scripts/deps installs locales)";
  }
  EXPECT_EXIT(
      {
        ::setenv("LOCPATH", locales.c_str(), 1);
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        if (std::setlocale(LC_ALL, "") == nullptr) std::_Exit(3);  // what QApplication does at start
        keep_c_numbers();
        const std::string page = render("{{ 0.5 + 0.25 }} {{ '%.2f'|format(1.5) }} {{ '2.5'|float * 2 }}");
        const std::string time = std::setlocale(LC_TIME, nullptr);
        std::_Exit(page == "0.75 1.50 5.0" && time == "de_DE.UTF-8" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kirova::app::shell
