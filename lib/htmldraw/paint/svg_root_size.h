// An SVG picture's root width and height given as percentages, written as 100%: drawn as a picture, its
// viewport is the box it is drawn into (the concrete object size), as browsers draw it, not a share of
// that box.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace htmldraw::paint {

// The document with its root element's percentage `width` and `height` attributes made "100%"; nullopt
// when it has none to change.
std::optional<std::vector<std::uint8_t>> with_full_size_root(std::span<const std::uint8_t> svg);

}  // namespace htmldraw::paint
