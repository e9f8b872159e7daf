// The shell tools: the search path probe, locating a tool, and the process runner over posix_spawn with
// a pidfd, which the main loop watches for the end and which signals can never reach a reused pid through.
#include "models/connections/shell_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>

#include "base/error.h"
#include "base/file.h"
#include "models/connections/secure_random.h"

extern char** environ;

namespace kirova::models::connections {

namespace {

constexpr Duration shell_limit = std::chrono::seconds(10);
constexpr Duration tool_limit = std::chrono::seconds(60);
constexpr Duration kill_after = std::chrono::seconds(2);
constexpr std::string_view start_marker = "LUMETRA-PATH<";
constexpr std::string_view end_marker = ">LUMETRA-PATH";
constexpr std::array<const char*, 7> home_folders = {
    ".local/bin", ".claude/local", ".npm-global/bin",        ".bun/bin",
    ".volta/bin", ".asdf/shims",   ".local/share/mise/shims"};
// Linux's places for user-installed package managers take the place of Homebrew's macOS folder.
constexpr std::array<const char*, 5> system_folders = {"/home/linuxbrew/.linuxbrew/bin", "/snap/bin",
                                                       "/usr/local/bin", "/usr/bin", "/bin"};

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// One run's process, shared by the waiting task and its time limit.
struct Run {
  int pidfd = -1;
  bool done = false;
  CancelToken limit;
  ~Run() {
    if (pidfd >= 0) ::close(pidfd);
  }
};

QCoro::Task<> time_limit(std::shared_ptr<Run> run, std::shared_ptr<Clock> clock, Duration limit) {
  const bool ran_out = co_await clock->sleep(limit, run->limit);
  if (!ran_out || run->done) co_return;
  pidfd_send_signal(run->pidfd, SIGTERM);
  const bool still = co_await clock->sleep(kill_after, run->limit);
  if (!still || run->done) co_return;
  pidfd_send_signal(run->pidfd, SIGKILL);
}

// posix_spawn's attribute and file action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

std::string read_log(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  // Invalid sequences become U+FFFD.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Starts `program` with exactly `environment`, stdin from /dev/null and stdout and stderr on `output`
// (/dev/null too when it is -1); the run holds a pidfd of the process, or the error is errno's.
std::expected<std::shared_ptr<Run>, int> start(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const Environment& environment, int output) {
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [key, value] : environment) pairs.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int error = 0;
  {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
      posix_spawn_file_actions_adddup2(&setup.actions, output, 1);
      posix_spawn_file_actions_adddup2(&setup.actions, output, 2);
    } else {
      posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    error = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  }
  if (error != 0) return std::unexpected(error);
  auto run = std::make_shared<Run>();
  run->pidfd = pidfd_open(pid);
  if (run->pidfd < 0) {
    // Without a pidfd the end cannot be watched safely; the process is stopped rather than left behind.
    const int open_error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(open_error);
  }
  return run;
}

// Waits on the main loop for the process to end, reaps it and gives its exit code or signal number.
QCoro::Task<std::int32_t> ended(std::shared_ptr<Run> run) {
  Completion exited;
  {
    QSocketNotifier watch(run->pidfd, QSocketNotifier::Read);
    QObject::connect(&watch, &QSocketNotifier::activated, [exited, &watch] {
      watch.setEnabled(false);
      exited.complete();
    });
    co_await exited.wait();
  }
  run->done = true;
  run->limit.cancel();
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(run->pidfd), &info, WEXITED) < 0 &&
         errno == EINTR) {
  }
  // The exit code for an exit, the signal's number for a death by signal.
  co_return info.si_status;
}

std::vector<std::string> probe_arguments() {
  return {"-l", "-c",
          "printf '%s%s%s' '" + std::string(start_marker) + "' \"$PATH\" '" + std::string(end_marker) + "'"};
}

// The folders between the markers, empty pieces dropped, repeats kept.
std::vector<std::string> shell_list(const std::string& output) {
  std::vector<std::string> path;
  const auto start = output.find(start_marker);
  if (start == std::string::npos) return path;
  const auto from = start + start_marker.size();
  const auto end = output.find(end_marker, from);
  if (end == std::string::npos) return path;
  const std::string_view list(output.data() + from, end - from);
  std::size_t piece = 0;
  while (piece <= list.size()) {
    auto colon = list.find(':', piece);
    if (colon == std::string_view::npos) colon = list.size();
    if (colon > piece) path.emplace_back(list.substr(piece, colon - piece));
    piece = colon + 1;
  }
  return path;
}

}  // namespace

