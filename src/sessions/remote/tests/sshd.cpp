// Starting and stopping a loopback sshd for the remote session tests.
#include "tests/sshd.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "base/file.h"
#include "sessions/remote/process.h"

namespace kirova::sessions::remote::testing_sshd {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* SSHD = "/usr/sbin/sshd";

bool run(const std::vector<std::string>& argv) {
  auto child = spawn_piped(argv);
  if (!child) return false;
  child->in.reset();
  const int status = wait_exit(child->pid);
  return status == 0;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The processes whose parent is `parent` (sshd's per-connection processes).
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const auto stat = base::read_file(fs::path("/proc") / entry->d_name / "stat");
    if (!stat) continue;
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string user_name() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

std::optional<std::string> LoopbackSshd::start() {
  if (::access(SSHD, X_OK) != 0) return "openssh-server is not installed";
  if (::access("/usr/bin/ssh-keygen", X_OK) != 0) return "ssh-keygen is not installed";
  // sshd refuses to start without its privilege separation folder, which the service normally makes.
  if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
    std::error_code error;
    fs::create_directories("/run/sshd", error);
    ::chmod("/run/sshd", 0755);
  }
  root_ = fs::temp_directory_path() / ("kirova-sshd-" + base::random_name(8));
  fs::create_directories(remote_home());
  for (const char* key : {"host_key", "client_key", "stranger_key"}) {
    if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (root_ / key).string()})) {
      return "ssh-keygen failed";
    }
  }
  fs::copy_file(root_ / "client_key.pub", root_ / "authorized_keys");
  port_ = free_port();
  if (port_ == 0) return "no free loopback port";

  write(root_ / "sshd_config",
        "ListenAddress 127.0.0.1\n"
        "HostKey " +
            (root_ / "host_key").string() +
            "\n"
            "AuthorizedKeysFile " +
            (root_ / "authorized_keys").string() +
            "\n"
            "StrictModes no\n"
            "UsePAM no\n"
            "PermitRootLogin prohibit-password\n"
            "PasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\n"
            "PidFile none\n"
            "SetEnv HOME=" +
            remote_home().string() + "\n");
  const std::string host_key = base::read_file(root_ / "host_key.pub").value_or("");
  write(root_ / "known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + host_key);
  // ssh takes ~/.ssh/config from the account's home folder, not from HOME, so the test's config goes in -F.
  for (const bool accepted : {true, false}) {
    const fs::path config = root_ / (accepted ? "ssh_config" : "ssh_config_stranger");
    write(config,
          "Host testhost\n"
          "  HostName 127.0.0.1\n"
          "  Port " +
              std::to_string(port_) +
              "\n"
              "  User " +
              user_name() +
              "\n"
              "  IdentityFile " +
              (root_ / (accepted ? "client_key" : "stranger_key")).string() +
              "\n"
              "  IdentitiesOnly yes\n"
              "  UserKnownHostsFile " +
              (root_ / "known_hosts").string() +
              "\n"
              "  GlobalKnownHostsFile /dev/null\n"
              "  StrictHostKeyChecking yes\n"
              "  LogLevel ERROR\n");
    const fs::path wrapper = root_ / (accepted ? "ssh" : "ssh-stranger");
    write(wrapper, "#!/bin/sh\necho $$ >> '" + starts_file().string() + "'\nexec ssh -F '" + config.string() +
                       "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  return launch();
}

std::optional<std::string> LoopbackSshd::launch() {
  auto child =
      spawn_piped({SSHD, "-D", "-e", "-f", (root_ / "sshd_config").string(), "-p", std::to_string(port_)});
  if (!child) return "sshd: " + child.error().to_string();
  pid_ = child->pid;
  // Its log goes nowhere; the pipes close with the descriptors here, so sshd gets no SIGPIPE from a closed
  // stderr only if it writes nothing: keep them open in a thread that drains them.
  std::thread([err = std::move(child->err), out = std::move(child->out)] {
    char buffer[4096];
    while (::read(err.get(), buffer, sizeof buffer) > 0) {
    }
  }).detach();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!accepts(port_)) {
    if (std::chrono::steady_clock::now() > end) return "sshd didn't listen on its port";
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void LoopbackSshd::stop() {
  if (pid_ <= 0) return;
  const std::vector<pid_t> sessions = children_of(pid_);
  ::kill(pid_, SIGKILL);
  for (const pid_t session : sessions) ::kill(session, SIGKILL);
  wait_exit(pid_);
  pid_ = -1;
}

std::optional<std::string> LoopbackSshd::restart() {
  stop();
  return launch();
}

LoopbackSshd::~LoopbackSshd() {
  stop();
  if (!root_.empty()) {
    std::error_code error;
    fs::remove_all(root_, error);
  }
}

std::string LoopbackSshd::ssh_program(bool accepted_key) const {
  return (root_ / (accepted_key ? "ssh" : "ssh-stranger")).string();
}

}  // namespace kirova::sessions::remote::testing_sshd
