/*
 * Turns a suite page into one self-contained HTML text plus the pictures it names. load_suite_page
 * reads the file, rewrites XHTML by its extension, gathers the page's pictures and then replaces
 * each local style sheet link with the sheet's text. A Loader made for that one page carries the
 * suite's root and the growing picture map through the nested sheets, so pictures named by the
 * page and by its sheets end up in one map. The text is scanned for tags and keywords, not parsed
 * into a tree.
 */
#include "suite_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "htmldraw/paint/image.h"

namespace wpt {
namespace {

namespace fs = std::filesystem;

// Elements that have no end tag in HTML. xhtml_as_html leaves their "/>" alone, since adding
// "</br>" or the like would change the page.
constexpr std::array kVoid = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                              "input", "link", "meta", "param", "source", "track", "wbr"};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works byte by byte, so the result is as long as the input and an offset found in it holds for
// the original too; attribute and load_suite_page depend on that. The cast is needed because
// tolower is undefined for negative char values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Where the tag opening at `start` ends (its '>'), quoted values skipped; npos when it doesn't.
std::size_t tag_end(std::string_view text, std::size_t start) {
  // The quote character now open, or 0 outside quotes. In `<a title="x>y">` the first '>' is
  // passed over and the last one is returned.
  char quote = 0;
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (quote) {
      if (text[i] == quote) quote = 0;
    } else if (text[i] == '"' || text[i] == '\'') {
      quote = text[i];
    } else if (text[i] == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The value of attribute `name` in the tag text, quotes removed.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  // The name is looked for in the lowered copy, and the value is cut from the original so that its
  // case is kept.
  const std::string low = lower(tag);
  for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
    // Whitespace must come before the name, so "data-href" isn't taken for "href".
    if (at == 0 || !std::isspace(static_cast<unsigned char>(low[at - 1]))) continue;
    std::size_t i = at + name.size();
    while (i < low.size() && std::isspace(static_cast<unsigned char>(low[i]))) ++i;
    // Rules out a longer name that starts the same way: in "hreflang=" the character after "href"
    // is 'l', not '='.
    if (i >= low.size() || low[i] != '=') continue;
    ++i;
    while (i < low.size() && std::isspace(static_cast<unsigned char>(low[i]))) ++i;
    if (i >= low.size()) return std::nullopt;
    if (tag[i] == '"' || tag[i] == '\'') {
      auto close = tag.find(tag[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(tag.substr(i + 1, close - i - 1));
    }
    auto end = i;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>' &&
           tag[end] != '/')
      ++end;
    return std::string(tag.substr(i, end - i));
  }
  return std::nullopt;
}

// A colon marks a name with a scheme, such as "mailto:x" or a data URL, and '#' a place in the
// same document; neither is a file to read.
bool is_local(std::string_view name) {
  return !name.empty() && name[0] != '#' && name.find(':') == std::string_view::npos;
}

// A name as a file: relative to the document's folder, or to the suite's root for "/…".
fs::path resolve(std::string_view name, const fs::path& base, const fs::path& root) {
  // "a.png?x#y" becomes "a.png". With neither mark, find_first_of gives npos and the whole name is
  // kept.
  name = name.substr(0, name.find_first_of("?#"));
  // The slash has to go: joining an absolute path would replace `root` instead of extending it.
  if (name.starts_with('/')) return root / name.substr(1);
  return base / name;
}

// The suite's root: the nearest folder above the page that has the suite's fonts.
fs::path suite_root(const fs::path& page) {
  // Climbs until the parent is empty, as for a relative path, or is the file system's root. If no
  // folder on the way has the font, the page's own folder serves as the root.
  for (fs::path at = page.parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path())
    if (fs::exists(at / "fonts" / "Ahem.ttf")) return at;
  return page.parent_path();
}

// The state of loading one page. `pictures` is keyed by the name as written, not by the file, so
// one file may be held under several names, and the first document to use a name settles its
// picture.
struct Loader {
  fs::path root;
  htmldraw::Resources pictures;

  // Each picture `text` names through url(), src= or href=, loaded under the name as written.
  void find_pictures(std::string_view text, const fs::path& base) {
    auto take = [&](std::string name) {
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      if (!is_local(name) || pictures.contains(name)) return;
      auto bytes = read_file(resolve(name, base, root));
      if (!bytes) return;
      auto image = htmldraw::paint::load_image(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
      // What doesn't decode as an image is dropped here. That lets the href= scan offer style
      // sheets and links to pages without sorting them first.
      if (image) pictures[name] = *image;
    };
    for (std::size_t at = text.find("url("); at != std::string_view::npos; at = text.find("url(", at + 4)) {
      std::size_t i = at + 4;
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        auto close = text.find(text[i], i + 1);
        if (close != std::string_view::npos) take(std::string(text.substr(i + 1, close - i - 1)));
      } else if (auto close = text.find(')', i); close != std::string_view::npos) {
        take(std::string(text.substr(i, close - i)));
      }
    }
    for (std::string_view key : {"src=", "href="}) {
      for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        std::size_t i = at + key.size();
        // Quoted values only; an unquoted one is passed over.
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        auto close = text.find(text[i], i + 1);
        if (close != std::string_view::npos) take(std::string(text.substr(i + 1, close - i - 1)));
      }
    }
  }

  // The sheet at `path` with its @imports inlined; nothing for one that doesn't read.
  std::string sheet(const fs::path& path, int depth) {
    // `depth` is 0 for a sheet the page links and grows by one per import. Levels 0 to 4 are read
    // and a deeper one gives empty text, which also ends a sheet that imports itself.
    auto text = read_file(path);
    if (!text || depth > 4) return {};
    // Done with this sheet's own folder, since its names are relative to the sheet and not to the
    // page.
    find_pictures(*text, path.parent_path());
    std::string out;
    std::string_view rest = *text;
    for (auto at = rest.find("@import"); at != std::string_view::npos; at = rest.find("@import")) {
      auto end = rest.find(';', at);
      // An import without its ';' ends the loop, and the remaining text is added below as it
      // stands.
      if (end == std::string_view::npos) break;
      std::string_view rule = rest.substr(at + 7, end - at - 7);
      auto open = rule.find_first_of("\"'(");
      std::string name;
      if (open != std::string_view::npos) {
        auto from = open + 1;
        // Takes both `"more.css"` and `url("more.css")`. In the second the first mark found is
        // '(', so the quote after it is stepped over as well and the name begins at 'm'.
        if (rule[open] == '(' && from < rule.size() && (rule[from] == '"' || rule[from] == '\'')) ++from;
        auto close = rule.find_first_of("\"')", from);
        if (close != std::string_view::npos) name = std::string(rule.substr(from, close - from));
      }
      // The imported text takes the place of its rule, which keeps the order of the cascade. An
      // import that isn't local loses its rule and adds nothing.
      out += rest.substr(0, at);
      if (is_local(name)) out += sheet(resolve(name, path.parent_path(), root), depth + 1);
      rest = rest.substr(end + 1);
    }
    out += rest;
    return out;
  }
};

}  // namespace

