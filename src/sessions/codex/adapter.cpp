// The Codex adapter's answers, and the dated-folder rule that lets a quick walk skip old days.
#include <chrono>
#include <cmath>

#include "sessions/codex/codex.h"

namespace kirova::codex {
namespace {

class CodexAdapter final : public sessions::AgentAdapter {
 public:
  std::string_view id() const override { return "codex"; }
  std::string_view name() const override { return "Codex"; }
  std::filesystem::path folder() const override { return ".codex/sessions"; }
  std::optional<std::uint32_t> depth() const override { return std::nullopt; }
  bool dated() const override { return true; }
  bool keep_folder(const std::filesystem::path& relative, double cutoff) const override {
    return keep_dated_folder(relative, cutoff);
  }
  void parse(sessions::SessionState& state, const nlohmann::json& record) const override {
    codex::parse(state, record);
  }
};

// A component's number when it is exactly `digits` ASCII digits.
std::optional<int> number(const std::string& part, std::size_t digits) {
  if (part.size() != digits) return std::nullopt;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const sessions::AgentAdapter& adapter() {
  static const CodexAdapter codex;
  return codex;
}

bool keep_dated_folder(const std::filesystem::path& relative, double cutoff) {
  // The day before the cutoff's UTC date; a cutoff outside the calendar's range keeps every folder.
  const double day_number = std::floor(cutoff / 86400) - 1;
  if (!std::isfinite(day_number) || std::fabs(day_number) > 1e8) return true;
  const std::chrono::year_month_day day{
      std::chrono::sys_days{std::chrono::days{static_cast<int>(day_number)}}};
  const int wanted[3] = {static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                         static_cast<int>(static_cast<unsigned>(day.day()))};
  std::size_t index = 0;
  for (const std::filesystem::path& component : relative) {
    if (index == 3) return true;
    const std::optional<int> value = number(component.string(), index == 0 ? 4 : 2);
    if (!value) return true;
    if (*value < wanted[index]) return false;
    if (*value > wanted[index]) return true;
    ++index;
  }
  return true;
}

}  // namespace kirova::codex
