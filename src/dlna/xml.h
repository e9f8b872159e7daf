// The text helpers the renderer's answers are read with: header look-up in an SSDP answer, element
// text by plain search, and the five-entity escaping of XML. Renderers write sloppy XML, so the
// reading is deliberately literal rather than a parser's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kirova::dlna {

// The value of the first "Name: value" line whose name matches ignoring ASCII case, both sides
// trimmed; lines split at LF with a trailing CR dropped.
std::optional<std::string> header(std::string_view answer, std::string_view name);

// The text between "<name>" and the next "</name>", searching from `start`. Attributes,
// prefixes and nesting are not understood; entities stay as they are.
std::optional<std::string_view> xml_text(std::string_view xml, std::string_view name, std::size_t start = 0);

// The byte offset of the element's opening tag found as xml_text finds it.
std::optional<std::size_t> xml_find(std::string_view xml, std::string_view name, std::size_t start = 0);

// "&" first, then "<", ">" and the double quote; the apostrophe stays.
std::string xml_escape(std::string_view text);

// "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" last; nothing else.
std::string xml_unescape(std::string_view text);

// Surrounding white space (space, tab, CR, LF, FF, VT) removed.
std::string_view trim(std::string_view text);

// Equal ignoring ASCII letter case.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kirova::dlna
