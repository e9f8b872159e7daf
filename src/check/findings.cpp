// The finding set, and the report turned into the interface's records.
#include "check/findings.h"

#include <algorithm>

namespace kirova::check {

// Keeps each problem once, keyed by level, rule and message, and turns the finished report into
// the interface's records. A key that is already held leaves its first place untouched, and list()
// walks the map, so its order is the key order. The key holds the rule as a view, so the rule text
// must outlive the set. The conversions take their input by value and move the strings and JPEG
// bytes out.
void Findings::add(Level level, std::string_view rule, std::string message, const std::string& at) {
  Key key{level, rule, std::move(message)};
  if (entries_.contains(key)) return;
  entries_.emplace(std::move(key), at);
}

void Findings::add_all(const Findings& other) {
  // A key present in both sets keeps this set's place, so the order of merging decides which place
  // is reported.
  for (const auto& [key, at] : other.entries_) entries_.try_emplace(key, at);
}

std::vector<Finding> Findings::list() const {
  std::vector<Finding> out;
  out.reserve(entries_.size());
  for (const auto& [key, at] : entries_) {
    out.push_back(Finding{std::get<1>(key), std::get<0>(key), std::get<2>(key), at});
  }
  return out;
}

std::vector<engine::CheckPreview> previews_into_interface(std::vector<CaseRecord> cases) {
  std::vector<engine::CheckPreview> previews;
  for (CaseRecord& record : cases) {
    if (!record.jpeg) continue;
    previews.push_back(engine::CheckPreview{std::move(record.style_id), std::string(record.situation),
                                            std::move(*record.jpeg)});
  }
  return previews;
}

engine::CheckReport into_interface(Report report) {
  engine::CheckReport out;
  out.face_id = std::move(report.face_id);
  // An empty list passes, and so does one with only warnings.
  out.passed = std::none_of(report.findings.begin(), report.findings.end(),
                            [](const Finding& finding) { return finding.level == Level::Error; });
  out.findings.reserve(report.findings.size());
  for (Finding& finding : report.findings) {
    out.findings.push_back(engine::CheckFinding{finding.level, std::string(finding.rule),
                                                std::move(finding.message), std::move(finding.at)});
  }
  out.previews = previews_into_interface(std::move(report.cases));
  return out;
}

}  // namespace kirova::check
