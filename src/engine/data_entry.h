// The checks of data and images handed over by the application, shared by the Caster's setters and the
// preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "render/image.h"

namespace kirova::engine {

// JSON documents nested deeper than this are refused before they are parsed.
inline constexpr std::size_t MAX_DATA_DEPTH = 128;

// The key must be a data id; the text must be JSON nested at most MAX_DATA_DEPTH deep. JSON null gives
// nothing (the key is to be removed).
base::Result<std::optional<nlohmann::json>> parse_data_entry(std::string_view key, std::string_view json);

// The key must be an image id; empty bytes give nothing (the key is to be removed); other bytes must pass
// render::check_image.
base::Result<std::optional<render::CheckedImage>> prepare_image(std::string_view key,
                                                                std::vector<std::uint8_t> bytes);

}  // namespace kirova::engine
