// The face checker's driver: loads a face the way the caster would, draws every style in the sample
// situations and with each option value, and turns every problem into a finding. It never fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "check/findings.h"
#include "faces/library.h"

namespace kirova::check {

inline constexpr std::uint32_t CHECK_WIDTH = 1280;
inline constexpr std::uint32_t CHECK_HEIGHT = 720;
inline constexpr std::uint64_t CHECK_FUEL = 2'000'000;
inline constexpr std::uint64_t MAX_TEMPLATE_BYTES = 262'144;
inline constexpr std::uint64_t MAX_PAGE_BYTES = 1'048'576;
inline constexpr double SLOW_WARNING_MS = 1500;
inline constexpr double SLOW_ERROR_MS = 5000;
inline constexpr int PREVIEW_QUALITY = 88;
// What one check may ask for, so that one face can't hold the face tools for long: styles, drawings, and
// (in DrawLimits) a time past which no more drawings start.
inline constexpr std::size_t MAX_CHECKED_STYLES = 16;
inline constexpr std::size_t MAX_CHECK_CASES = 120;

// One drawing of one style: a situation, and at most one option set to a value other than its default.
struct Case {
  std::string_view situation;
  std::optional<std::pair<std::string, std::string>> option;
};

// How long one case's drawing may take: past `warning_ms` it is a warning, past `error_ms` an error, and
// the drawing and its frame checks' comparison drawings stop there. Once the check itself has run for
// `error_ms`, no further case starts, so a whole check stays within twice one drawing's limit. Tests that
// aren't about speed give a slow machine far more.
struct DrawLimits {
  double warning_ms = SLOW_WARNING_MS;
  double error_ms = SLOW_ERROR_MS;
};

// A face of the user's named like one of the app's gives one "manifest" error; any other is checked in full.
Report check_face(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                  const DrawLimits& limits = {});

// The full check, whichever folder the face is found in.
Report check_loaded(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                    const DrawLimits& limits = {});

// The monotonic clock a case's time is taken with (tests drive it). Each case reads a copy of its own,
// as it starts and as its drawing ends, on the thread that draws it; the copies are made one a case, in
// case order, before the first case is drawn.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Threads a check draws its cases on, when the machine has the cores.
inline constexpr unsigned CHECK_THREADS = 4;

// The whole check into `findings`; the case records made before it ended. The cases are drawn on up to
// `threads` threads; the findings and records are those of drawing them one after another.
std::vector<CaseRecord> run(const faces::FaceFolders& folders, const std::string& face_id, bool with_previews,
                            Findings& findings, const Clock& clock = std::chrono::steady_clock::now,
                            const DrawLimits& limits = {},
                            unsigned threads = base::parallel_threads(CHECK_THREADS));

// Each font family the canvas loaded, in ASCII lower case, for the page lint.
std::vector<std::string> font_families_lower(const std::vector<std::string>& families);

}  // namespace kirova::check
