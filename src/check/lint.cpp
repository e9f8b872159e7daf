// Text searches over the rendered page; CSS goes through the checks that ask the renderer's parsers.
#include "check/lint.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/safe_path.h"
#include "htmldraw/css/tailwind.h"
#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/utf8.h"
#include "render/style_blocks.h"

namespace kirova::check {

namespace {

// Searches the rendered page for markup, images, classes and styles that won't draw or will be
// hard to read, and turns each hit into an item with a rule, a level and advice. lint_page drives
// it: tags and remote addresses are sought in a lower-cased copy, while attributes are read from
// the page as written, since asset paths keep their case. Style blocks and inline styles are
// gathered once and feed the CSS, font and text size checks. Attributes are found by text search,
// so only quoted values are seen.
struct TagRow {
  std::string_view text;
  std::string_view rule;
  std::string_view why;
};

constexpr std::string_view NOT_DRAWN =
    "isn't drawn: faces are a still picture, made of text, boxes and images";
// The texts must be lower case, because they are sought in the lower-cased page. Each leaves out
// the closing bracket so that a tag with attributes matches too; the message adds it back.
constexpr std::array<TagRow, 10> TAGS = {{
    {"<script", rule::SCRIPT,
     "never runs: there's no JavaScript. Work things out in the template ({% if %}, {% for %}, filters)"},
    {"<iframe", rule::HTML, NOT_DRAWN},
    {"<link", rule::HTML, NOT_DRAWN},
    {"<canvas", rule::HTML, NOT_DRAWN},
    {"<video", rule::HTML, NOT_DRAWN},
    {"<audio", rule::HTML, NOT_DRAWN},
    {"<object", rule::HTML, NOT_DRAWN},
    {"<embed", rule::HTML, NOT_DRAWN},
    {"<input", rule::HTML, NOT_DRAWN},
    {"<button", rule::HTML, NOT_DRAWN},
}};

// Lower case for the same reason. Stopping at "http" catches https addresses as well.
constexpr std::array<std::string_view, 6> REMOTE_PATTERNS = {"src=\"http", "src='http", "url(http",
                                                             "url(\"http", "url('http", "@import"};

// Words a font-family value may hold besides families; the generic and system families are the
// renderer's own map, which draws each with a shipped font.
constexpr std::array<std::string_view, 2> FONT_KEYWORDS = {"inherit", "initial"};

constexpr double SMALL_TEXT_PX = 18;

// Changes only A to Z, so the bytes of multi-byte characters stay intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The byte length of a Unicode white space character at `at`, or 0.
std::size_t unicode_space_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // U+0085 and U+00A0, the two-byte white space characters.
  if (c == 0xc2 && at + 1 < text.size() && (byte(at + 1) == 0x85 || byte(at + 1) == 0xa0)) return 2;
  if (at + 2 >= text.size()) return 0;
  const unsigned b1 = byte(at + 1), b2 = byte(at + 2);
  if (c == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
  if (c == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// Returns views into the text, so it must outlive them. Runs of white space give no empty parts.
// Stepping one byte at a time is fine in UTF-8, because a continuation byte never looks like the
// start of a white space character.
std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    if (std::size_t space = unicode_space_at(text, at)) {
      if (at > start) parts.push_back(text.substr(start, at - start));
      at += space;
      start = at;
    } else {
      ++at;
    }
  }
  // The last word has no white space after it to close it.
  if (at > start) parts.push_back(text.substr(start, at - start));
  return parts;
}

// The replacement of the reference name between "&" and ";", if it is one we decode.
std::optional<std::string> reference(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // from_chars accepts no leading plus, so it is taken off first.
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint32_t code = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code, base);
  // All of the name must be digits of the base, and a number too large for 32 bits fails here too.
  // "#x41" gives 65, an "A", while "#65a" is refused.
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  // Surrogates and values past U+10FFFF aren't characters and have no valid UTF-8 form.
  if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  std::string out;
  htmldraw::text::append_utf8(out, code);
  return out;
}

// Expects the extension in lower case, as lint_images passes it.
bool is_image_extension(std::string_view extension) {
  return extension == "svg" || extension == "png" || extension == "jpg" || extension == "jpeg";
}

// An image under assets/ is found only when the path stays inside the face and names a regular file.
bool asset_exists(const std::filesystem::path& face_folder, const std::string& value) {
  // Tested before the disk is touched, so a path that fails the test is never looked up.
  if (!base::is_safe_path(value)) return false;
  std::error_code error;
  // With an error code, a failed lookup returns false instead of throwing.
  return std::filesystem::is_regular_file(face_folder / value, error);
}

void lint_images(std::string_view page, const std::filesystem::path& face_folder,
                 std::vector<LintItem>& items) {
  for (const std::string& value : attribute_values(page, "src")) {
    if (value.empty()) continue;
    if (value.starts_with("assets/")) {
      const std::size_t dot = value.rfind('.');
      // Without a dot the whole value stands as the extension and is refused: "assets/logo" is
      // reported as no image type, while "assets/Logo.PNG" gives "png".
      const std::string extension = ascii_lower(dot == std::string::npos ? value : value.substr(dot + 1));
      if (!is_image_extension(extension)) {
        items.push_back({rule::IMAGE, Level::Warning,
                         fmt::format("{} doesn't draw: images are SVG, PNG or JPEG", value)});
      } else if (!asset_exists(face_folder, value)) {
        items.push_back({rule::IMAGE, Level::Warning,
                         fmt::format("{} isn't in the face's folder, so it doesn't draw", value)});
      }
    } else if (!value.starts_with("images/") && !value.starts_with("data:") && !value.starts_with("http")) {
      // Reached only by values with no known start. Those beginning with "http" are left to the
      // remote search, which keeps one image from being reported twice.
      items.push_back(
          {rule::IMAGE, Level::Warning,
           fmt::format("<img src=\"{}\"> doesn't draw: images come from the face's assets/ folder or "
                       "images.<key>",
                       value)});
    }
  }
}

void lint_tailwind(std::string_view page, std::vector<LintItem>& items) {
  const std::vector<std::string> values = attribute_values(page, "tw");
  if (values.empty()) return;
  // The style of an empty class list. A class that parses to the same style changed nothing, which
  // is how unknown names are found without a list of the known ones.
  const htmldraw::css::TailwindStyle baseline = htmldraw::css::parse_tailwind("");
  for (const std::string& value : values) {
    // Names are parsed one by one, so an unknown class isn't hidden by known ones beside it.
    for (std::string_view name : split_unicode_space(value)) {
      if (htmldraw::css::parse_tailwind(name) == baseline) {
        items.push_back(
            {rule::TAILWIND, Level::Warning,
             fmt::format("tw=\"{}\" isn't a Tailwind class the renderer knows, so it does nothing", name)});
      }
    }
  }
}

// Compares exactly, so the caller lowers the name and font_names must be lower case too.
bool is_allowed_font(const std::string& lower, const std::vector<std::string>& font_names) {
  // A var() name can't be resolved here, so it passes.
  if (lower.starts_with("ui-") || lower.starts_with("var(")) return true;
  if (std::find(FONT_KEYWORDS.begin(), FONT_KEYWORDS.end(), lower) != FONT_KEYWORDS.end()) return true;
  if (htmldraw::text::generic_family(lower)) return true;
  return std::find(font_names.begin(), font_names.end(), lower) != font_names.end();
}

void lint_fonts(const std::vector<Declaration>& declarations, const std::vector<std::string>& font_names,
                std::vector<LintItem>& items) {
  for (const Declaration& declaration : declarations) {
    if (declaration.property != "font-family") continue;
    std::string_view rest = declaration.value;
    while (true) {
      const std::size_t comma = rest.find(',');
      // With no comma left, substr takes all that remains. White space is trimmed outside the
      // quotes here and inside them below, so "' Inter '" still gives Inter.
      std::string_view name = trim(rest.substr(0, comma));
      while (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
      name = trim(name);
      if (!name.empty() && !is_allowed_font(ascii_lower(name), font_names)) {
        items.push_back(
            {rule::FONT, Level::Warning,
             fmt::format("font \"{}\" isn't shipped, so it isn't used (fonts: Inter, Inter Display, "
                         "JetBrains Mono)",
                         name)});
      }
      // Tested after the name is checked, so the last family in the list isn't missed.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

void lint_small_text(const std::vector<Declaration>& declarations, std::vector<LintItem>& items) {
  for (const Declaration& declaration : declarations) {
    if (declaration.property != "font-size") continue;
    const std::string_view value = trim(declaration.value);
    // Only plain px sizes can be judged from the text; other units depend on context that isn't
    // known here.
    if (!value.ends_with("px")) continue;
    const std::string_view number = trim(value.substr(0, value.size() - 2));
    double px = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), px);
    // The number must fill the whole value, so anything with other text in it is skipped rather
    // than judged by its first digits.
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) continue;
    // 17.5px is reported and 18px isn't; zero is left alone.
    if (px > 0 && px < SMALL_TEXT_PX) {
      items.push_back({rule::SMALL_TEXT, Level::Warning,
                       fmt::format("font-size: {}: text under {} px is hard to read from across a room",
                                   value, SMALL_TEXT_PX)});
    }
  }
}

}  // namespace

// Makes one pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, amp - at));
    const std::size_t semicolon = text.find(';', amp + 1);
    // Allows at most nine characters between "&" and ";", so a stray ampersand isn't paired with a
    // semicolon far along the text.
    if (semicolon != std::string_view::npos && semicolon - amp <= 10) {
      if (auto replaced = reference(text.substr(amp + 1, semicolon - amp - 1))) {
        out += *replaced;
        at = semicolon + 1;
        continue;
      }
    }
    // Not a reference we decode: the ampersand stays as text, and the search goes on right behind
    // it.
    out += '&';
    at = amp + 1;
  }
  return out;
}

