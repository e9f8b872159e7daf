// What the face checker finds: findings with a level and a stable rule id, the ordered set that keeps
// each problem once with the place it showed first, the record of each drawn case, and the report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/check_report.h"

namespace kirova::check {

using Level = engine::CheckLevel;

// Rule ids, lower-case words joined by "-".
namespace rule {
inline constexpr const char* MANIFEST = "manifest";
inline constexpr const char* FILES = "files";
inline constexpr const char* SIZE = "size";
inline constexpr const char* TEMPLATE = "template";
inline constexpr const char* RENDER = "render";
inline constexpr const char* SLOW = "slow";
inline constexpr const char* DATA_LIST = "data-list";
inline constexpr const char* BLANK = "blank";
inline constexpr const char* BRIGHT = "bright";
inline constexpr const char* WEATHER_ATTRIBUTION = "weather-attribution";
inline constexpr const char* GLYPH = "glyph";
inline constexpr const char* OVERFLOW = "overflow";
inline constexpr const char* OFF_CANVAS = "off-canvas";
inline constexpr const char* SAFE_AREA = "safe-area";
inline constexpr const char* UNKNOWN_FIELD = "unknown-field";
inline constexpr const char* UNKNOWN_OPTION = "unknown-option";
inline constexpr const char* SCRIPT = "script";
inline constexpr const char* HTML = "html";
inline constexpr const char* REMOTE = "remote";
inline constexpr const char* IMAGE = "image";
inline constexpr const char* CSS = "css";
inline constexpr const char* TAILWIND = "tailwind";
inline constexpr const char* FONT = "font";
inline constexpr const char* SMALL_TEXT = "small-text";
}  // namespace rule

struct Finding {
  std::string_view rule;  // one of the ids above
  Level level = Level::Error;
  std::string message;
  std::string at;  // where it showed first; may be empty
  bool operator==(const Finding&) const = default;
};

// Findings by (level, rule, message): errors before warnings, then rule and message byte by byte. The
// first `at` a problem was added with is the one kept.
class Findings {
 public:
  void add(Level level, std::string_view rule, std::string message, const std::string& at);
  // Each of `other`'s findings, as if added here after what this set holds.
  void add_all(const Findings& other);
  std::vector<Finding> list() const;
  std::size_t size() const { return entries_.size(); }

 private:
  using Key = std::tuple<Level, std::string_view, std::string>;
  std::map<Key, std::string> entries_;
};

// One case the driver drew.
struct CaseRecord {
  std::string style_id;
  std::optional<std::pair<std::string, std::string>> option;  // (option id, value) the case set
  std::optional<std::vector<std::uint8_t>> jpeg;
  std::string_view situation;
  double ms = 0;  // render, lint and draw
};

struct Report {
  std::string face_id;
  std::vector<Finding> findings;  // in the set's order
  std::vector<CaseRecord> cases;  // in the order they were drawn
};

// The case records that carry a JPEG, as the interface's previews, in order.
std::vector<engine::CheckPreview> previews_into_interface(std::vector<CaseRecord> cases);

// The report as the interface hands it over; `passed` when no finding is an error.
engine::CheckReport into_interface(Report report);

}  // namespace kirova::check
