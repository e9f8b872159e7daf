// The face check's report as the interface hands it over: the findings, whether the face passed, and
// the previews. Declared apart from the face functions so the checker can fill them without the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kirova::engine {

enum class CheckLevel : std::uint8_t {
  Error,    // The face can't be shown as it is.
  Warning,  // It draws, but not well on a TV.
};

struct CheckFinding {
  CheckLevel level = CheckLevel::Error;
  std::string rule;  // which check, as a stable id
  std::string message;
  std::string at;  // where it showed first: a template, or "<style> · <situation>"; may be empty
  bool operator==(const CheckFinding&) const = default;
};

struct CheckPreview {
  std::string style_id;
  std::string state;  // the situation it was drawn in
  std::vector<std::uint8_t> jpeg;
  bool operator==(const CheckPreview&) const = default;
};

struct CheckReport {
  std::string face_id;
  bool passed = false;                 // no errors: the face can be shown; warnings are advice
  std::vector<CheckFinding> findings;  // errors first, each problem once
  std::vector<CheckPreview> previews;  // each style in each situation, with default options, as JPEG
  bool operator==(const CheckReport&) const = default;
};

}  // namespace kirova::engine
