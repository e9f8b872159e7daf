// The former-name takeover over the XDG folders: the former settings file beside ours under the config
// home, the former data folder beside ours under the data home.
#include "shell/takeover.h"

#include <cstdlib>

#include "base/log.h"
#include "models/connections/face_server.h"
#include "models/former/former_name.h"
#include "models/settings_file.h"

namespace kirova::app::shell {

bool under_test_host() { return std::getenv(test_host_variable) != nullptr; }

void take_over_former_name(const ShellPlaces& places, std::string_view app_name) {
  using models::FormerName;
  if (under_test_host()) return;
  if (app_name != models::connections::AppIdentity::product_name) return;
  const std::filesystem::path config_home = places.settings_file.parent_path().parent_path();
  const std::filesystem::path data_home = std::filesystem::path(places.data_dir).parent_path();
  models::SettingsFile own(places.settings_file);
  FormerName::copy_defaults(
      [&] { return FormerName::persistent_domain(FormerName::settings_file(config_home)); }, own);
  for (const std::string& text : FormerName::move_folder(FormerName::folder(data_home), places.data_dir))
    base::log("rename", "Left in the old folder: " + text);
}

}  // namespace kirova::app::shell
