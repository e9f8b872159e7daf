// Reading Claude Code's per-process live state files and checking that their process still runs.
#include "sessions/claude_live.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "base/file.h"
#include "sessions/tool_line.h"

namespace kirova::sessions {
namespace {

// A live file is well under a kilobyte; anything past 64 KiB is not one. A file that can't be read (gone,
// a pipe, too big) reads as nothing.
std::string read_small_file(const std::string& path) { return base::read_file(path, 65536).value_or(""); }

// Resolves the link to text such as "pid:[inode]", the form process_of compares with. On failure
// it returns an empty string, which process_of can't match to a file that names a domain.
std::string own_pid_namespace() {
  char target[128];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

enum class Process { runs, ended, unknown };

Process process_of(const LiveFile& file, const std::string& own_namespace) {
  // "linux:<machine>:pid:[inode]": a pid of another namespace (a container) can't be checked from here.
  if (!file.pid_domain.empty()) {
    const std::size_t at = file.pid_domain.rfind(":pid:");
    // at + 1 drops only the leading colon: "linux:m:pid:[42]" leaves "pid:[42]", which must equal
    // this process's own link text in full.
    if (at == std::string::npos || own_namespace.empty() ||
        std::string_view(file.pid_domain).substr(at + 1) != own_namespace) {
      return Process::unknown;
    }
  }
  const std::optional<std::string> start = process_start(file.pid);
  if (!start) return Process::ended;
  // The system reuses pids, so a live pid with another start time belongs to a newer process and
  // the file's own one has ended. A file without a start time is judged by the pid alone.
  return file.proc_start.empty() || *start == file.proc_start ? Process::runs : Process::ended;
}

}  // namespace

std::optional<std::string> process_start(long long pid) {
  const std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces: the fields are counted after its closing one.
  const std::size_t close = stat.rfind(')');
  // An empty read, as for a pid with no stat file, has no parenthesis and ends here; process_of
  // takes that as ended.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The pid is field 1 and the name field 2, so the first word after the parenthesis is field 3.
  // The loop overwrites field each time and leaves field 22 in it.
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  return field;
}

std::optional<LiveFile> parse_claude_live(std::string_view text) {
  // With exceptions off, bad or empty text gives a discarded value, which is not an object and so
  // fails the next check.
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const std::string* session = string_member(record, "sessionId");
  const std::string* status = string_member(record, "status");
  const nlohmann::json* pid = member(record, "pid");
  if (!session || !status || !pid || !pid->is_number_integer() || pid->get<long long>() <= 0) {
    return std::nullopt;
  }
  LiveFile file;
  file.session_id = *session;
  file.pid = pid->get<long long>();
  if (const std::string* start = string_member(record, "procStart")) file.proc_start = *start;
  if (const std::string* domain = string_member(record, "pidDomain")) file.pid_domain = *domain;
  if (*status == "busy") {
    file.status.kind = LiveStatus::Kind::busy;
  } else if (*status == "idle") {
    file.status.kind = LiveStatus::Kind::idle;
  } else if (*status == "waiting") {
    const std::string* what = string_member(record, "waitingFor");
    // A waiting state with another reason, or with none, counts as a question.
    file.status.kind =
        what && *what == "permission prompt" ? LiveStatus::Kind::permission : LiveStatus::Kind::question;
  } else {
    return std::nullopt;
  }
  const nlohmann::json* updated = member(record, "statusUpdatedAt");
  if (!updated) updated = member(record, "updatedAt");
  if (updated && updated->is_number()) {
    const double millis = updated->get<double>();
    // Milliseconds become seconds: 1500 is stored as 1.5. A value that is not finite and positive
    // leaves the default time.
    if (std::isfinite(millis) && millis > 0) file.status.time = millis / 1000;
  }
  return file;
}

void add_live(LiveStates& live, const LiveFile& file) {
  const auto [at, added] = live.try_emplace(file.session_id, file.status);
  // try_emplace leaves an existing entry alone, so a later time must replace it here; on equal
  // times the first one added stays.
  if (!added && file.status.time > at->second.time) at->second = file.status;
}

std::optional<LiveStatus> live_for(const LiveStates& live, std::string_view path) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (!name.ends_with(".jsonl")) return std::nullopt;
  const auto found = live.find(std::string(name.substr(0, name.size() - 6)));
  return found == live.end() ? std::nullopt : std::optional(found->second);
}

void LivePass::add(LiveFile file, bool process_ended) {
  // Only the kind changes; the file's time stays, so add_live can still pick the later of two
  // ended files.
  if (process_ended) file.status.kind = LiveStatus::Kind::ended;
  add_live(process_ended ? ended : running, file);
}

LiveStates LivePass::take() {
  LiveStates live = std::move(running);
  // try_emplace fills in only sessions that no running process reported, whatever the times say.
  for (auto& [session, status] : ended) live.try_emplace(session, status);
  // A moved-from map has no specified contents, so it is cleared before the next pass.
  running.clear();
  ended.clear();
  return live;
}

LiveStates read_claude_live(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  const std::string own_namespace = own_pid_namespace();
  LivePass pass;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    std::optional<LiveFile> file = parse_claude_live(read_small_file(folder + "/" + std::string(name)));
    // Text caught half written fails to parse and is skipped.
    if (!file) continue;
    const Process process = process_of(*file, own_namespace);
    if (process != Process::unknown) pass.add(std::move(*file), process == Process::ended);
  }
  ::closedir(dir);
  return pass.take();
}

}  // namespace kirova::sessions
