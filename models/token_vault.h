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

// One generic secret (service, account "mcpToken") in the Secret Service; every call reports refusals.
class SecretServiceVault {
 public:
  explicit SecretServiceVault(std::string service);
  base::Result<std::optional<std::string>> read() const;
  base::Result<void> write(const std::optional<std::string>& token) const;

 private:
  std::string service_;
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
// and this run serves on a token of its own.
class SystemTokenVault final : public TokenVault {
 public:
  SystemTokenVault(std::string service, std::filesystem::path fallback,
                   std::shared_ptr<SettingsFile> settings = nullptr);
  std::optional<std::string> read() override;
  bool write(const std::optional<std::string>& token) override;

 private:
  // False when the Secret Service holds the token and can't be reached: the file isn't used then.
  bool fall_back(const base::Error& why);
  bool kept_in_secret_service() const;
  void note_kept(bool kept);

  SecretServiceVault secrets_;
  FileTokenVault file_;
  std::shared_ptr<SettingsFile> settings_;
  bool use_file_ = false;
  bool held_away_ = false;  // the Secret Service holds the token and doesn't answer
};

}  // namespace kirova::models