// A single pass: each branch handles one form at `i` and moves past it, and any other byte is
// copied. Near the end compare sees a shorter piece, which is simply unequal, so no length checks
// are needed.
std::string xhtml_as_html(std::string_view xhtml) {
  std::string out;
  out.reserve(xhtml.size());
  for (std::size_t i = 0; i < xhtml.size();) {
    // Just the nine characters of the marker are skipped; what the section holds goes through the
    // loop like other text.
    if (xhtml.compare(i, 9, "<![CDATA[") == 0) {
      i += 9;
      continue;
    }
    if (xhtml.compare(i, 3, "]]>") == 0) {
      i += 3;
      continue;
    }
    if (xhtml.compare(i, 6, "</svg:") == 0) {
      out += "</";
      i += 6;
      continue;
    }
    // Comments are copied whole, so a `<div/>` inside one isn't rewritten. One without an end runs
    // to the end of the text.
    if (xhtml.compare(i, 4, "<!--") == 0) {
      auto end = xhtml.find("-->", i + 4);
      end = end == std::string_view::npos ? xhtml.size() : end + 3;
      out += xhtml.substr(i, end - i);
      i = end;
      continue;
    }
    if (xhtml[i] == '<' && i + 1 < xhtml.size() && std::isalpha(static_cast<unsigned char>(xhtml[i + 1]))) {
      auto end = tag_end(xhtml, i);
      if (end == std::string_view::npos) break;
      std::string_view tag = xhtml.substr(i, end - i + 1);
      // XML names SVG elements by a prefix ("svg:rect"); HTML knows them by their plain names.
      std::string unprefixed;
      // `unprefixed` is declared outside this block because `tag` becomes a view into it and is
      // used until the tag is written.
      if (tag.starts_with("<svg:")) {
        unprefixed = "<" + std::string(tag.substr(5));
        tag = unprefixed;
      }
      auto name_end = tag.find_first_of(" \t\r\n/>", 1);
      std::string name(tag.substr(1, name_end - 1));
      // `<rect width="1"/>` loses its last two characters and gains `></rect>`. Without that an
      // HTML parser would ignore the slash on an element like div and nest what follows inside it.
      if (tag.ends_with("/>") && std::ranges::find(kVoid, lower(name)) == kVoid.end()) {
        out += tag.substr(0, tag.size() - 2);
        out += "></" + name + ">";
      } else {
        out += tag;
      }
      i = end + 1;
      continue;
    }
    out += xhtml[i++];
  }
  return out;
}

std::expected<SuitePage, std::string> load_suite_page(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected("can't read " + path.string());
  const auto extension = lower(path.extension().string());
  std::string html = extension == ".xht" || extension == ".xhtml" ? xhtml_as_html(*text) : *text;

  Loader loader{suite_root(path), {}};
  // Runs before the links are replaced, so it sees only the names the page itself writes; those in
  // the sheets are found by `sheet`, against their own folders.
  loader.find_pictures(html, path.parent_path());
  std::string out;
  std::string_view rest = html;
  const std::string low = lower(html);
  // The offset of the first byte of `html` not yet in `out`. It moves only when a link is
  // replaced.
  std::size_t consumed = 0;
  for (auto at = low.find("<link"); at != std::string::npos; at = low.find("<link", at + 5)) {
    auto end = tag_end(html, at);
    if (end == std::string::npos) break;
    std::string_view tag = std::string_view(html).substr(at, end - at + 1);
    auto rel = attribute(tag, "rel");
    auto href = attribute(tag, "href");
    // A skipped link leaves `consumed` where it was, so its tag goes out unchanged with the next
    // piece copied.
    if (!rel || lower(*rel).find("stylesheet") == std::string::npos || !href || !is_local(*href)) continue;
    out += rest.substr(consumed, at - consumed);
    out += "<style>" + loader.sheet(resolve(*href, path.parent_path(), loader.root), 0) + "</style>";
    consumed = end + 1;
  }
  // The text after the last replaced link, or the whole page if there was none.
  out += rest.substr(consumed);
  return SuitePage{std::move(out), std::move(loader.pictures)};
}

}  // namespace wpt
