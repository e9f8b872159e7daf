// Reading desktop entries: the [Desktop Entry] group's Exec, Hidden and TryExec keys, and Exec's quoting.
#include "app/claude/desktop_entry.h"

#include <unistd.h>

#include <fstream>

namespace kirova::app::claude {

namespace {

std::optional<std::filesystem::path> absolute_variable(const Environment& environment, const char* name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty() || found->second.front() != '/')
    return std::nullopt;
  return std::filesystem::path(found->second);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The keys of the [Desktop Entry] group that matter here.
struct Keys {
  std::optional<std::string> exec;
  bool hidden = false;
  std::optional<std::string> try_exec;
};

Keys read_keys(const std::filesystem::path& file) {
  Keys keys;
  std::ifstream in(file);
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(text.substr(0, equals));
    const std::string value(trimmed(text.substr(equals + 1)));
    if (key == "Exec") keys.exec = value;
    if (key == "Hidden") keys.hidden = value == "true";
    if (key == "TryExec") keys.try_exec = value;
  }
  return keys;
}

// A program named without a folder is looked up in PATH, as the desktop's launcher does.
std::optional<std::filesystem::path> resolve_program(const std::string& program,
                                                     const Environment& environment) {
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
    return std::filesystem::path(program);
  }
  const auto path = environment.find("PATH");
  const std::string folders = path == environment.end() ? "/usr/local/bin:/usr/bin:/bin" : path->second;
  std::size_t start = 0;
  while (start <= folders.size()) {
    auto colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    if (colon > start) {
      const auto candidate = std::filesystem::path(folders.substr(start, colon - start)) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = colon + 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> data_folders(const Environment& environment) {
  std::vector<std::filesystem::path> folders;
  const auto home = environment.find("HOME");
  if (auto own = absolute_variable(environment, "XDG_DATA_HOME")) {
    folders.push_back(*own);
  } else if (home != environment.end() && !home->second.empty()) {
    folders.push_back(std::filesystem::path(home->second) / ".local/share");
  }
  const auto dirs = environment.find("XDG_DATA_DIRS");
  const std::string list =
      dirs == environment.end() || dirs->second.empty() ? "/usr/local/share:/usr/share" : dirs->second;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    const std::string folder = list.substr(start, colon - start);
    if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    start = colon + 1;
  }
  return folders;
}

std::optional<DesktopEntry> find_desktop_entry(const std::vector<std::string>& ids,
                                               const Environment& environment) {
  for (const auto& folder : data_folders(environment)) {
    for (const auto& id : ids) {
      const auto file = folder / "applications" / id;
      std::error_code error;
      if (!std::filesystem::is_regular_file(file, error)) continue;
      // The first file of an id decides, as for the desktop: a hidden one hides the ones after it.
      const Keys keys = read_keys(file);
      if (keys.hidden || !keys.exec) return std::nullopt;
      if (keys.try_exec && !resolve_program(*keys.try_exec, environment)) return std::nullopt;
      auto words = exec_words(*keys.exec);
      if (!words || words->empty()) return std::nullopt;
      const auto program = resolve_program(words->front(), environment);
      if (!program) return std::nullopt;
      words->front() = program->string();
      return DesktopEntry{file, std::move(*words)};
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> exec_words(std::string_view exec) {
  // First the general string escapes of the key file format, then Exec's own quoting.
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char next = exec[++i];
      if (next == 's') {
        value += ' ';
      } else if (next == 'n') {
        value += '\n';
      } else if (next == 't') {
        value += '\t';
      } else if (next == 'r') {
        value += '\r';
      } else if (next == '\\') {
        value += "\\\\";  // still an escape for the quoting below
      } else {
        value += '\\';
        value += next;
      }
    } else {
      value += exec[i];
    }
  }
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '\\' && i + 1 < value.size() &&
          std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos) {
        word += value[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < value.size()) {
      const char code = value[++i];
      if (code == '%') {
        word += '%';
      } else if (word.empty() && (i + 1 == value.size() || value[i + 1] == ' ')) {
        in_word = false;  // a field code standing alone is dropped with its word
      }
    } else {
      word += c;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace kirova::app::claude
