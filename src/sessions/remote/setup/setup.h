// Setting up a remote host from the host editor: trying it, installing this computer's key with the host's
// password, showing the public key, and forgetting a host key that changed. Each call blocks for up to about
// a minute (two for the key set-up): call them off the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "sessions/remote/host.h"
#include "sessions/remote/setup/outcome.h"
#include "sessions/remote/setup/run.h"

namespace kirova::sessions::remote {

// Logs in once as the host's link will; a host never seen before has its key saved on the way. Fails only
// for a host the settings check refuses.
base::Result<HostCheck> check_remote_host(const RemoteHost& host);

// Logs in with the password, adds this computer's public key to the host's authorized_keys (once), then
// tries the host. Fails for a refused host or a problem on this computer.
base::Result<HostCheck> set_up_key_login(const RemoteHost& host, const std::string& password);

// This computer's public key line, made when there is none.
base::Result<std::string> ssh_public_key();

// Removes the host's entries from the user's known-hosts files.
base::Result<void> forget_host_key(const RemoteHost& host);

namespace setup {

// A host's effective settings as `ssh -G` prints them.
struct SshSettings {
  std::string user;
  std::string name;  // what ssh files the host's key under: the host key alias, else the host name
  std::string port;  // as printed, "22" when absent
  std::vector<std::filesystem::path> known_hosts_files;
  std::vector<std::filesystem::path> identity_files;
};

inline constexpr std::string_view CHECK_MARKER = "KIROVA CHECK 1";
inline constexpr std::string_view KEY_MARKER = "KIROVA KEY 1";

// The script the host check feeds to the remote shell.
std::string probe_script();

// The ssh command line of a host check or a key login: `leading` options, then the link's own.
Command login_command(const std::string& ssh, const RemoteHost& host, std::vector<std::string> leading);

base::Result<SshSettings> ssh_g(const std::string& ssh, const RemoteHost& host,
                                const std::filesystem::path& home, const RunTimings& timings = {});

base::Result<HostCheck> check_host(const std::string& ssh, const RemoteHost& host,
                                   const RunTimings& timings = {});

// Finding or making the key: the first usable candidate's public line, else a new ed25519 key.
base::Result<std::string> read_or_make_key(const std::string& keygen,
                                           const std::vector<std::filesystem::path>& candidates,
                                           const std::filesystem::path& ssh_dir,
                                           const RunTimings& timings = {});
base::Result<std::string> public_key(const std::string& keygen, const std::filesystem::path& ssh_dir);

// The key's comment from the user and host names: "user@host (Lumetra)", "user (Lumetra)" or "Lumetra".
std::string key_comment(std::string_view user, std::string_view host);

std::string askpass_script();
std::string key_script(std::string_view key_line);

base::Result<HostCheck> set_up_key_login(const std::string& ssh, const std::string& keygen,
                                         const std::filesystem::path& ssh_dir, const RemoteHost& host,
                                         const std::string& password, const RunTimings& timings = {});

base::Result<void> forget_host_key(const std::string& ssh, const std::string& keygen, const RemoteHost& host,
                                   const RunTimings& timings = {});

}  // namespace setup

}  // namespace kirova::sessions::remote
