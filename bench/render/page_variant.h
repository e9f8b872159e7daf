// Variants of a drawn page that no cache of the renderer (or of a browser) can have seen: the page's
// texts, class names and colours changed by a number, so each number gives a page of its own.
#pragma once

#include <string>
#include <string_view>

namespace kirova::bench {

// `page` with, for `n` >= 1: the letters and digits of its texts rotated (by an amount that also moves
// along the text once n passes 25, so no two numbers give the same text of two or more letters), every
// class name given the suffix "-v<n>" in class attributes and style blocks alike, and the blue of every
// #hex, rgb() and rgba() colour in attributes and style blocks changed. Markup, entities and the
// page's structure are kept, so the variant costs about what the page does to draw.
std::string page_variant(std::string_view page, unsigned n);

}  // namespace kirova::bench
