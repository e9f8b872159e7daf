// The page's CSS as the renderer takes it: style texts that don't parse, the page's CSS cut into simple
// declarations, declarations the renderer keeps nothing of, and those its render recorded as undrawn.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "htmldraw/css/drawn.h"

namespace kirova::check {

// A problem the page lint found; the driver files it under the page's place.
struct LintItem {
  std::string_view rule;
  Level level = Level::Warning;
  std::string message;
  bool operator==(const LintItem&) const = default;
};

struct Declaration {
  std::string property;  // lower case, ASCII letters, digits and "-"
  std::string value;     // trimmed, without a trailing "!important"
  bool operator==(const Declaration&) const = default;
};

// What the checks below made of each style block, inline style and declaration, for the pages of one
// check: the cases of a face mostly repeat their CSS, and parsing it is most of what the lint costs.
// Safe to share between threads.
class CssMemo {
 public:
  enum class Of { block, inline_style, declaration, pseudo_elements };

  // The items `make` gives for `text`, made once for each kind and text.
  template <class Make>
  std::vector<LintItem> items(Of kind, const std::string& text, Make&& make) {
    if (auto kept = find(kind, text)) return *std::move(kept);
    std::vector<LintItem> made = make();
    keep(kind, text, made);
    return made;
  }

 private:
  std::optional<std::vector<LintItem>> find(Of kind, const std::string& text) const;
  void keep(Of kind, const std::string& text, const std::vector<LintItem>& made);

  mutable std::mutex mutex_;
  std::array<std::map<std::string, std::vector<LintItem>>, 4> kept_;  // by kind
};

// An error for each style block that doesn't parse as a sheet and each inline style that doesn't parse
// as a declaration list, with the parser's text on one line.
std::vector<LintItem> css_syntax_items(const std::vector<std::string>& blocks,
                                       const std::vector<std::string>& inline_styles,
                                       CssMemo* memo = nullptr);

std::vector<Declaration> css_declarations(const std::vector<std::string>& blocks,
                                          const std::vector<std::string>& inline_styles);

// A warning for each declaration (custom properties aside) the renderer's inline parser keeps nothing of,
// unless dropping it changes nothing in a still frame (cursor, transitions and the like).
std::vector<LintItem> ignored_property_items(const std::vector<Declaration>& declarations,
                                             CssMemo* memo = nullptr);

// A warning for each declaration the renderer recorded as kept without drawing, or unreadable once its
// var() were substituted, while it drew a page; one for each message.
std::vector<LintItem> undrawn_items(const htmldraw::css::UndrawnRecord& undrawn);

// A warning for each selector in the style blocks whose pseudo-element the renderer draws nothing for.
std::vector<LintItem> pseudo_element_items(const std::vector<std::string>& blocks, CssMemo* memo = nullptr);

}  // namespace kirova::check
