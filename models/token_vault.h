// Where the face tools token is kept: the Secret Service (libsecret's synchronous calls), else an
// owner-only file in the app's config folder where no Secret Service runs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "models/settings_file.h"

namespace kirova::models {

class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // None when no token is kept.
  virtual std::optional<std::string> read() = 0;
  // None deletes the token. False when the token could not be kept (or deleted); the refusal is logged.
  virtual bool write(const std::optional<std::string>& token) = 0;
};

// Why the Secret Service didn't keep or give the token: it can't be reached (no session bus, nothing
// owns its name), or it answered and refused (a dismissed prompt, a locked keyring).
struct SecretRefusal {
  base::Error error;
  bool unreachable = false;
  std::string to_string() const { return error.to_string(); }
};
template <class T>
using SecretResult = std::expected<T, SecretRefusal>;

// One generic secret (service, account "mcpToken") in the Secret Service, under `label` in the keyring;
// every call reports refusals.
class SecretServiceVault {
 public:
  explicit SecretServiceVault(std::string service, std::string label = {});
  SecretResult<std::optional<std::string>> read() const;
  SecretResult<void> write(const std::optional<std::string>& token) const;

 private:
  std::string service_;
  std::string label_;
};

// A file of mode 0600, written atomically.
class FileTokenVault final : public TokenVault {
 public:
  explicit FileTokenVault(std::filesystem::path path);
  std::optional<std::string> read() override;
  bool write(const std::optional<std::string>& token) override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The Secret Service while it answers; from its first refusal on, the file, said once in the log. A token
// that a run without a Secret Service left in the file is still found, and moves into the Secret Service.
// Once the Secret Service holds the token, `settings` says so: a later run that can't reach it reads no
// token and keeps none, so the one AI apps were given stays in the Secret Service for the runs that can,
// and this run serves on a token of its own. A Secret Service that answers and refuses (the person
// dismissed its prompt) is not asked again in later runs either: `settings` notes that the token lives
// in the file from then on. Any thread may use it, one at a time.
class SystemTokenVault final : public TokenVault {
 public:
  SystemTokenVault(std::string service, std::filesystem::path fallback,
                   std::shared_ptr<SettingsFile> settings = nullptr, std::string label = {});
  std::optional<std::string> read() override;
  bool write(const std::optional<std::string>& token) override;
  // The file, once a refusal of the Secret Service moved the token there for good.
  std::optional<std::filesystem::path> kept_in_file() const;

 private:
  // False when the Secret Service holds the token and can't be reached: the file isn't used then.
  bool fall_back(const SecretRefusal& why);
  bool kept_in_secret_service() const;
  void note_kept(bool kept);

  SecretServiceVault secrets_;
  FileTokenVault file_;
  std::shared_ptr<SettingsFile> settings_;
  bool use_file_ = false;
  bool held_away_ = false;  // the Secret Service holds the token and doesn't answer
};

}  // namespace kirova::models
