// The parses kept by their text, least recently used dropped first.
#include "htmldraw/css/parse_cache.h"

#include <functional>

#include "htmldraw/css/tailwind.h"

namespace htmldraw::css {
namespace {

// About what one declaration's parse holds (the declaration, its typed value, its written text, its
// share of the block): measured at 500 to 750 bytes for the properties pages use.
constexpr std::size_t kDeclarationBytes = 640;

std::size_t parsed_size(const DeclarationBlock& block) { return block.size() * kDeclarationBytes; }

std::size_t parsed_size(const StyleSheet& sheet) {
  std::size_t bytes = 0;
  for (const StyleRule& rule : sheet.rules) bytes += parsed_size(*rule.declarations);
  return bytes;
}

}  // namespace

std::size_t ParseCache::KeyHash::operator()(const Key& key) const {
  return std::hash<std::string_view>{}(key.text) ^ static_cast<std::size_t>(key.kind);
}

template <class T, class Parse>
std::shared_ptr<const T> ParseCache::find_or_parse(ParsedKind kind, std::string_view text, Parse parse) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = by_key_.find(Key{kind, text}); it != by_key_.end()) {
      entries_.splice(entries_.begin(), entries_, it->second);
      return std::get<std::shared_ptr<const T>>(it->second->parsed);
    }
  }
  // Parsed without the lock, so one long sheet doesn't hold up the other pages' look-ups.
  auto parsed = std::make_shared<const T>(parse(text));
  const std::size_t parsed_bytes = parsed_size(*parsed);
  if (text.size() > MAX_TEXT_BYTES || parsed_bytes > MAX_PARSED_BYTES) return parsed;
  std::lock_guard lock(mutex_);
  if (auto it = by_key_.find(Key{kind, text}); it != by_key_.end()) {
    // Another page parsed it meanwhile: one copy is kept, and this page uses it too.
    entries_.splice(entries_.begin(), entries_, it->second);
    return std::get<std::shared_ptr<const T>>(it->second->parsed);
  }
  while (!entries_.empty() && (entries_.size() >= MAX_ENTRIES || text_bytes_ + text.size() > MAX_TEXT_BYTES ||
                               parsed_bytes_ + parsed_bytes > MAX_PARSED_BYTES)) {
    const Entry& last = entries_.back();
    by_key_.erase(Key{last.kind, last.text});
    text_bytes_ -= last.text.size();
    parsed_bytes_ -= last.parsed_bytes;
    entries_.pop_back();
  }
  entries_.push_front(Entry{kind, std::string(text), parsed, parsed_bytes});
  by_key_.emplace(Key{kind, entries_.front().text}, entries_.begin());
  text_bytes_ += text.size();
  parsed_bytes_ += parsed_bytes;
  return parsed;
}

std::shared_ptr<const StyleSheet> ParseCache::sheet(std::string_view text) {
  return find_or_parse<StyleSheet>(ParsedKind::sheet, text, parse_stylesheet);
}

std::shared_ptr<const DeclarationBlock> ParseCache::declarations(std::string_view text) {
  return find_or_parse<DeclarationBlock>(ParsedKind::declarations, text, parse_declaration_list);
}

std::shared_ptr<const DeclarationBlock> ParseCache::tailwind(std::string_view classes) {
  return find_or_parse<DeclarationBlock>(ParsedKind::tailwind, classes, [](std::string_view text) {
    return parse_declaration_list(declaration_text(parse_tailwind(text).declarations));
  });
}

std::size_t ParseCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ParseCache::parsed_bytes() const {
  std::lock_guard lock(mutex_);
  return parsed_bytes_;
}

}  // namespace htmldraw::css
