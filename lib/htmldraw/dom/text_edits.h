// A page whose HTML differs from the one its document was parsed from only inside the text of some
// elements takes the new text in those text nodes, without a new parse.
#pragma once

#include <string_view>

#include "htmldraw/dom/document.h"

namespace htmldraw::dom {

// True when `text` is text the parser keeps byte for byte: valid UTF-8 of characters other than
// controls, noncharacters, "<" and "&" (space, tab and line feed allowed), not empty, not all white
// space (insertion modes and :empty treat those apart).
bool passes_through(std::string_view text);

// When `next` is `parsed` (the HTML `doc` was parsed from) with only the bytes of some of
// doc.text_sources replaced by text that passes through, with the same leading and trailing white
// space, those text nodes take their new text (as parsing `next` would give) and true is returned.
// Otherwise the document is left as it was and false is returned.
bool replace_changed_text(Document& doc, std::string_view parsed, std::string_view next);

}  // namespace htmldraw::dom
