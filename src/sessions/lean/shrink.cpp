// Cutting the long strings of an over-long JSON line, except a tool call's "arguments", which the Codex
// reader parses whole; the line is scanned once, as whole or in the pieces it arrives in.
#include "sessions/lean/shrink.h"

#include <cstring>

namespace kirova::lean {
namespace {

constexpr std::string_view arguments_name = "arguments";
// A cut keeps whole units, the longest of them 12 bytes: this much content decides where it falls.
constexpr std::size_t held_content = MAX_STRING + 12;
// A finished line that held more than this gives its memory back.
constexpr std::size_t kept_capacity = 64 << 10;

bool white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool high_surrogate_escape(std::string_view unit) {
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  return lower(unit[2]) == 'd' &&
         (unit[3] == '8' || unit[3] == '9' || lower(unit[3]) == 'a' || lower(unit[3]) == 'b');
}

// Bytes of the longest run of whole units of `content` that fits in MAX_STRING.
std::size_t cut_length(std::string_view content) {
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t unit = 1;
    if (content[at] == '\\') {
      if (at + 1 < content.size() && content[at + 1] == 'u') {
        unit = 6;
        if (at + 12 <= content.size() && high_surrogate_escape(content.substr(at, 6)) &&
            content[at + 6] == '\\' && content[at + 7] == 'u') {
          unit = 12;
        }
      } else {
        unit = 2;
      }
    } else {
      const auto first = static_cast<unsigned char>(content[at]);
      unit = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    }
    if (at + unit > MAX_STRING) break;
    at += unit;
  }
  return at;
}

void release(std::string& text) {
  if (text.capacity() > kept_capacity) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

}  // namespace

std::string shrink_line(std::string_view line, bool* changed) {
  if (changed) *changed = false;
  if (line.size() <= MAX_LINE) return std::string(line);
  LineShrinker shrinker;
  shrinker.add(line);
  // A line that ends inside a string is returned as it is, even when earlier strings were cut.
  if (shrinker.in_string() || !shrinker.cut()) return std::string(line);
  if (changed) *changed = true;
  return std::string(shrinker.line());
}

void LineShrinker::add(std::string_view bytes) {
  if (size_ + bytes.size() <= MAX_LINE) {
    raw_.append(bytes);
  } else {
    release(raw_);
  }
  size_ += bytes.size();
  // The next quote and backslash at or after `at`, each found once however many strings the bytes hold.
  constexpr std::size_t none = std::string_view::npos;
  std::size_t at = 0, quote = 0, backslash = 0;
  bool quote_known = false, backslash_known = false;
  const auto next = [&](char c, std::size_t& found, bool& known) {
    if (!known || (found != none && found < at)) {
      const void* hit = std::memchr(bytes.data() + at, c, bytes.size() - at);
      found = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : none;
      known = true;
    }
    return found;
  };
  while (at < bytes.size() && !over_) {
    if (escaped_) {
      // The byte a backslash skips, a quote among them.
      escaped_ = false;
      add_content(bytes.substr(at, 1));
      ++at;
      continue;
    }
    const std::size_t q = next('"', quote, quote_known);
    if (!in_string_) {
      const std::size_t end = q == none ? bytes.size() : q;
      add_outside(bytes.substr(at, end - at));
      if (q == none) return;
      shrunk_.push_back('"');
      in_string_ = true;
      arguments_value_ = after_ == After::arguments_colon;
      content_start_ = shrunk_.size();
      content_size_ = 0;
      content_end_.clear();
      at = end + 1;
      continue;
    }
    // Inside a string: the content runs to the next quote or backslash.
    const std::size_t b = next('\\', backslash, backslash_known);
    if (b != none && (q == none || b < q)) {
      add_content(bytes.substr(at, b + 1 - at));
      escaped_ = true;
      at = b + 1;
      continue;
    }
    const std::size_t end = q == none ? bytes.size() : q;
    add_content(bytes.substr(at, end - at));
    if (q == none) return;
    close_string();
    at = end + 1;
  }
}

void LineShrinker::add_outside(std::string_view bytes) {
  for (const char c : bytes) {
    if (white(c)) continue;
    after_ = c == ':' && after_ == After::arguments_name ? After::arguments_colon : After::other;
  }
  if (shrunk_.size() + bytes.size() > limit_) {
    over_ = true;
    release(shrunk_);
    return;
  }
  shrunk_.append(bytes);
}

void LineShrinker::add_content(std::string_view bytes) {
  const std::uint64_t held = content_size_ >= held_content ? 0 : held_content - content_size_;
  const std::string_view kept =
      arguments_value_ ? bytes : bytes.substr(0, std::min<std::uint64_t>(held, bytes.size()));
  content_size_ += bytes.size();
  content_end_.append(bytes.substr(bytes.size() > 10 ? bytes.size() - 10 : 0));
  if (content_end_.size() > 10) content_end_.erase(0, content_end_.size() - 10);
  if (shrunk_.size() + kept.size() > limit_) {
    over_ = true;
    release(shrunk_);
    return;
  }
  shrunk_.append(kept);
}

void LineShrinker::close_string() {
  in_string_ = false;
  if (!arguments_value_ && content_size_ > MAX_STRING) {
    shrunk_.resize(content_start_ + cut_length(std::string_view(shrunk_).substr(content_start_)));
    cut_ = true;
  }
  shrunk_.push_back('"');
  // The 11 bytes before the colon must read "arguments" with its quotes; the first quote may be one the
  // content escaped.
  const std::string_view end = content_end_;
  const bool named = end.ends_with(arguments_name) &&
                     (content_size_ == arguments_name.size() || (end.size() == 10 && end[0] == '"'));
  after_ = named ? After::arguments_name : After::other;
}

std::string_view LineShrinker::line() const {
  if (size_ <= MAX_LINE) return raw_;
  if (over_ || in_string_) return {};
  return shrunk_;
}

void LineShrinker::clear() {
  release(raw_);
  release(shrunk_);
  size_ = 0;
  over_ = cut_ = in_string_ = escaped_ = arguments_value_ = false;
  content_start_ = 0;
  content_size_ = 0;
  content_end_.clear();
  after_ = After::other;
}

}  // namespace kirova::lean
