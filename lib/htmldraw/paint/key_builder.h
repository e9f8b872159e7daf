// Keys made of the exact bytes of what went into some pixels: the raster cache finds kept pixels by them,
// and the display-list comparison tells records apart by them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint::internal {

// A kind tag, then the exact bytes of every input, floats by their bits. Equal bytes mean equal inputs; the
// odd equal pair with different bytes (0 and -0) only misses, and a NaN equals itself.
class KeyBuilder {
 public:
  explicit KeyBuilder(char kind) { text_.push_back(kind); }

  template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> KeyBuilder& add(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    text_.append(bytes, sizeof(T));
    return *this;
  }
  KeyBuilder& add(const Color& c) { return add(std::bit_cast<std::uint32_t>(c)); }
  KeyBuilder& add(const Rect& r) { return add(r.x).add(r.y).add(r.width).add(r.height); }
  KeyBuilder& add(const CornerRadius& c) { return add(c.x).add(c.y); }
  KeyBuilder& add(const CornerRadii& r) {
    return add(r.top_left).add(r.top_right).add(r.bottom_right).add(r.bottom_left);
  }
  KeyBuilder& add(const RoundedRect& r) { return add(r.rect).add(r.radii); }

  KeyBuilder& add_text(std::string_view text) {
    add(text.size());
    text_.append(text);
    return *this;
  }

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace htmldraw::paint::internal
