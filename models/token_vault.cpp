// The face tools token in the Secret Service through libsecret, or in an owner-only file when no
// Secret Service answers; the token itself never reaches the log.
#include "models/token_vault.h"

#include <libsecret/secret.h>

#include "base/file.h"
#include "base/log.h"

namespace kirova::models {

namespace {

constexpr const char* kAccount = "mcpToken";
// In the settings file: true once the Secret Service holds the token.
constexpr const char* kInSecretService = "mcpTokenInSecretService";

const SecretSchema* token_schema() {
  // Matched by attributes only, so the item is found whatever schema name wrote it.
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, {}}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// In the settings file: true once a refusal of the Secret Service moved the token to the file for good.
constexpr const char* kInFile = "mcpTokenInFile";

bool noted_in_file(const SettingsFile* settings) {
  if (!settings) return false;
  const auto value = settings->get(kInFile);
  const bool* in_file = value ? std::get_if<bool>(&*value) : nullptr;
  return in_file && *in_file;
}

// Whether the error says the Secret Service couldn't be reached at all, rather than that it refused.
bool is_unreachable(const GError* error) {
  if (!error) return false;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// Takes a GError and turns it into our refusal, freeing it.
SecretRefusal take_error(GError* error) {
  SecretRefusal result{base::Error(error && error->message ? error->message : "the Secret Service refused"),
                       is_unreachable(error)};
  if (error) g_error_free(error);
  return result;
}

}  // namespace

SecretServiceVault::SecretServiceVault(std::string service, std::string label)
    : service_(std::move(service)),
      label_(label.empty() ? service_ + " face tools token" : std::move(label)) {}

SecretResult<std::optional<std::string>> SecretServiceVault::read() const {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "service", service_.c_str(),
                                              "account", kAccount, nullptr);
  if (error) {
    if (secret) secret_password_free(secret);
    return std::unexpected(take_error(error));
  }
  if (!secret) return std::optional<std::string>();
  std::optional<std::string> token(secret);
  secret_password_free(secret);
  return token;
}

SecretResult<void> SecretServiceVault::write(const std::optional<std::string>& token) const {
  GError* error = nullptr;
  if (token) {
    // False without an error: the person dismissed the prompt.
    const bool kept = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label_.c_str(),
                                                 token->c_str(), nullptr, &error, "service", service_.c_str(),
                                                 "account", kAccount, nullptr);
    if (!kept || error) return std::unexpected(take_error(error));
  } else {
    secret_password_clear_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "account",
                               kAccount, nullptr);
    if (error) return std::unexpected(take_error(error));
  }
  return {};
}

FileTokenVault::FileTokenVault(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> FileTokenVault::read() {
  std::error_code missing;
  if (!std::filesystem::exists(path_, missing)) return std::nullopt;
  auto text = base::read_file(path_, 4096);
  if (!text) {
    base::log("settings",
              "could not read the face tools token: " + text.error().context(path_.string()).to_string());
    return std::nullopt;
  }
  if (text->empty()) return std::nullopt;
  return *text;
}

bool FileTokenVault::write(const std::optional<std::string>& token) {
  if (!token) {
    std::error_code failed;
    std::filesystem::remove(path_, failed);
    if (failed) base::log("settings", "could not remove " + path_.string() + ": " + failed.message());
    return !failed;
  }
  std::error_code ignored;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ignored);
  auto written = base::write_file_atomic(path_, *token, 0600);
  if (!written) base::log("settings", "could not save the face tools token: " + written.error().to_string());
  return written.has_value();
}

SystemTokenVault::SystemTokenVault(std::string service, std::filesystem::path fallback,
                                   std::shared_ptr<SettingsFile> settings, std::string label)
    : secrets_(std::move(service), std::move(label)),
      file_(std::move(fallback)),
      settings_(std::move(settings)) {
  use_file_ = noted_in_file(settings_.get());
}

std::optional<std::filesystem::path> SystemTokenVault::kept_in_file() const {
  if (!noted_in_file(settings_.get())) return std::nullopt;
  return file_.path();
}

bool SystemTokenVault::kept_in_secret_service() const {
  if (!settings_) return false;
  const auto value = settings_->get(kInSecretService);
  const bool* kept = value ? std::get_if<bool>(&*value) : nullptr;
  return kept && *kept;
}

void SystemTokenVault::note_kept(bool kept) {
  if (!settings_ || kept == kept_in_secret_service()) return;
  if (kept) {
    settings_->set(kInSecretService, true);
  } else {
    settings_->remove(kInSecretService);
  }
}

bool SystemTokenVault::fall_back(const SecretRefusal& why) {
  if (held_away_) return false;
  if (!why.unreachable && settings_) {
    // Asking again at every start would bring the same prompt back each time nobody is there to answer.
    use_file_ = true;
    settings_->set(kInFile, true);
    note_kept(false);
    base::log("settings", "the Secret Service refused the face tools token (" + why.to_string() +
                              "); keeping it in an owner-only file from now on: " + file_.path().string());
    return true;
  }
  if (kept_in_secret_service()) {
    held_away_ = true;
    base::log("settings", "the Secret Service keeps the face tools token but doesn't answer (" +
                              why.to_string() +
                              "); serving AI apps on a token for this run only and leaving the kept one "
                              "as it is");
    return false;
  }
  if (!use_file_) {
    use_file_ = true;
    base::log("settings", "no Secret Service (" + why.to_string() +
                              "); keeping the face tools token in an owner-only file instead");
  }
  return true;
}

std::optional<std::string> SystemTokenVault::read() {
  if (held_away_) return std::nullopt;
  if (!use_file_) {
    auto token = secrets_.read();
    if (token && *token) {
      note_kept(true);
      return *token;
    }
    if (!token) {
      if (!fall_back(token.error())) return std::nullopt;
      return file_.read();
    }
    // No item: a run without a Secret Service may have kept the token in the file.
    auto kept = file_.read();
    if (kept && secrets_.write(kept)) {
      file_.write(std::nullopt);
      note_kept(true);
    }
    return kept;
  }
  return file_.read();
}

bool SystemTokenVault::write(const std::optional<std::string>& token) {
  if (held_away_) return false;
  if (!use_file_) {
    auto written = secrets_.write(token);
    if (written) {
      // An older copy in the file would come back once the item is gone.
      std::error_code missing;
      if (std::filesystem::exists(file_.path(), missing)) file_.write(std::nullopt);
      note_kept(token.has_value());
      return true;
    }
    if (!fall_back(written.error())) return false;
  }
  return file_.write(token);
}

}  // namespace kirova::models
