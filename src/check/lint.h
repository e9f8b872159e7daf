// The page lint: what a rendered page asks for that the renderer won't draw (scripts, embedded elements,
// remote URLs, images outside the face, unknown Tailwind classes, fonts that aren't shipped, tiny text).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check/css_checks.h"

namespace kirova::check {

// Items in the order the checks make them; `font_names` are the loaded families in lower case. `memo`,
// when given, keeps what the CSS checks made of the CSS for the next page.
std::vector<LintItem> lint_page(std::string_view page, const std::filesystem::path& face_folder,
                                const std::vector<std::string>& font_names, CssMemo* memo = nullptr);

// The values of `name="…"` and `name='…'` after a space, line feed or tab, entities decoded, grouped by
// quote and preceding character, each group in page order.
std::vector<std::string> attribute_values(std::string_view text, std::string_view name);

// &amp; &lt; &gt; &quot; &apos; and numeric references replaced; anything else left as written.
std::string decode_entities(std::string_view text);

}  // namespace kirova::check
