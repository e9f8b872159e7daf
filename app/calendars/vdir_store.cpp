// Collections found in the configured folders, their lists by kind, and the events and tasks read from
// their files on each call; the folders are watched so that edits reach the feed.
#include "calendars/vdir_store.h"

#include <unistd.h>

#include <QSet>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "base/file.h"
#include "calendars/ical_read.h"

namespace kirova::app::calendars {
namespace {

namespace fs = std::filesystem;
using models::Access;
using models::EventKind;

// No calendar file of a person comes near this; a larger one is left unread.
constexpr std::size_t ics_limit = 64u << 20;

std::vector<fs::path> entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_error;
    if (folders ? it->is_directory(kind_error)
                : (it->is_regular_file(kind_error) && it->path().extension() == ".ics"))
      found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool is_collection(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / "displayname", error) || fs::exists(folder / "color", error) ||
         !entries(folder, false).empty() || entries(folder, true).empty();
}

std::string first_line(const fs::path& file) {
  auto text = base::read_file(file, 4096);
  if (!text) return "";
  std::string line = text->substr(0, text->find_first_of("\r\n"));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.erase(0, 1);
  return line;
}

bool readable_folder(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// The collections among `ids`. An empty choice is no calendars, never all of them; ids that name no
// collection are passed over.
std::vector<Collection> chosen(const Folders& folders, const std::vector<std::string>& ids) {
  std::vector<Collection> kept;
  if (ids.empty()) return kept;
  for (auto& collection : find_collections(folders)) {
    if (std::find(ids.begin(), ids.end(), collection.folder.string()) != ids.end())
      kept.push_back(std::move(collection));
  }
  return kept;
}

// Reads every file of the chosen collections on the store's reader thread, so a large calendar never
// holds up the main loop; only that one thread ever calls libical.
template <class T, class Read>
QFuture<std::vector<T>> read_collections(models::BlockingPool& pool, Folders folders,
                                         std::vector<std::string> ids, Read read) {
  return pool.run([folders = std::move(folders), ids = std::move(ids), read = std::move(read)] {
    std::vector<T> found;
    for (const auto& collection : chosen(folders, ids)) {
      for (const auto& file : entries(collection.folder, false)) {
        if (auto text = base::read_file(file, ics_limit)) read(*text, collection.folder.string(), found);
      }
    }
    return found;
  });
}

}  // namespace

struct KindsCache {
  struct Kinds {
    bool events = false;
    bool todos = false;
  };
  struct Seen {
    fs::file_time_type written;
    std::uintmax_t size = 0;
    Kinds kinds;
  };
  std::map<fs::path, Seen> files;

  // What a collection holds, from its files' component lines; an empty one can be either. A file is read
  // again only when its time or size changed.
  Kinds in(const fs::path& folder, std::set<fs::path>& looked_at) {
    Kinds kinds;
    for (const auto& file : entries(folder, false)) {
      std::error_code error;
      const auto written = fs::last_write_time(file, error);
      const auto size = error ? 0 : fs::file_size(file, error);
      if (error) continue;
      looked_at.insert(file);
      auto known = files.find(file);
      if (known == files.end() || known->second.written != written || known->second.size != size) {
        Seen seen{written, size, {}};
        if (const auto text = base::read_file(file, ics_limit)) {
          seen.kinds.events = text->find("BEGIN:VEVENT") != std::string::npos;
          seen.kinds.todos = text->find("BEGIN:VTODO") != std::string::npos;
        }
        known = files.insert_or_assign(file, seen).first;
      }
      kinds.events = kinds.events || known->second.kinds.events;
      kinds.todos = kinds.todos || known->second.kinds.todos;
    }
    return kinds;
  }

  void keep_only(const std::set<fs::path>& looked_at) {
    std::erase_if(files, [&](const auto& entry) { return !looked_at.contains(entry.first); });
  }
};

namespace {

bool holds(const KindsCache::Kinds& kinds, EventKind kind) {
  if (!kinds.events && !kinds.todos) return true;
  return kind == EventKind::events ? kinds.events : kinds.todos;
}

std::vector<models::DataList> lists_in(const Folders& folders, EventKind kind, KindsCache& cache) {
  std::vector<models::DataList> lists;
  std::set<fs::path> looked_at;
  for (const auto& collection : find_collections(folders)) {
    if (!holds(cache.in(collection.folder, looked_at), kind)) continue;
    auto title = first_line(collection.folder / "displayname");
    if (title.empty()) title = collection.folder.filename().string();
    lists.push_back({collection.folder.string(), title, color_text(first_line(collection.folder / "color")),
                     collection.account});
  }
  cache.keep_only(looked_at);
  return lists;
}

}  // namespace

fs::path default_calendar_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home == '/') return fs::path(data_home) / "calendars";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".local/share/calendars";
}

std::vector<Collection> find_collections(const Folders& folders) {
  std::vector<Collection> found;
  for (const auto& folder : folders) {
    // A collection chosen directly, rather than the folder that holds it.
    if (!entries(folder, false).empty()) {
      found.push_back({folder, ""});
      continue;
    }
    for (const auto& sub : entries(folder, true)) {
      if (is_collection(sub)) {
        found.push_back({sub, ""});
        continue;
      }
      for (const auto& collection : entries(sub, true))
        found.push_back({collection, sub.filename().string()});
    }
  }
  return found;
}

