// Parsing one transcript line into a JSON record, quickly for the common line and exactly as the reference
// JSON parser would for every line.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kirova::sessions {

// Reusable across lines of one read; its buffers grow to the longest line parsed.
class RecordParser {
 public:
  RecordParser();
  ~RecordParser();
  RecordParser(RecordParser&&) noexcept;
  RecordParser& operator=(RecordParser&&) noexcept;

  // The line as JSON, or nothing when it is not a JSON text or nests deeper than MAX_RECORD_DEPTH.
  std::optional<nlohmann::json> parse(std::string_view line);

 private:
  struct Fast;
  std::unique_ptr<Fast> fast_;
};

}  // namespace kirova::sessions
