// Listing a program's processes through /proc and turning their start ticks into wall-clock times.
#include "app/claude/processes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace kirova::app::claude {

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  return error ? path : real;
}

// When the system started, from /proc/stat's btime line.
std::optional<long long> boot_seconds(const std::filesystem::path& proc) {
  std::istringstream lines(read_all(proc / "stat"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("btime ")) return std::stoll(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long long> start_ticks(std::string_view stat) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name: field 3 (state) onwards; the start time is field 22.
  std::string_view rest = stat.substr(close + 1);
  int field = 2;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (++field == 22) {
      unsigned long long ticks = 0;
      const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (error != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
      return ticks;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::vector<RunningProcess> running(const std::filesystem::path& program, const std::filesystem::path& proc) {
  std::vector<RunningProcess> found;
  const auto boot = boot_seconds(proc);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || ticks_per_second <= 0) return found;
  const auto wanted = resolved(program);
  const auto wanted_name = program.filename();
  std::error_code error;
  for (std::filesystem::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    const auto [ptr, parse] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse != std::errc() || ptr != name.data() + name.size() || pid <= 0) continue;
    struct stat info;
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;

    const std::string cmdline = read_all(it->path() / "cmdline");
    std::vector<std::string> words;
    for (std::size_t start = 0; start < cmdline.size();) {
      const auto stop = std::min(cmdline.find('\0', start), cmdline.size());
      words.push_back(cmdline.substr(start, stop - start));
      start = stop + 1;
    }
    if (std::any_of(words.begin(), words.end(), [](const auto& w) { return w.starts_with("--type="); }))
      continue;
    std::error_code link_error;
    std::vector<std::filesystem::path> candidates = {
        std::filesystem::read_symlink(it->path() / "exe", link_error)};
    for (std::size_t i = 0; i < words.size() && i < 2; ++i) candidates.emplace_back(words[i]);
    const bool matches =
        std::any_of(candidates.begin(), candidates.end(), [&](const std::filesystem::path& c) {
          return !c.empty() && (c.filename() == wanted_name || resolved(c) == wanted);
        });
    if (!matches) continue;

    const auto ticks = start_ticks(read_all(it->path() / "stat"));
    if (!ticks) continue;
    const auto since_boot = std::chrono::duration<double>(static_cast<double>(*ticks) / ticks_per_second);
    found.push_back({pid, std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) +
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(since_boot)});
  }
  return found;
}

}  // namespace kirova::app::claude
