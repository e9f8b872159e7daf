// Data documents and images handed over by the application, checked before they reach a Scene.
#include "engine/data_entry.h"

#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json_depth.h"
#include "faces/info.h"

namespace kirova::engine {

base::Result<std::optional<nlohmann::json>> parse_data_entry(std::string_view key, std::string_view json) {
  KIROVA_TRY(faces::check_id("data", key));
  auto context = fmt::format("data \"{}\"", key);
  if (base::nests_deeper_than(json, MAX_DATA_DEPTH)) {
    return base::fail(
        base::Error(fmt::format("nested more than {} levels deep", MAX_DATA_DEPTH)).context(context));
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    return base::fail(base::Error(error.what()).context(context));
  }
  if (value.is_null()) return std::nullopt;
  return value;
}

base::Result<std::optional<render::CheckedImage>> prepare_image(std::string_view key,
                                                                std::vector<std::uint8_t> bytes) {
  KIROVA_TRY(faces::check_id("image", key));
  if (bytes.empty()) return std::nullopt;
  auto image = render::check_image(std::move(bytes));
  if (!image) return base::fail(std::move(image.error()).context(fmt::format("image \"{}\"", key)));
  return std::move(*image);
}

}  // namespace kirova::engine
