// A real OpenSSH server on a loopback port for the tests: its own host key and config, a client key it
// accepts, a remote home folder the logins see as HOME, and an ssh wrapper that uses the test's client
// config.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kirova::sessions::remote::testing_sshd {

class LoopbackSshd {
 public:
  // Why the server can't be run here, or nullopt when it started.
  std::optional<std::string> start();
  // Kills the server and every connection it serves.
  void stop();
  // Starts it again on the same port.
  std::optional<std::string> restart();
  ~LoopbackSshd();

  const std::filesystem::path& root() const { return root_; }
  // The home folder of the remote logins (their HOME).
  std::filesystem::path remote_home() const { return root_ / "remote-home"; }
  // An ssh program for the host alias "testhost": the accepted key, or a key the server doesn't know.
  // Each start appends its process id to `starts_file()`.
  std::string ssh_program(bool accepted_key = true) const;
  std::filesystem::path starts_file() const { return root_ / "ssh-starts"; }
  int port() const { return port_; }

 private:
  std::optional<std::string> launch();

  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kirova::sessions::remote::testing_sshd