// Searches once for each pair of quote and preceding character, so values come out grouped by that
// pair, not in page order. The character before the name keeps "data-src" from matching "src".
std::vector<std::string> attribute_values(std::string_view text, std::string_view name) {
  std::vector<std::string> values;
  for (char quote : {'"', '\''}) {
    for (char before : {' ', '\n', '\t'}) {
      std::string needle;
      needle += before;
      needle += name;
      needle += '=';
      needle += quote;
      std::size_t at = 0;
      while ((at = text.find(needle, at)) != std::string_view::npos) {
        const std::size_t start = at + needle.size();
        const std::size_t close = text.find(quote, start);
        // An unclosed quote ends the search for this pair, since no later match could be closed
        // either.
        if (close == std::string_view::npos) break;
        // Trims before decoding, so white space written as a reference is kept.
        values.push_back(decode_entities(trim(text.substr(start, close - start))));
        at = close + 1;
      }
    }
  }
  return values;
}

std::vector<LintItem> lint_page(std::string_view page, const std::filesystem::path& face_folder,
                                const std::vector<std::string>& font_names, CssMemo* memo) {
  std::vector<LintItem> items;
  const std::string lower = ascii_lower(page);
  for (const TagRow& row : TAGS) {
    // Gives one item per kind of tag, however often it occurs.
    if (lower.find(row.text) != std::string::npos) {
      items.push_back({row.rule, Level::Error, fmt::format("{}> {}", row.text, row.why)});
    }
  }
  for (std::string_view pattern : REMOTE_PATTERNS) {
    if (lower.find(pattern) != std::string::npos) {
      items.push_back(
          {rule::REMOTE, Level::Error,
           fmt::format("`{}…`: nothing is fetched (no network); use the shipped fonts, the face's "
                       "assets/ and inline SVG",
                       pattern)});
    }
  }
  lint_images(page, face_folder, items);

  const std::vector<std::string> blocks = render::take_style_blocks(page).css;
  const std::vector<std::string> inline_styles = attribute_values(page, "style");
  for (LintItem& item : css_syntax_items(blocks, inline_styles, memo)) items.push_back(std::move(item));
  // Gathered once from blocks and inline styles together, for the ignored-property, font and
  // small-text checks.
  const std::vector<Declaration> declarations = css_declarations(blocks, inline_styles);
  for (LintItem& item : ignored_property_items(declarations, memo)) items.push_back(std::move(item));
  for (LintItem& item : pseudo_element_items(blocks, memo)) items.push_back(std::move(item));

  lint_tailwind(page, items);
  lint_fonts(declarations, font_names, items);
  lint_small_text(declarations, items);
  return items;
}

}  // namespace kirova::check
