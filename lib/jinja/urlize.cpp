// The urlize filter as Jinja2 has it: each word of the escaped text that reads as a web address or an
// e-mail address becomes a link, with its leading and trailing punctuation kept outside the link.
#include <algorithm>
#include <cctype>

#include "jinja/internal/filter_util.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // tolower() is undefined for a negative char, hence the cast before the call.
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Python's \w of a str: letters, digits and "_"; any byte of a non-ASCII code point counts as one.
bool word_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool all_of_chars(std::string_view s, auto pred) { return std::all_of(s.begin(), s.end(), pred); }

// `(?::\d{1,5})?(?:[/?#]\S*)?$`: what may follow a host (the word has no white space).
bool port_and_path(std::string_view rest) {
  if (!rest.empty() && rest[0] == ':') {
    std::size_t digits = 1;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    // The count includes the colon, so 1 means a colon without digits and 7 or more means over
    // five digits; ":8080" gives 5 and passes.
    if (digits == 1 || digits > 6) return false;
    rest.remove_prefix(digits);
  }
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

// Empty labels are kept: "a..b" gives "a", "" and "b", and an empty host gives one empty label.
// The result is thus never empty, which lets callers use back() without a check.
std::vector<std::string_view> labels_of(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    // The loop runs one step past the last character so that the label after the final dot is
    // stored too.
    if (i == host.size() || host[i] == '.') {
      labels.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  return labels;
}

bool label_char(char c) { return word_byte(c) || c == '%' || c == '-'; }

// "http://" or "www." then dotted labels ending in a top-level name of letters (or an IDNA "xn--" one).
bool named_host(std::string_view host) {
  // The prefix length doubles as the flag: 0 means that no prefix matched and the host isn't
  // taken.
  std::size_t prefix = starts_with_nocase(host, "https://")  ? 8
                       : starts_with_nocase(host, "http://") ? 7
                       : starts_with_nocase(host, "www.")    ? 4
                                                             : 0;
  if (!prefix) return false;
  auto labels = labels_of(host.substr(prefix));
  std::string_view tld = labels.back();
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    if (labels[i].empty() || !all_of_chars(labels[i], label_char)) return false;
  }
  std::size_t n = count_code_points(tld);
  if (n >= 2 && n <= 63 &&
      all_of_chars(tld, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return true;
  if (!starts_with_nocase(tld, "xn--")) return false;
  std::string_view idna = tld.substr(4);
  std::size_t m = count_code_points(idna);
  // The limit is 59 because the four characters of "xn--" are already off, which makes 63 for the
  // whole label.
  return m >= 2 && m <= 59 && all_of_chars(idna, [](char c) { return word_byte(c) || c == '%'; });
}

// A bare domain of labels of 2 to 63 characters under one of the common top-level names.
bool bare_domain(std::string_view host) {
  auto labels = labels_of(host);
  // At least one dot is needed, so a lone word such as "com" isn't taken for a domain.
  if (labels.size() < 2) return false;
  static constexpr std::string_view tlds[] = {"com", "net", "int", "edu", "gov", "org", "info", "mil"};
  std::string tld(labels.back());
  // The table is in lower case, so a lowered copy is looked up and "Example.COM" passes as well.
  std::transform(tld.begin(), tld.end(), tld.begin(), [](unsigned char c) { return std::tolower(c); });
  if (std::find(std::begin(tlds), std::end(tlds), tld) == std::end(tlds)) return false;
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    std::size_t n = count_code_points(labels[i]);
    if (n < 2 || n > 63 || !all_of_chars(labels[i], label_char)) return false;
  }
  return true;
}

bool hex_char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// `\[([\da-f]{0,4}:){2}([\da-f]{0,4}:?){1,6}]` without the brackets.
bool ipv6_inside(std::string_view s) {
  std::size_t i = 0;
  // Both leading groups need their colon but may lack digits. For "::1" they take the two colons,
  // and "1" is left as the only further piece.
  for (int group = 0; group < 2; ++group) {
    std::size_t start = i;
    while (i < s.size() && hex_char(s[i]) && i - start < 4) ++i;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
  }
  // Each further piece takes as many digits as it may: the fewest pieces that can cover the rest.
  int pieces = 0;
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && hex_char(s[i]) && i - start < 4) ++i;
    if (i < s.size() && s[i] == ':') ++i;
    // Nothing was consumed, so this character is neither a hex digit nor a colon; without this
    // exit the loop would stay on it for good.
    if (i == start) return false;
    ++pieces;
  }
  // Zero pieces pass as well, since a piece may be empty in the pattern: "::" ends right after its
  // two groups.
  return pieces <= 6;
}

