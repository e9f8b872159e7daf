// Text helpers shared by the face library's files.
#include "faces/internal/text.h"

#include <fmt/format.h>

namespace kirova::faces::internal {

std::string option_context(std::string_view option_id) { return fmt::format("option \"{}\"", option_id); }

}  // namespace kirova::faces::internal
