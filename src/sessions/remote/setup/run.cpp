// Running a program under a deadline: a detached writer feeds its input, two readers drain its outputs,
// and the caller polls the child so that it can be killed on time.
#include "sessions/remote/setup/run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "sessions/remote/process.h"
#include "sessions/text.h"

extern char** environ;

namespace kirova::sessions::remote::setup {

namespace {

// Both ends of a pipe, closed on the way out unless taken.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
    return true;
  }
};

// The inherited environment with `added` set on top: an inherited variable of the same name is left out.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : added) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [key, value] : added) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Starts the program with the three given descriptors as its standard streams; the pid or an errno value.
std::expected<pid_t, int> spawn(const Command& command, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions)) return std::unexpected(error);
  if (int error = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(error);
  }
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  // The child starts with no signal blocked and SIGPIPE at its default, whatever this process does with it.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_texts{command.program};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = environment(command.env);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(error);
  return pid;
}

// Writes the whole input (a write error, such as a program that never reads, is ignored) and closes the
// pipe, so that the remote shell sees the end of its script.
void input_writer_thread(UniqueFd fd, std::string input) { write_pipe(fd.get(), input); }

// One output stream's reader and what it has read, shared with the caller, which may stop waiting for it.
struct Reader {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool failed = false;
  std::string bytes;
};

void pipe_reader_thread(UniqueFd fd, std::shared_ptr<Reader> reader) {
  std::string bytes;
  bool failed = false;
  try {
    char buffer[65536];
    while (bytes.size() < OUTPUT_CAP) {
      const std::size_t want = std::min(sizeof buffer, OUTPUT_CAP - bytes.size());
      const ssize_t got = ::read(fd.get(), buffer, want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (...) {
    failed = true;
  }
  fd.reset();
  std::lock_guard lock(reader->mutex);
  reader->bytes = std::move(bytes);
  reader->failed = failed;
  reader->done = true;
  reader->finished.notify_all();
}

struct RunningReader {
  std::thread thread;
  std::shared_ptr<Reader> reader = std::make_shared<Reader>();
};

// Starts a reader that owns `fd`; a reader that can't be started counts as failed.
RunningReader start_reader(UniqueFd fd) {
  RunningReader running;
  try {
    running.thread = std::thread(pipe_reader_thread, std::move(fd), running.reader);
  } catch (...) {
    running.reader->done = running.reader->failed = true;
  }
  return running;
}

// The reader's text, once it has finished within `limit`; empty when it failed or is still busy (a process
// the program started may still hold the pipe), in which case it is left to end on its own.
std::string join_reader(RunningReader& running, std::chrono::milliseconds limit) {
  std::unique_lock lock(running.reader->mutex);
  const bool done = running.reader->finished.wait_for(lock, limit, [&] { return running.reader->done; });
  std::string text =
      done && !running.reader->failed ? base::lossy_utf8(running.reader->bytes) : std::string();
  lock.unlock();
  if (running.thread.joinable()) {
    if (done)
      running.thread.join();
    else
      running.thread.detach();
  }
  return text;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

base::Result<SshRun> run_with_timeout(const Command& command, std::optional<std::string> input,
                                      const RunTimings& timings) {
  const auto start = std::chrono::steady_clock::now();
  const auto cant_run = [&](int error) {
    return base::fail(
        base::Error(base::errno_text(error)).context(fmt::format("couldn't run {}", command.program)));
  };
  Pipe in, out, err;
  if (!out.open() || !err.open()) return cant_run(errno);
  if (input) {
    if (!in.open()) return cant_run(errno);
  } else {
    in.read = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in.read) return cant_run(errno);
  }
  const auto spawned = spawn(command, in.read.get(), out.write.get(), err.write.get());
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (!spawned) return cant_run(spawned.error());
  const pid_t pid = *spawned;

  if (input) {
    try {
      std::thread(input_writer_thread, std::move(in.write), std::move(*input)).detach();
    } catch (...) {
      in.write.reset();
    }
  }
  RunningReader out_reader = start_reader(std::move(out.read));
  RunningReader err_reader = start_reader(std::move(err.read));

  SshRun run;
  const auto deadline = start + timings.deadline;
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
      break;
    }
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      reap(pid);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(timings.poll);
  }
  run.out = join_reader(out_reader, timings.collect);
  run.err = join_reader(err_reader, timings.collect);
  return run;
}

SshRun ssh_with_timeout(const Command& command, std::string input, const RunTimings& timings) {
  auto run = run_with_timeout(command, std::move(input), timings);
  if (run) return std::move(*run);
  return SshRun{.out = {}, .err = run.error().to_string(), .code = std::nullopt, .timed_out = false};
}

base::Result<SshRun> run_tool(const Command& command, const RunTimings& timings) {
  SshRun run = KIROVA_TRY(run_with_timeout(command, std::nullopt, timings));
  if (run.timed_out)
    return base::fail(base::Error(fmt::format("no answer in {} seconds", DEADLINE_SECONDS))
                          .context(fmt::format("couldn't run {}", command.program)));
  if (run.code == 0) return run;
  const std::string said(trim_unicode_space(run.err));
  if (!said.empty()) return base::fail(said);
  // A tool that fails without a word still needs a message a person can read.
  if (run.code) return base::fail(fmt::format("{} exited with status {}", command.program, *run.code));
  return base::fail(fmt::format("{} was ended by a signal", command.program));
}

}  // namespace kirova::sessions::remote::setup