// "http://" and a numeric address: four dotted groups of 1 to 3 digits, or an IPv6 one in brackets.
bool numeric_host(std::string_view word) {
  std::size_t prefix = starts_with_nocase(word, "https://") ? 8 : starts_with_nocase(word, "http://") ? 7 : 0;
  if (!prefix) return false;
  std::string_view s = word.substr(prefix);
  if (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    return close != std::string_view::npos && ipv6_inside(s.substr(1, close - 1)) &&
           port_and_path(s.substr(close + 1));
  }
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // Digits are taken greedily and counted afterwards, so "1234" fails as a group instead of
    // being split after three.
    if (i == start || i - start > 3) return false;
  }
  return port_and_path(s.substr(i));
}

bool web_address(std::string_view word) {
  if (numeric_host(word)) return true;
  // The host runs to the first character that can't be in it; a prefix's "://" is skipped first.
  std::size_t from = starts_with_nocase(word, "https://") ? 8 : starts_with_nocase(word, "http://") ? 7 : 0;
  std::size_t end = word.find_first_of(":/?#", from);
  if (end == std::string_view::npos) end = word.size();
  std::string_view host = word.substr(0, end);
  return (named_host(host) || bare_domain(host)) && port_and_path(word.substr(end));
}

// `^\S+@\w[\w.-]*\.\w+$`.
bool email_address(std::string_view s) {
  std::size_t at = s.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = s.substr(at + 1);
  if (domain.empty() || !word_byte(domain[0])) return false;
  if (!all_of_chars(domain, [](char c) { return word_byte(c) || c == '.' || c == '-'; })) return false;
  std::size_t dot = domain.rfind('.');
  // A dot has to be there with something after it, so "a@host" and "a@host." both fail.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) return false;
  return all_of_chars(domain.substr(dot + 1), word_byte);
}

// Counts occurrences that don't overlap. The piece must not be empty, or the search would find the
// same place forever.
std::size_t count_of(std::string_view s, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = s.find(piece); at != std::string_view::npos; at = s.find(piece, at + piece.size()))
    ++n;
  return n;
}

// Shortens only the text shown; link_word() keeps the full address in href. Lengths are in code
// points, so a cut never splits a UTF-8 sequence. With 10 code points, a limit of 4 keeps 4 and a
// limit of -3 keeps 7, each followed by "...".
std::string trimmed(std::string_view url, std::optional<std::int64_t> limit) {
  if (!limit) return std::string(url);
  auto n = static_cast<std::int64_t>(count_code_points(url));
  if (n <= *limit) return std::string(url);
  // Python's url[:limit], a negative limit counting from the end.
  std::int64_t keep = *limit >= 0 ? *limit : std::max<std::int64_t>(0, n + *limit);
  return std::string(url.substr(0, code_point_offset(url, static_cast<std::size_t>(keep)))) + "...";
}

