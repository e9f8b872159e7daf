// Reading the host form: words split and trimmed at Unicode whitespace, the ssh options that take a
// value, URL, user, bracketed IPv6 and port forms, and the validation rules with Unicode categories (ICU).
#include "models/agents/host_draft.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

namespace kirova::models {

namespace {

// Calls `visit(scalar, start, end)` for each scalar of UTF-8 text; a broken sequence comes as a negative
// scalar. Stops early when `visit` returns false.
template <class F>
void for_each_scalar(std::string_view text, F visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 scalar = 0;
    U8_NEXT(bytes, i, length, scalar);
    if (!visit(scalar, static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

// Unicode whitespace and newlines: the space separators, line and paragraph separators, tab to carriage
// return and next line.
bool is_space(UChar32 scalar) { return scalar >= 0 && u_isUWhiteSpace(scalar); }

// Spaces and newlines (Z), controls (Cc) and format characters (Cf): none belongs in an ssh destination
// or login name. A broken UTF-8 sequence counts as one of them.
bool breaks_word(UChar32 scalar) {
  if (scalar < 0) return true;
  switch (u_charType(scalar)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for_each_scalar(text, [&](UChar32 scalar, std::size_t start, std::size_t) {
    if (is_space(scalar)) {
      if (in_word) words.emplace_back(text.substr(word_start, start - word_start));
      in_word = false;
    } else if (!in_word) {
      word_start = start;
      in_word = true;
    }
    return true;
  });
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

std::string trimmed(std::string_view text) {
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for_each_scalar(text, [&](UChar32 scalar, std::size_t start, std::size_t end) {
    if (!is_space(scalar)) {
      if (!first) first = start;
      last = end;
    }
    return true;
  });
  return first ? std::string(text.substr(*first, last - *first)) : std::string();
}

bool any_breaks_word(std::string_view text) {
  bool found = false;
  for_each_scalar(text, [&](UChar32 scalar, std::size_t, std::size_t) {
    found = breaks_word(scalar);
    return !found;
  });
  return found;
}

// The ssh options that take a value; a pasted command skips each with the word after it. "-p" and "-l"
// are read instead.
bool takes_value(std::string_view word) {
  static const std::set<std::string_view> options = {"-B", "-b", "-c", "-D", "-E", "-e", "-F",
                                                     "-I", "-i", "-J", "-L", "-m", "-O", "-o",
                                                     "-Q", "-R", "-S", "-W", "-w"};
  return options.contains(word);
}

bool starts_with_ssh_url(std::string_view word) {
  constexpr std::string_view scheme = "ssh://";
  if (word.size() < scheme.size()) return false;
  // Only ASCII letters lower-case to the scheme's letters, so an ASCII comparison is the full one.
  return std::equal(scheme.begin(), scheme.end(), word.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

}  // namespace

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars reads the minus sign itself (so the lowest value fits) but not a plus.
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

HostDraft HostDraft::from(const RemoteHost& host) {
  return HostDraft{host.alias, host.user.value_or(""), host.port ? std::to_string(*host.port) : "",
                   host.name.value_or("")};
}

void HostDraft::parse_address() {
  auto words = split_words(address);
  if (words.empty()) {
    address.clear();
    return;
  }

  std::string h;
  if (words.front() == "ssh") {
    // A pasted command line: options skipped or read, the first other word is the destination and
    // whatever follows it is the remote command.
    std::optional<std::string> host_word;
    std::size_t i = 1;
    while (i < words.size()) {
      const auto& word = words[i];
      const bool has_value = i + 1 < words.size();
      if (word == "-p" && has_value) {
        port = words[i + 1];
        i += 2;
      } else if (word == "-l" && has_value) {
        user = words[i + 1];
        i += 2;
      } else if (takes_value(word)) {
        i += 2;
      } else if (word.starts_with("-")) {
        i += 1;
      } else if (!host_word) {
        host_word = word;
        i += 1;
      } else {
        break;
      }
    }
    if (!host_word) return;
    h = std::move(*host_word);
  } else {
    if (words.size() != 1) return;
    h = std::move(words.front());
  }

  if (starts_with_ssh_url(h)) {
    h.erase(0, 6);
    if (h.ends_with("/")) h.pop_back();
  }
  if (auto at = h.rfind('@'); at != std::string::npos) {
    user = h.substr(0, at);
    h.erase(0, at + 1);
  }
  if (h.starts_with("[")) {
    if (auto close = h.find(']'); close != std::string::npos) {
      const std::string_view rest = std::string_view(h).substr(close + 1);
      if (rest.starts_with(":") && rest.size() >= 2) port = std::string(rest.substr(1));
      address = h.substr(1, close - 1);
      return;
    }
  }
  if (std::count(h.begin(), h.end(), ':') == 1) {
    const auto colon = h.find(':');
    const auto number = whole_number(std::string_view(h).substr(colon + 1));
    if (number && *number >= 1) {
      port = std::to_string(*number);
      address = h.substr(0, colon);
    } else {
      address = std::move(h);
    }
    return;
  }
  address = std::move(h);
}

std::expected<RemoteHost, HostDraft::Problem> HostDraft::validated(bool enabled) const {
  const auto address_text = trimmed(address);
  const auto user_text = trimmed(user);
  const auto port_text = trimmed(port);
  const auto name_text = trimmed(name);

  if (address_text.empty()) return std::unexpected(Problem::no_address);
  // ssh would read a leading "-" as an option, and "@" would split the destination again.
  if (address_text.starts_with("-") || any_breaks_word(address_text) ||
      address_text.find('@') != std::string::npos)
    return std::unexpected(Problem::address);
  if (user_text.starts_with("-") || any_breaks_word(user_text)) return std::unexpected(Problem::user);
  std::optional<std::int64_t> port_number;
  if (!port_text.empty()) {
    port_number = whole_number(port_text);
    if (!port_number || *port_number < 1 || *port_number > 65535) return std::unexpected(Problem::port);
  }

  RemoteHost host{address_text, enabled, std::nullopt, port_number, std::nullopt};
  if (!user_text.empty()) host.user = user_text;
  if (!name_text.empty() && name_text != address_text) host.name = name_text;
  return host;
}

}  // namespace kirova::models
