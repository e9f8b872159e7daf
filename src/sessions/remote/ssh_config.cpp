// Reading Host and Include lines of ~/.ssh/config. Nothing here fails: unreadable files add nothing.
#include "sessions/remote/ssh_config.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include "base/file.h"
#include "base/utf8.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace {

// A configuration larger than this is not a configuration.
constexpr std::size_t MAX_CONFIG_BYTES = 4 << 20;

// Bounds the work of one call: a file is read again only from a shallower depth (which can reach includes
// the deeper read could not), and at most MAX_CONFIG_FILES files are read in all, however the includes
// branch out or repeat. Reading a file again adds no host, so this changes no result below the budget.
struct Reading {
  std::filesystem::path home;
  std::vector<std::string>& hosts;
  std::map<std::filesystem::path, int> shallowest;
  int files_read = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

std::string_view strip_quotes(std::string_view word) {
  while (word.starts_with('"')) word.remove_prefix(1);
  while (word.ends_with('"')) word.remove_suffix(1);
  return word;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// "*" any run (none included), "?" one character, everything else itself.
bool matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void read_ssh_config(const std::filesystem::path& path, Reading& reading, int depth) {
  if (depth > MAX_INCLUDE_DEPTH || reading.files_read >= MAX_CONFIG_FILES) return;
  const auto [seen, first] = reading.shallowest.try_emplace(path.lexically_normal(), depth);
  if (!first && seen->second <= depth) return;
  seen->second = depth;
  ++reading.files_read;
  auto text = base::read_file(path, MAX_CONFIG_BYTES);
  if (!text || !base::is_utf8(*text)) return;
  for (std::string_view line : split_lines(*text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t end = 0;
    while (end < line.size() && !is_space(line[end]) && line[end] != '=') ++end;
    const std::string_view keyword = line.substr(0, end);
    std::string_view arguments = line.substr(std::min(end + 1, line.size()));
    while (!arguments.empty() && (is_space(arguments.front()) || arguments.front() == '=')) {
      arguments.remove_prefix(1);
    }
    if (equals_ascii_lower(keyword, "host")) {
      for (const std::string_view raw : words(arguments)) {
        const std::string_view word = strip_quotes(raw);
        if (word.empty() || word.find_first_of("*?!") != std::string_view::npos) continue;
        if (std::ranges::find(reading.hosts, word) == reading.hosts.end()) reading.hosts.emplace_back(word);
      }
    } else if (equals_ascii_lower(keyword, "include")) {
      for (const std::string_view raw : words(arguments)) {
        for (const auto& included : include_paths(strip_quotes(raw), reading.home)) {
          read_ssh_config(included, reading, depth + 1);
        }
      }
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> include_paths(std::string_view word, const std::filesystem::path& home) {
  std::filesystem::path path;
  if (word.starts_with("~/")) {
    path = home / word.substr(2);
  } else if (word.starts_with('/')) {
    path = word;
  } else {
    path = home / ".ssh" / word;
  }
  const std::string last = path.filename().string();
  if (last.find_first_of("*?") == std::string::npos) return {path};
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (matches(last, it->path().filename().string())) found.push_back(it->path());
  }
  std::ranges::sort(found);
  return found;
}

std::vector<std::string> ssh_config_hosts(const std::filesystem::path& home) {
  std::vector<std::string> hosts;
  Reading reading{.home = home, .hosts = hosts, .shallowest = {}, .files_read = 0};
  read_ssh_config(home / ".ssh" / "config", reading, 0);
  return hosts;
}

std::vector<std::string> ssh_config_hosts() {
  const char* home = std::getenv("HOME");
  if (!home) return {};
  return ssh_config_hosts(home);
}

}  // namespace kirova::sessions::remote
