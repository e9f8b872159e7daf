// The application's settings behind one interface: the store kept in the settings file (with the token
// in the Secret Service), and one in memory for tests and previews.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/engine.h"
#include "models/faces.h"
#include "models/settings_file.h"
#include "models/token_vault.h"
#include "models/values.h"

namespace kirova::models {

using FaceSettingsMap = std::map<std::string, FaceSettings>;
using HiddenLists = std::map<std::string, std::set<std::string>>;
using TextSet = std::set<std::string>;
using RemoteHosts = std::vector<RemoteHost>;
using OptionalTV = std::optional<TV>;
using OptionalText = std::optional<std::string>;
using OptionalPlace = std::optional<Place>;
using OptionalPort = std::optional<std::int64_t>;

// Every setting, in order: type, name (the name is also the settings file's key).
#define KIROVA_STORE_PROPERTIES(X)  \
  X(OptionalTV, last_tv)            \
  X(double, session_hours)          \
  X(OptionalText, face_id)          \
  X(FaceSettingsMap, face_settings) \
  X(HiddenLists, hidden_lists)      \
  X(OptionalPlace, weather_place)   \
  X(RemoteHosts, remote_hosts)      \
  X(TextSet, hidden_agents)         \
  X(bool, onboarded)                \
  X(OptionValues, care_options)     \
  X(OptionalPort, mcp_port)         \
  X(OptionalText, mcp_token)        \
  X(bool, resume_cast)              \
  X(OptionalPort, stream_port)      \
  X(OptionalText, weather_pending)

// Defaults that more than one model needs.
namespace Defaults {
inline constexpr const char* face_id = "agents";
inline constexpr double session_hours = 2.0;
inline constexpr double session_hours_min = 0.0;
inline constexpr double session_hours_max = 744.0;  // 31 days; the engine itself takes up to 8760
}  // namespace Defaults

// The settings as the models read and write them, on the main thread; no read or write ever fails.
// `change_<name>` reads, lets the caller change the value and writes it back, changed or not.
class Store {
 public:
  virtual ~Store() = default;

#define KIROVA_STORE_DECLARE(type, name)   \
  virtual type name() const = 0;           \
  virtual void set_##name(type value) = 0; \
  template <class F>                       \
  void change_##name(F&& change) {         \
    type value = name();                   \
    change(value);                         \
    set_##name(std::move(value));          \
  }
  KIROVA_STORE_PROPERTIES(KIROVA_STORE_DECLARE)
#undef KIROVA_STORE_DECLARE
};

// The store of the application: typed keys in the settings file, the token in the vault. Reads go to the
// file's values every time, so two stores over one file see each other's writes.
class DefaultsStore final : public Store {
 public:
  DefaultsStore(std::shared_ptr<SettingsFile> defaults, std::shared_ptr<TokenVault> vault);

#define KIROVA_STORE_OVERRIDE(type, name) \
  type name() const override;             \
  void set_##name(type value) override;
  KIROVA_STORE_PROPERTIES(KIROVA_STORE_OVERRIDE)
#undef KIROVA_STORE_OVERRIDE

 private:
  std::shared_ptr<SettingsFile> defaults_;
  std::shared_ptr<TokenVault> vault_;
};

// Plain fields; nothing is clamped or checked.
class MemoryStore final : public Store {
 public:
  explicit MemoryStore(OptionalTV last_tv = std::nullopt, double session_hours = Defaults::session_hours,
                       OptionalText face_id = std::nullopt, FaceSettingsMap face_settings = {});

#define KIROVA_STORE_FIELD(type, name)           \
  type name() const override { return name##_; } \
  void set_##name(type value) override { name##_ = std::move(value); }
  KIROVA_STORE_PROPERTIES(KIROVA_STORE_FIELD)
#undef KIROVA_STORE_FIELD

 private:
  OptionalTV last_tv_;
  double session_hours_;
  OptionalText face_id_;
  FaceSettingsMap face_settings_;
  HiddenLists hidden_lists_;
  OptionalPlace weather_place_;
  RemoteHosts remote_hosts_;
  TextSet hidden_agents_;
  bool onboarded_ = false;
  bool resume_cast_ = false;
  OptionValues care_options_;
  OptionalPort mcp_port_;
  OptionalText mcp_token_;
  OptionalPort stream_port_;
  OptionalText weather_pending_;
};

}  // namespace kirova::models
