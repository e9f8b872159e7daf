// A vectorised parser builds the record; lines it rejects (numbers out of range, malformed text) and lines
// with a possible minus zero go to nlohmann instead, so both paths give the same records. Neither path
// builds a record nested deeper than MAX_RECORD_DEPTH.
#include "sessions/record_parser.h"

#include <simdjson.h>

#include <cstdint>

#include "base/json_depth.h"
#include "sessions/record_depth.h"

namespace kirova::sessions {
namespace {

// Whether a "-0" may stand as a number (not inside a date such as "2026-01-02"); nlohmann keeps that a
// signed integer, which the tree no longer tells from "0".
bool may_hold_minus_zero(std::string_view line) {
  for (std::size_t at = line.find("-0"); at != std::string_view::npos; at = line.find("-0", at + 1)) {
    if (at == 0 || line[at - 1] < '0' || line[at - 1] > '9') return true;
  }
  return false;
}

// Converts an element; false where nlohmann might type the number differently, or where arrays and objects
// open more than `levels` deep (simdjson's own limit doesn't count an empty array as a level).
bool convert(simdjson::dom::element element, bool minus_zero, nlohmann::json& out, std::size_t levels) {
  switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
      if (levels == 0) return false;
      const simdjson::dom::object fields = element.get_object().value_unsafe();
      out = nlohmann::json::object();
      for (const auto field : fields) {
        if (!convert(field.value, minus_zero, out[std::string(field.key)], levels - 1)) return false;
      }
      return true;
    }
    case simdjson::dom::element_type::ARRAY: {
      if (levels == 0) return false;
      const simdjson::dom::array items = element.get_array().value_unsafe();
      out = nlohmann::json::array();
      for (const auto item : items) {
        out.push_back(nullptr);
        if (!convert(item, minus_zero, out.back(), levels - 1)) return false;
      }
      return true;
    }
    case simdjson::dom::element_type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return true;
    case simdjson::dom::element_type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value == 0 && minus_zero) return false;
      if (value >= 0) {
        out = static_cast<std::uint64_t>(value);
      } else {
        out = value;
      }
      return true;
    }
    case simdjson::dom::element_type::UINT64:
      out = element.get_uint64().value_unsafe();
      return true;
    case simdjson::dom::element_type::DOUBLE:
      out = element.get_double().value_unsafe();
      return true;
    case simdjson::dom::element_type::BOOL:
      out = element.get_bool().value_unsafe();
      return true;
    case simdjson::dom::element_type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

}  // namespace

struct RecordParser::Fast {
  simdjson::dom::parser parser;
  bool ready = false;  // allocated with the records' depth limit
};

RecordParser::RecordParser() : fast_(std::make_unique<Fast>()) {
  // simdjson counts the document itself as a level; the conversion checks the limit exactly. The depth is
  // kept when the parser later grows for a longer line; without it every line takes the checked fallback.
  fast_->ready = fast_->parser.allocate(4096, MAX_RECORD_DEPTH + 1) == simdjson::SUCCESS;
}
RecordParser::~RecordParser() = default;
RecordParser::RecordParser(RecordParser&&) noexcept = default;
RecordParser& RecordParser::operator=(RecordParser&&) noexcept = default;

std::optional<nlohmann::json> RecordParser::parse(std::string_view line) {
  simdjson::dom::element root;
  const simdjson::error_code parsed =
      fast_->ready ? fast_->parser.parse(line.data(), line.size()).get(root) : simdjson::UNINITIALIZED;
  if (parsed == simdjson::SUCCESS) {
    nlohmann::json record;
    if (convert(root, may_hold_minus_zero(line), record, MAX_RECORD_DEPTH)) return record;
  }
  if (parsed == simdjson::DEPTH_ERROR || base::nests_deeper_than(line, MAX_RECORD_DEPTH)) return std::nullopt;
  nlohmann::json record = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  return record;
}

}  // namespace kirova::sessions