// Splits the word into lead, middle and tail, tests only the middle for an address, and joins the
// three again. The input is already escaped, so angle brackets are looked for both as characters
// and as entities.
std::string link_word(std::string_view word, const UrlizeOptions& o) {
  std::string_view middle = word;
  std::size_t head = 0;
  while (true) {
    if (head < middle.size() && (middle[head] == '(' || middle[head] == '<')) {
      ++head;
    } else if (middle.substr(head).starts_with("&lt;")) {
      head += 4;
    } else {
      break;
    }
  }
  std::string_view lead = middle.substr(0, head);
  middle.remove_prefix(head);
  // The lead is already off, so the cut can't reach back into it. A word of dots alone ends with
  // an empty middle and everything in the tail.
  std::size_t cut = middle.size();
  while (true) {
    if (cut > 0 && std::string_view(")>.,\n").find(middle[cut - 1]) != std::string_view::npos) {
      --cut;
    } else if (cut >= 4 && middle.substr(cut - 4, 4) == "&gt;") {
      cut -= 4;
    } else {
      break;
    }
  }
  std::string mid(middle.substr(0, cut));
  std::string tail(middle.substr(cut));
  // A closing bracket the address opened belongs to it, not to the punctuation after it.
  static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
      {"(", ")"}, {"<", ">"}, {"&lt;", "&gt;"}};
  for (auto [open, close] : pairs) {
    std::size_t opened = count_of(mid, open);
    if (opened <= count_of(mid, close)) continue;
    // Capped by the closings in the tail, so the find() below can't fail.
    std::size_t moves = std::min(opened, count_of(tail, close));
    for (std::size_t i = 0; i < moves; ++i) {
      std::size_t end = tail.find(close) + close.size();
      // Takes everything up to and including the bracket, so punctuation standing before it moves
      // into the address too.
      mid += tail.substr(0, end);
      tail.erase(0, end);
    }
  }
  // Used for web addresses and extra schemes; the two e-mail forms below are written without rel
  // and target.
  std::string attrs;
  if (!o.rel.empty()) attrs += " rel=\"" + o.rel + "\"";
  if (!o.target.empty()) attrs += " target=\"" + o.target + "\"";
  std::string link;
  if (web_address(mid)) {
    bool has_scheme = mid.starts_with("https://") || mid.starts_with("http://");
    link = "<a href=\"" + std::string(has_scheme ? "" : "https://") + mid + "\"" + attrs + ">" +
           trimmed(mid, o.trim_limit) + "</a>";
  } else if (mid.starts_with("mailto:") && email_address(std::string_view(mid).substr(7))) {
    // The 7 characters of "mailto:" stay in href but are left out of the shown text.
    link = "<a href=\"" + mid + "\">" + mid.substr(7) + "</a>";
  } else if (mid.find('@') != std::string::npos && !mid.starts_with("www.") &&
             mid.find(':') == std::string::npos && email_address(mid)) {
    link = "<a href=\"mailto:" + mid + "\">" + mid + "</a>";
  } else {
    // The first scheme that fits wins, and a word that is just the scheme itself stays plain text.
    for (auto& scheme : o.extra_schemes) {
      if (mid != scheme && mid.starts_with(scheme)) {
        link = "<a href=\"" + mid + "\"" + attrs + ">" + mid + "</a>";
        break;
      }
    }
    // An empty link means that no branch matched, as a built one holds at least its tag.
    if (link.empty()) link = std::move(mid);
  }
  return std::string(lead) + link + tail;
}

}  // namespace

bool valid_scheme_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (word_byte(s[i]) || s[i] == '.' || s[i] == '+' || s[i] == '-')) ++i;
  if (count_code_points(s.substr(0, i)) < 2 || i >= s.size() || s[i] != ':') return false;
  std::string_view slashes = s.substr(i + 1);
  return slashes.size() <= 2 && all_of_chars(slashes, [](char c) { return c == '/'; });
}

// Walks the text as alternating runs of white space and words. White space is copied byte for byte
// and only words go to link_word(), so the layout of the text survives.
std::string urlize(std::string_view escaped, const UrlizeOptions& options) {
  std::string out;
  out.reserve(escaped.size());
  std::size_t i = 0;
  while (i < escaped.size()) {
    std::size_t start = i;
    if (space_at(escaped, i)) {
      while (i < escaped.size())
        if (std::size_t n = space_at(escaped, i)) {
          // space_at() gives the size in bytes of the white space at this place, or 0 if there is
          // none, so wide spaces are stepped over whole.
          i += n;
        } else {
          break;
        }
      out.append(escaped.substr(start, i - start));
      continue;
    }
    while (i < escaped.size() && !space_at(escaped, i)) i += code_point_size(escaped, i);
    out += link_word(escaped.substr(start, i - start), options);
  }
  return out;
}

}  // namespace jinja::internal