std::string color_text(std::string_view written) {
  if (written.size() != 7 && written.size() != 9) return "";
  if (written[0] != '#') return "";
  std::string out = "#";
  for (std::size_t i = 1; i < written.size(); ++i) {
    const unsigned char c = written[i];
    if (!std::isxdigit(c)) return "";
    if (i < 7) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

VdirStore::VdirStore(std::function<Folders()> folders, std::function<models::Calendar()> calendar, Now now,
                     std::shared_ptr<models::Clock> clock, models::Duration recheck)
    : folders_(std::move(folders)),
      calendar_(std::move(calendar)),
      now_(std::move(now)),
      clock_(std::move(clock)),
      recheck_(recheck),
      kinds_(std::make_shared<KindsCache>()),
      pool_(std::make_shared<models::BlockingPool>(1)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    };
  }
  if (!clock_) clock_ = std::make_shared<models::SystemClock>();
}

Access VdirStore::access(EventKind) {
  bool any_exists = false;
  for (const auto& folder : folders_()) {
    if (readable_folder(folder)) return Access::granted;
    std::error_code error;
    any_exists = any_exists || fs::exists(folder, error);
  }
  return any_exists ? Access::denied : Access::not_determined;
}

QCoro::Task<Access> VdirStore::request_access(EventKind kind) { co_return access(kind); }

// GCC 12 destroys the temporaries of a co_await's full expression twice: the reads are made locals first.
QCoro::Task<std::vector<models::DataList>> VdirStore::lists(EventKind kind) {
  auto reading =
      pool_->run([folders = folders_(), kind, cache = kinds_] { return lists_in(folders, kind, *cache); });
  auto found = co_await reading;
  co_return found;
}

QCoro::Task<std::vector<models::CalendarEvent>> VdirStore::events(models::DateTime from, models::DateTime to,
                                                                  std::vector<std::string> lists) {
  auto read = [from, to, local = calendar_()](const std::string& text, const std::string& list, auto& out) {
    read_events(text, list, from, to, local, out);
  };
  auto reading =
      read_collections<models::CalendarEvent>(*pool_, folders_(), std::move(lists), std::move(read));
  auto found = co_await reading;
  co_return found;
}

QCoro::Task<std::vector<models::Reminder>> VdirStore::reminders(std::vector<std::string> lists) {
  auto read = [now = now_(), local = calendar_()](const std::string& text, const std::string& list,
                                                  auto& out) { read_reminders(text, list, now, local, out); };
  auto reading = read_collections<models::Reminder>(*pool_, folders_(), std::move(lists), std::move(read));
  auto found = co_await reading;
  co_return found;
}

std::unique_ptr<models::StoreChanges> VdirStore::changes() {
  return std::make_unique<VdirChanges>(folders_, clock_, recheck_, pool_);
}

namespace {

// The folders a change can show in: each readable folder, its subfolders and theirs. Files aren't
// listed: vdir writers replace a file by rename, which its folder's watch sees.
std::vector<std::string> watch_list(const Folders& readable) {
  std::vector<std::string> list;
  for (const auto& folder : readable) {
    list.push_back(folder.string());
    for (const auto& sub : entries(folder, true)) {
      list.push_back(sub.string());
      for (const auto& collection : entries(sub, true)) list.push_back(collection.string());
    }
  }
  return list;
}

}  // namespace

VdirChanges::VdirChanges(std::function<Folders()> folders, std::shared_ptr<models::Clock> clock,
                         models::Duration recheck, std::shared_ptr<models::BlockingPool> reader)
    : folders_(std::move(folders)),
      reader_(reader ? std::move(reader) : std::make_shared<models::BlockingPool>(1)) {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &VdirChanges::on_change);
  recheck_readable();
  look_again();
  recheck_loop(QPointer<VdirChanges>(this), loop_, std::move(clock), recheck);
}

VdirChanges::~VdirChanges() { loop_.cancel(); }

QCoro::Task<> VdirChanges::recheck_loop(QPointer<VdirChanges> self, models::CancelToken token,
                                        std::shared_ptr<models::Clock> clock, models::Duration every) {
  while (true) {
    const bool ran_out = co_await clock->sleep(every, token);
    if (!ran_out || token.cancelled() || !self) co_return;
    const bool moved = self->recheck_readable();
    self->look_again();
    if (moved) emit self->changed();
  }
}

bool VdirChanges::recheck_readable() {
  // A stat of each configured folder: cheap enough for the main thread, and it keeps the change signal
  // in step with the recheck.
  Folders readable;
  for (const auto& folder : folders_())
    if (readable_folder(folder)) readable.push_back(folder);
  const bool moved = readable != readable_;
  readable_ = std::move(readable);
  return moved;
}

void VdirChanges::look_again() {
  if (looking_) {
    again_ = true;
    return;
  }
  looking_ = true;
  again_ = false;
  look(QPointer<VdirChanges>(this));
}

QCoro::Task<> VdirChanges::look(QPointer<VdirChanges> self) {
  auto reading = self->reader_->run([readable = self->readable_] { return watch_list(readable); });
  auto list = co_await reading;
  if (!self) co_return;
  self->looking_ = false;
  self->watch(list);
  if (self->again_) self->look_again();
}

void VdirChanges::watch(const std::vector<std::string>& folders) {
  // A new collection is not in the watch yet: the watch is taken again after every change. Folders no
  // longer configured are let go.
  const QStringList watched = watcher_.directories();
  const QSet<QString> had(watched.begin(), watched.end());
  QSet<QString> wanted;
  wanted.reserve(static_cast<qsizetype>(folders.size()));
  for (const auto& folder : folders) wanted.insert(QString::fromStdString(folder));
  QStringList stale, fresh;
  for (const auto& path : had)
    if (!wanted.contains(path)) stale.push_back(path);
  for (const auto& path : wanted)
    if (!had.contains(path)) fresh.push_back(path);
  if (!stale.isEmpty()) watcher_.removePaths(stale);
  if (!fresh.isEmpty()) watcher_.addPaths(fresh);
}

void VdirChanges::on_change() {
  look_again();
  emit changed();
}

}  // namespace kirova::app::calendars
