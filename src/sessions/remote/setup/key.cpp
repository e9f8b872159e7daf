// This computer's SSH key (found among the usual candidates or made), and installing it on a host by logging
// in once with the password through a private askpass script that reads the password from its environment.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/file.h"
#include "base/utf8.h"
#include "sessions/remote/quote.h"
#include "sessions/remote/setup/setup.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace setup {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t KEY_FILE_LIMIT = 1 << 20;

std::optional<std::string> first_line(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// The public half beside a private key, or derived from a private key without passphrase.
std::optional<std::string> candidate_key(const std::string& keygen, const fs::path& key,
                                         const RunTimings& timings) {
  fs::path pub = key;
  pub += ".pub";
  if (auto text = base::read_file(pub, KEY_FILE_LIMIT); text && base::is_utf8(*text))
    if (auto line = first_line(*text)) return line;
  std::error_code error;
  if (!fs::is_regular_file(key, error)) return std::nullopt;
  const auto run = run_with_timeout(
      {.program = keygen, .args = {"-y", "-P", "", "-f", key.string()}, .env = {}}, std::nullopt, timings);
  if (!run || run->code != 0) return std::nullopt;
  return first_line(run->out);
}

// Makes the folder and any missing parents, each private.
base::Result<void> make_private_dirs(const fs::path& dir) {
  std::error_code error;
  if (fs::is_directory(dir, error)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) KIROVA_TRY(make_private_dirs(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(base::errno_error(errno));
  return {};
}

std::string host_short_name() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return "";
  std::string name = base::lossy_utf8(std::string_view(buffer));
  return name.substr(0, name.find('.'));
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return "";
  std::string text(value);
  return base::is_utf8(text) ? text : "";
}

// Where the askpass folder goes: the temporary folder, unless it is mounted noexec (ssh couldn't run the
// script there); then the runtime or cache folder, when they exist and allow programs.
fs::path askpass_parent() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  std::vector<fs::path> places{temp};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) places.emplace_back(runtime);
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    places.emplace_back(cache);
  else if (const char* home = std::getenv("HOME"); home && *home)
    places.push_back(fs::path(home) / ".cache");
  for (const fs::path& place : places) {
    struct statvfs info {};
    if (place.empty() || !fs::is_directory(place, error) || ::statvfs(place.c_str(), &info) != 0) continue;
    if (!(info.f_flag & ST_NOEXEC)) return place;
  }
  return temp;
}

// A private folder holding the askpass script, removed with everything in it on every way out.
class AskpassDir {
 public:
  static base::Result<AskpassDir> create() {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    AskpassDir made(askpass_parent() /
                    fmt::format("kirova-askpass-{}-{}", ::getpid(), std::max<long long>(nanos, 0)));
    // Made exclusively: a folder someone else put there first is never used.
    if (::mkdir(made.dir_.c_str(), 0700) != 0)
      return base::fail(
          base::errno_error(errno).context(fmt::format("couldn't make {}", made.dir_.string())));
    made.owned_ = true;
    return made;
  }

  AskpassDir(AskpassDir&& other) noexcept
      : dir_(std::move(other.dir_)), owned_(std::exchange(other.owned_, false)) {}
  AskpassDir& operator=(AskpassDir&&) = delete;
  ~AskpassDir() { remove(); }

  fs::path script() const { return dir_ / "askpass"; }

  base::Result<void> write_script(std::string_view text) const {
    const int fd = ::open(script().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return base::fail(base::errno_text(errno));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        const int error = errno;
        ::close(fd);
        return base::fail(base::errno_text(error));
      }
      done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) return base::fail(base::errno_text(errno));
    return {};
  }

  void remove() {
    if (!owned_) return;
    owned_ = false;
    std::error_code error;
    fs::remove_all(dir_, error);
  }

 private:
  explicit AskpassDir(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
  bool owned_ = false;
};

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string key_comment(std::string_view user, std::string_view host) {
  if (user.empty()) return "Lumetra";
  if (host.empty()) return fmt::format("{} (Lumetra)", user);
  return fmt::format("{}@{} (Lumetra)", user, host);
}

base::Result<std::string> read_or_make_key(const std::string& keygen, const std::vector<fs::path>& candidates,
                                           const fs::path& ssh_dir, const RunTimings& timings) {
  for (const fs::path& key : candidates)
    if (auto line = candidate_key(keygen, key, timings)) return *line;

  const fs::path key = ssh_dir / "id_ed25519";
  std::error_code error;
  if (fs::exists(fs::symlink_status(key, error)))
    return base::fail(fmt::format("couldn't read {} (it may have a passphrase): add its public key as {}.pub",
                                  key.string(), "id_ed25519"));
  if (auto made = make_private_dirs(ssh_dir); !made)
    return base::fail(std::move(made.error()).context(fmt::format("couldn't make {}", ssh_dir.string())));

  const std::string comment = key_comment(env_text("USER"), host_short_name());
  const auto run =
      run_with_timeout({.program = keygen,
                        .args = {"-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", key.string()},
                        .env = {}},
                       std::nullopt, timings);
  if (!run) return base::fail(run.error());
  if (run->timed_out)
    return base::fail(base::Error(fmt::format("no answer in {} seconds", DEADLINE_SECONDS))
                          .context(fmt::format("couldn't run {}", keygen)));
  if (run->code != 0)
    return base::fail(fmt::format("couldn't make an SSH key: {}", trim_unicode_space(run->err)));

  fs::path pub = key;
  pub.replace_extension("pub");
  auto text = base::read_file(pub, KEY_FILE_LIMIT);
  if (!text) return base::fail(std::move(text.error()).context("couldn't read the new SSH key"));
  if (auto line = first_line(base::lossy_utf8(*text))) return *line;
  return base::fail("the new SSH key is empty");
}

