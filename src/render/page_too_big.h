// The error of a user face's page that is longer than a page may be.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/error.h"

namespace kirova::render {

struct PageTooBig {
  // The error's tag, findable under the template name's context.
  static constexpr const char* TAG = "page-too-big";

  std::uint64_t kb = 0;  // the page's length in bytes / 1024, the remainder dropped

  std::string text() const;
  base::Error error() const { return base::Error::tagged(TAG, text()); }
};

}  // namespace kirova::render
