// One page of the reftest suite made into what the renderer takes: XHTML read as HTML, linked style sheets
// inlined, and the pictures it names loaded under the names it writes.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "htmldraw/page/page.h"

namespace wpt {

struct SuitePage {
  std::string html;
  htmldraw::Resources pictures;
};

// XML's forms that an HTML parser reads otherwise: `<div/>` closes the element, a CDATA section's
// markers are not text, and `<svg:rect>` is SVG's `<rect>`.
std::string xhtml_as_html(std::string_view xhtml);

// The page at `path` with each `<link rel=stylesheet>` replaced by a `<style>` of the sheet (its
// `@import`s inlined), and every picture a `url()`, `src` or `href` names that reads as one.
std::expected<SuitePage, std::string> load_suite_page(const std::filesystem::path& path);

}  // namespace wpt
