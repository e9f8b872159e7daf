// Writing, reading and removing the autostart entry. The entry is written whole through a temporary file,
// so the session never reads half of one.
#include "app/login/xdg_login_item.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "base/file.h"
#include "base/utf8.h"

namespace kirova::app {
namespace {

// Keeps the desktop session's autostart entry in step with a single on/off setting. The file
// itself is the only state: nothing is cached, so an edit made elsewhere shows at the next status
// call. Turning on builds the quoted program path first, then makes the folder, then writes the
// entry, and each step's failure is returned with what was being done. Turning off asks for the
// status first and removes the file only if it counts as enabled. The free functions supply the
// two paths an item can be constructed with.
constexpr std::string_view entry_name = "lumetra.desktop";
// This is 1,048,576, the limit status() hands to read_file.
constexpr std::size_t entry_limit = 1 << 20;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is dropped only at the end, where a file with CRLF line ends leaves one
  // after the split at "\n".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Whether the entry's own group says "Hidden=true" (later groups, such as actions, do not count).
bool is_hidden(std::string_view text) {
  bool in_entry = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    // A last line without a line feed empties the text, which ends the loop; otherwise substr
    // steps past the line feed.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with('[')) {
      // Any other group header clears the flag, so keys are ignored until "[Desktop Entry]"
      // appears again.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    auto equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    // The whole key is compared, so "X-Hidden" and a commented "#Hidden" do not match, and the
    // value is case-sensitive.
    if (trim(line.substr(0, equals)) == "Hidden" && trim(line.substr(equals + 1)) == "true") return true;
  }
  return false;
}

}  // namespace

std::filesystem::path autostart_entry_path() {
  std::filesystem::path config;
  // A relative value is ignored, as the XDG base directory rules ask. With HOME unset or empty as
  // well, the result is relative to the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    config = std::filesystem::path(".config");
  }
  return config / "autostart" / entry_name;
}

base::Result<std::filesystem::path> running_program() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::fail(base::system_error(error).context("the running program's path"));
  return program;
}

base::Result<std::string> exec_line(const std::filesystem::path& program) {
  const std::string path = program.string();
  if (!base::is_utf8(path)) return base::fail("the program's path is not UTF-8: " + base::lossy_utf8(path));
  std::string quoted = "\"";
  for (char c : path) {
    // Without the cast, a platform with signed char would see the bytes of a letter such as "é" as
    // negative and refuse them as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return base::fail("the program's path holds a control character: " + path);
    // Inside the quotes these four take a backslash; the value's own escaping then doubles every
    // backslash. A "%" would start a field code.
    if (c == '"' || c == '`' || c == '$') {
      // For "$HOME" the file gets two backslashes before the "$". Reading the value leaves one,
      // and removing the quoting then leaves a plain "$".
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // One backslash in the path becomes four in the file: two after the value is read, one after
      // the quoting is removed.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

XdgLoginItem::XdgLoginItem(std::filesystem::path entry, std::filesystem::path program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

models::LoginItemStatus XdgLoginItem::status() const {
  auto text = base::read_file(entry_, entry_limit);
  // A missing or unreadable file counts as disabled, the same as a hidden one.
  if (!text || is_hidden(*text)) return models::LoginItemStatus::disabled;
  return models::LoginItemStatus::enabled;
}

base::Result<void> XdgLoginItem::set(bool enabled) {
  if (!enabled) {
    // An entry that is already off, whether hidden or absent, is left as it is and reported as
    // success.
    if (status() != models::LoginItemStatus::enabled) return {};
    // ENOENT means the file vanished after the status was read, which is the wanted end state.
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
      return base::fail(base::errno_error(errno).context("removing " + entry_.string()));
    return {};
  }
  // This comes before the folder is made, so a path that cannot be written changes nothing on
  // disk.
  auto exec = KIROVA_TRY_CONTEXT(exec_line(program_), "writing " + entry_.string());
  std::error_code error;
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) return base::fail(base::system_error(error).context("making " + entry_.parent_path().string()));
  // The text has no Hidden key, so writing it over a hidden entry turns that entry on.
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Lumetra\n"
      "Exec=" +
      exec +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  KIROVA_TRY_CONTEXT(base::write_file_atomic(entry_, text, 0644), "writing " + entry_.string());
  return {};
}

}  // namespace kirova::app
