// Launch at login on a Linux desktop: an XDG autostart entry naming this program, which the desktop's
// session starts at login unless the entry is hidden.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "models/facedata/login.h"

namespace kirova::app {

// "$XDG_CONFIG_HOME/autostart/lumetra.desktop", with "~/.config" when the variable is unset or relative.
std::filesystem::path autostart_entry_path();
// The running program's own file, from /proc/self/exe.
base::Result<std::filesystem::path> running_program();

// The entry's Exec line for `program`: quoted and escaped as desktop entries require.
base::Result<std::string> exec_line(const std::filesystem::path& program);

// The status is read from the file at every call: enabled when the entry exists without "Hidden=true".
// Approval pending does not occur here.
class XdgLoginItem final : public models::LoginItem {
 public:
  XdgLoginItem(std::filesystem::path entry, std::filesystem::path program);

  models::LoginItemStatus status() const override;
  // On: writes the entry whole (over a hidden one). Off: removes it, only while it is enabled.
  base::Result<void> set(bool enabled) override;

 private:
  std::filesystem::path entry_;
  std::filesystem::path program_;
};

}  // namespace kirova::app