Environment own_environment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

QCoro::Task<ToolRun> execute(std::filesystem::path program, std::vector<std::string> arguments,
                             Environment environment, Duration limit, std::shared_ptr<Clock> clock) {
  // The shared temporary folder is open to every user: the log is created new and private to us.
  std::error_code ignored;
  const auto log_path = std::filesystem::temp_directory_path(ignored) / ("lumetra-" + new_uuid() + ".log");
  const int log = ::open(log_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (log < 0) co_return ToolRun{-1, base::errno_text(errno)};

  const auto spawned = start(program, arguments, environment, log);
  if (!spawned) {
    ::close(log);
    ::unlink(log_path.c_str());
    co_return ToolRun{-1, base::errno_text(spawned.error())};
  }
  auto run = *spawned;
  spawn([run, clock, limit] { return time_limit(run, clock, limit); });
  const std::int32_t status = co_await ended(run);
  ToolRun result{status, read_log(log)};
  ::close(log);
  ::unlink(log_path.c_str());
  co_return result;
}

QCoro::Task<std::int32_t> run_quietly(std::filesystem::path program, std::vector<std::string> arguments,
                                      Environment environment) {
  const auto spawned = start(program, arguments, environment, -1);
  if (!spawned) co_return -1;
  co_return co_await ended(*spawned);
}

bool numeric_less(const std::string& a, const std::string& b) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && is_digit(a[ie])) ++ie;
      while (je < b.size() && is_digit(b[je])) ++je;
      // Compare the runs' values: without leading zeros, the longer run is larger.
      std::string_view x(a.data() + i, ie - i), y(b.data() + j, je - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

ShellTools::ShellTools(std::string shell, std::filesystem::path home, std::shared_ptr<Clock> clock,
                       Environment environment)
    : shell_(std::move(shell)),
      home_(std::move(home)),
      clock_(std::move(clock)),
      environment_(std::move(environment)) {}

std::vector<std::string> ShellTools::version_folders() const {
  const auto versions = home_ / ".nvm/versions/node";
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(versions, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return numeric_less(b, a); });
  std::vector<std::string> folders;
  for (const auto& name : names) folders.push_back((versions / name / "bin").string());
  return folders;
}

std::vector<std::string> ShellTools::folders_after(std::vector<std::string> path) const {
  std::vector<std::string> extra;
  for (const char* folder : home_folders) extra.push_back((home_ / folder).string());
  for (auto& folder : version_folders()) extra.push_back(std::move(folder));
  for (const char* folder : system_folders) extra.emplace_back(folder);
  for (auto& folder : extra) {
    if (std::find(path.begin(), path.end(), folder) == path.end()) path.push_back(std::move(folder));
  }
  return path;
}

QCoro::Task<std::vector<std::string>> ShellTools::search_path() {
  // A copy, made here: QCoro's forwarding return_value moves from any lvalue it is given, which would
  // empty the kept list for every later look.
  if (search_path_) co_return std::vector<std::string>(*search_path_);
  // GCC 12 cannot keep a braced list of string literals in a coroutine frame: the words are built first.
  std::vector<std::string> words = probe_arguments();
  const ToolRun probe = co_await execute(shell_, std::move(words), environment_, shell_limit, clock_);
  auto path = folders_after(shell_list(probe.output));
  search_path_ = path;
  co_return path;
}

QCoro::Task<std::optional<std::filesystem::path>> ShellTools::locate(std::string name) {
  const auto folders = co_await search_path();
  for (const auto& folder : folders) {
    const auto candidate = std::filesystem::path(folder) / name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      co_return candidate;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<ToolRun> ShellTools::run(std::filesystem::path tool, std::vector<std::string> arguments) {
  Environment environment = environment_;
  const auto folders = co_await search_path();
  std::string joined;
  for (const auto& folder : folders) {
    if (!joined.empty()) joined += ':';
    joined += folder;
  }
  environment["PATH"] = joined;
  co_return co_await execute(std::move(tool), std::move(arguments), std::move(environment), tool_limit,
                             clock_);
}

}  // namespace kirova::models::connections
