// The scan: walk the agents' folders (listing only folders that changed between full walks), read what each
// transcript gained, forget what vanished, and order the views.
#include "sessions/scan.h"

#include <dirent.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <unordered_set>

#include "sessions/agents.h"
#include "sessions/claude_code.h"
#include "sessions/claude_live.h"
#include "sessions/codex/codex.h"
#include "sessions/codex/rules.h"

namespace kirova::sessions {
namespace {

constexpr auto FULL_WALK_EVERY = std::chrono::seconds(10);

double seconds_of(const struct timespec& time) {
  const double seconds = static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
  return seconds > 0 ? seconds : 0;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// IEEE 754 total order as a signed integer key.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

std::string relative_to(const std::string& path, const std::string& root) {
  if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
    return path.substr(root.size() + 1);
  }
  return path;
}

// A transcript's metadata: its own, or, for a link, its target's, so a linked transcript keeps its read
// position, size and time as a plain file does. A link to anything but a plain file is no transcript:
// reading a folder fails and reading a pipe would wait.
bool transcript_meta(const std::string& path, struct stat& meta) {
  if (::lstat(path.c_str(), &meta) != 0) return false;
  if (!S_ISLNK(meta.st_mode)) return true;
  return ::stat(path.c_str(), &meta) == 0 && S_ISREG(meta.st_mode);
}

bool is_transcript_name(std::string_view name) {
  // The extension as a path library takes it: after the last dot, a name starting with its only dot has none.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

}  // namespace

Sessions::Sessions(std::vector<Root> roots, std::string claude_live_folder,
                   std::shared_ptr<RemoteSessions> remotes, SessionFilter filter)
    : roots_(std::move(roots)),
      claude_live_folder_(std::move(claude_live_folder)),
      remotes_(std::move(remotes)),
      filter_(std::move(filter)) {}

base::Result<Sessions> Sessions::create(const SessionFilter& filter) {
  const char* home = std::getenv("HOME");
  return with_home(home ? std::filesystem::path(home) : std::filesystem::path(), process_remotes(), filter);
}

base::Result<Sessions> Sessions::with_home(std::filesystem::path home,
                                           std::shared_ptr<RemoteSessions> remotes,
                                           const SessionFilter& filter) {
  KIROVA_TRY(filter.check());
  if (remotes) remotes->widen_window(filter.window());
  std::vector<Root> roots;
  for (const AgentAdapter* adapter : adapters())
    roots.push_back({adapter, (home / adapter->folder()).string()});
  return Sessions(std::move(roots), (home / ".claude/sessions").string(), std::move(remotes), filter);
}

base::Result<void> Sessions::set_filter(const SessionFilter& filter) {
  KIROVA_TRY(filter.check());
  if (remotes_) remotes_->widen_window(filter.window());
  filter_ = filter;
  last_full_walk_.reset();
  return {};
}

void Sessions::walk(const std::string& folder, const Root& root, std::optional<std::uint32_t> budget,
                    std::optional<double> cutoff, FolderCache& old_cache, FolderCache& new_cache,
                    std::vector<Found>& found) {
  if (budget && *budget == 0) return;
  struct stat meta;
  if (::stat(folder.c_str(), &meta) != 0) return;
  Folder entry{{}, meta.st_mtim};
  const auto cached = old_cache.find(folder);
  const bool unchanged =
      cutoff && cached != old_cache.end() && same_time(cached->second.modified, meta.st_mtim);
  if (unchanged) {
    entry.subfolders = std::move(cached->second.subfolders);
  } else if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* item = ::readdir(dir)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      std::string path = folder + "/" + std::string(name);
      unsigned char type = item->d_type;
      struct stat own;
      bool have_own = false;
      if (type == DT_UNKNOWN) {
        if (::lstat(path.c_str(), &own) != 0) continue;
        have_own = true;
        type = S_ISDIR(own.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        entry.subfolders.push_back(std::move(path));
      } else if (is_transcript_name(name) &&
                 ((have_own && !S_ISLNK(own.st_mode)) || transcript_meta(path, own))) {
        found.push_back({std::move(path), root.adapter, own});
      }
    }
    ::closedir(dir);
  }
  if (cached != old_cache.end()) old_cache.erase(cached);
  const std::optional<std::uint32_t> inner = budget ? std::optional(*budget - 1) : std::nullopt;
  for (const std::string& sub : entry.subfolders) {
    if (cutoff && !root.adapter->keep_folder(relative_to(sub, root.folder), *cutoff)) continue;
    walk(sub, root, inner, cutoff, old_cache, new_cache, found);
  }
  new_cache.insert_or_assign(folder, std::move(entry));
}

void Sessions::follow(const Found& file) {
  auto& slot = transcripts_[file.path];
  // A file that shrank below what was read, or was replaced by another, is read again from its start.
  if (slot && (slot->device != file.meta.st_dev || slot->inode != file.meta.st_ino ||
               static_cast<std::uint64_t>(file.meta.st_size) < slot->reader.read_end(slot->state.offset))) {
    slot.reset();
  }
  if (!slot) {
    slot = std::make_unique<Followed>(*file.adapter);
    slot->device = file.meta.st_dev;
    slot->inode = file.meta.st_ino;
  }
  SessionState& state = slot->state;
  state.file_time = seconds_of(file.meta.st_mtim);
  if (slot->reader.read_end(state.offset) < static_cast<std::uint64_t>(file.meta.st_size)) {
    const AgentAdapter& adapter = *state.agent;
    slot->reader.read(file.path, state.offset,
                      [&](const nlohmann::json& record) { adapter.parse(state, record); });
  }
}

void Sessions::apply_live_states() {
  const AgentAdapter& claude = claude_code_adapter();
  // The folder is read only while a Claude Code transcript is followed (none is when the filter drops it).
  const bool any = std::ranges::any_of(
      transcripts_, [&](const auto& entry) { return entry.second->state.agent == &claude; });
  const LiveStates live = any ? read_claude_live(claude_live_folder_) : LiveStates();
  for (auto& [path, followed] : transcripts_) {
    SessionState& state = followed->state;
    if (state.agent != &claude) continue;
    state.live = live_for(live, path);
  }

  // A Codex command put to the person runs at once when a rule the person saved allows it.
  if (std::ranges::none_of(transcripts_,
                           [](const auto& entry) { return codex::asks_over_command(entry.second->state); }))
    return;
  const auto root =
      std::ranges::find_if(roots_, [](const Root& r) { return r.adapter == &codex::adapter(); });
  if (root == roots_.end()) return;
  const std::vector<codex::PrefixRule> rules =
      codex::read_rules(std::filesystem::path(root->folder).parent_path() / "rules");
  for (auto& entry : transcripts_) codex::run_if_allowed(entry.second->state, rules);
}

std::vector<SessionView> Sessions::scan_at(double now) {
  const double cutoff_seconds = now - std::chrono::duration<double>(filter_.window()).count();
  const auto monotonic = std::chrono::steady_clock::now();
  const bool full = !last_full_walk_ || monotonic - *last_full_walk_ >= FULL_WALK_EVERY;
  if (full) last_full_walk_ = monotonic;
  const std::optional<double> walk_cutoff = full ? std::nullopt : std::optional(cutoff_seconds);

  FolderCache old_cache = std::move(folders_);
  FolderCache new_cache;
  std::vector<Found> found;
  for (const Root& root : roots_) {
    if (!filter_.lets_through(root.adapter->id())) continue;
    walk(root.folder, root, root.adapter->depth(), walk_cutoff, old_cache, new_cache, found);
  }
  folders_ = std::move(new_cache);

  if (!full) {
    std::unordered_set<std::string_view> walked;
    for (const Found& file : found) walked.insert(file.path);
    for (const auto& [path, followed] : transcripts_) {
      if (walked.contains(path) || !filter_.lets_through(followed->state.agent->id())) continue;
      struct stat meta;
      if (transcript_meta(path, meta)) found.push_back({path, followed->state.agent, meta});
    }
  }

  std::unordered_set<std::string> seen;
  for (const Found& file : found) {
    if (seconds_of(file.meta.st_mtim) < cutoff_seconds) continue;
    seen.insert(file.path);
    follow(file);
  }
  std::erase_if(transcripts_, [&](const auto& entry) { return !seen.contains(entry.first); });
  apply_live_states();

  std::vector<std::pair<double, SessionView>> keyed;
  keyed.reserve(transcripts_.size());
  for (const auto& [path, followed] : transcripts_) {
    if (!followed->state.shows_card()) continue;
    keyed.emplace_back(followed->state.file_time, followed->state.view_at(now));
  }
  if (remotes_) {
    for (auto& entry : remotes_->sessions(cutoff_seconds > 0 ? cutoff_seconds : 0, now)) {
      if (filter_.lets_through(entry.second.agent_id)) keyed.push_back(std::move(entry));
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.status != b.second.status) return a.second.status < b.second.status;
    return total_order_key(a.first) > total_order_key(b.first);
  });
  std::vector<SessionView> views;
  views.reserve(keyed.size());
  for (auto& entry : keyed) views.push_back(std::move(entry.second));
  return views;
}

}  // namespace kirova::sessions
