// The renderer's error kinds: their texts, their words for people, and how they ride in a tag.
#include "dlna/errors.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "dlna/xml.h"

namespace kirova::dlna {
namespace {

// A tag is the kind's name, then each field as "<length>:<bytes>", so any byte may appear in a
// field (the texts come from the network).
std::string make_tag(std::string_view kind, const std::vector<std::string_view>& fields) {
  std::string tag(kind);
  for (auto field : fields) tag += fmt::format("{}:{}", field.size(), field);
  return tag;
}

std::optional<std::vector<std::string>> read_tag(const base::Error& error, std::string_view kind,
                                                 std::size_t count) {
  if (!error.tag() || !error.tag()->starts_with(kind)) return std::nullopt;
  std::string_view rest = std::string_view(*error.tag()).substr(kind.size());
  std::vector<std::string> fields;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::size_t size = 0;
    if (colon == std::string_view::npos) return std::nullopt;
    auto [end, failure] = std::from_chars(rest.data(), rest.data() + colon, size);
    if (failure != std::errc() || end != rest.data() + colon || size > rest.size() - colon - 1)
      return std::nullopt;
    fields.emplace_back(rest.substr(colon + 1, size));
    rest.remove_prefix(colon + 1 + size);
  }
  if (fields.size() != count) return std::nullopt;
  return fields;
}

constexpr std::string_view kRefusedTag = "dlna-refused;";
constexpr std::string_view kNoAnswerTag = "dlna-no-answer;";
constexpr std::string_view kCantPlayTag = "dlna-cant-play;";

}  // namespace

std::string Refused::text() const { return fmt::format("{} failed: UPnP {} {}", action, code, description); }

std::string Refused::words() const {
  auto said = trim(description);
  if (said.empty()) return fmt::format("Your TV said no ({})", code);
  return fmt::format("Your TV said: {} ({})", said, code);
}

base::Error Refused::error() const {
  return base::Error::tagged(make_tag(kRefusedTag, {action, code, description}), text());
}

std::string NoAnswer::text() const { return fmt::format("{} failed: HTTP {}", action, status); }

base::Error NoAnswer::error() const {
  return base::Error::tagged(make_tag(kNoAnswerTag, {action, std::to_string(status)}), text());
}

base::Error CantPlay::error() const { return base::Error::tagged(make_tag(kCantPlayTag, {text}), text); }

std::optional<Refused> find_refused(const base::Error& error) {
  auto fields = read_tag(error, kRefusedTag, 3);
  if (!fields) return std::nullopt;
  return Refused{(*fields)[0], (*fields)[1], (*fields)[2]};
}

std::optional<NoAnswer> find_no_answer(const base::Error& error) {
  auto fields = read_tag(error, kNoAnswerTag, 2);
  if (!fields) return std::nullopt;
  std::uint16_t status = 0;
  const auto& digits = (*fields)[1];
  std::from_chars(digits.data(), digits.data() + digits.size(), status);
  return NoAnswer{(*fields)[0], status};
}

std::optional<CantPlay> find_cant_play(const base::Error& error) {
  auto fields = read_tag(error, kCantPlayTag, 1);
  if (!fields) return std::nullopt;
  return CantPlay{(*fields)[0]};
}

std::optional<std::string> start_error_words(const base::Error& error) {
  if (auto refused = find_refused(error)) return refused->words();
  if (auto no_answer = find_no_answer(error)) {
    std::string words = fmt::format("Your TV didn't answer (HTTP {}).", no_answer->status);
    if (no_answer->status >= 500 && no_answer->status <= 599) words += " It may still be starting up.";
    return words;
  }
  if (find_cant_play(error)) return std::string("This TV can't play from the network.");
  return std::nullopt;
}

}  // namespace kirova::dlna