base::Result<std::string> public_key(const std::string& keygen, const fs::path& ssh_dir) {
  return read_or_make_key(keygen, {ssh_dir / "id_ed25519", ssh_dir / "id_ecdsa", ssh_dir / "id_rsa"},
                          ssh_dir);
}

std::string askpass_script() {
  return "#!/bin/sh\n"
         "p=$(printf '%s' \"$1\" | tr '[:upper:]' '[:lower:]')\n"
         "f=${KIROVA_SSH_FOR}\n"
         "[ -n \"$f\" ] || exit 1\n"
         "case $p in\n"
         "  \"$f's password:\"*|\"($f) password:\"*) printf '%s\\n' \"${KIROVA_SSH_PASSWORD}\" ;;\n"
         "  *) exit 1 ;;\n"
         "esac\n";
}

std::string key_script(std::string_view key_line) {
  return fmt::format(
      "umask 077\n"
      "k={}\n"
      "f=\"$HOME/.ssh/authorized_keys\"\n"
      "mkdir -p \"$HOME/.ssh\" && touch \"$f\" || exit 1\n"
      "if [ -s \"$f\" ] && [ -n \"$(tail -c 1 \"$f\")\" ]; then echo >> \"$f\"; fi\n"
      "grep -qxF \"$k\" \"$f\" || printf '%s\\n' \"$k\" >> \"$f\" || exit 1\n"
      "printf '%s\\n' '{}'\n",
      shell_quote(key_line), KEY_MARKER);
}

base::Result<HostCheck> set_up_key_login(const std::string& ssh, const std::string& keygen,
                                         const fs::path& ssh_dir, const RemoteHost& host,
                                         const std::string& password, const RunTimings& timings) {
  if (auto refused = check_host_spec(host)) return base::fail(*refused);
  const fs::path home = ssh_dir.has_parent_path() ? ssh_dir.parent_path() : ssh_dir;
  const SshSettings settings = KIROVA_TRY(ssh_g(ssh, host, home, timings));
  std::vector<fs::path> candidates = settings.identity_files;
  for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) candidates.push_back(ssh_dir / name);
  const std::string key_line = KIROVA_TRY(read_or_make_key(keygen, candidates, ssh_dir, timings));

  AskpassDir askpass = KIROVA_TRY(AskpassDir::create());
  KIROVA_TRY(askpass.write_script(askpass_script()));
  Command command = login_command(
      ssh, host,
      {"-o", "BatchMode=no", "-o", "StrictHostKeyChecking=accept-new", "-o", "PubkeyAuthentication=no", "-o",
       "PasswordAuthentication=yes", "-o", "KbdInteractiveAuthentication=yes", "-o",
       "PreferredAuthentications=keyboard-interactive,password", "-o", "NumberOfPasswordPrompts=1"});
  // The password goes only into this one process's environment; the script holds variable names.
  command.env = {{"SSH_ASKPASS", askpass.script().string()},
                 {"SSH_ASKPASS_REQUIRE", "force"},
                 {"KIROVA_SSH_PASSWORD", password},
                 {"KIROVA_SSH_FOR", ascii_lower(fmt::format("{}@{}", settings.user, settings.name))}};
  const SshRun run = ssh_with_timeout(command, key_script(key_line), timings);
  askpass.remove();

  if (!has_line(run.out, KEY_MARKER)) return classify(run, true);
  HostCheck check = KIROVA_TRY(check_host(ssh, host, timings));
  if (check.outcome == HostCheckOutcome::NeedsKey)
    check.message = fmt::format("This computer's key was added, but ssh didn't log in with it: {}",
                                check.message.value_or(""));
  return check;
}

}  // namespace setup

namespace {

base::Result<std::filesystem::path> ssh_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return base::fail("HOME isn't set");
  return std::filesystem::path(home) / ".ssh";
}

}  // namespace

base::Result<HostCheck> set_up_key_login(const RemoteHost& host, const std::string& password) {
  const auto ssh_dir = KIROVA_TRY(ssh_folder());
  return setup::set_up_key_login("ssh", "ssh-keygen", ssh_dir, host, password);
}

base::Result<std::string> ssh_public_key() {
  const auto ssh_dir = KIROVA_TRY(ssh_folder());
  return setup::public_key("ssh-keygen", ssh_dir);
}

}  // namespace kirova::sessions::remote
