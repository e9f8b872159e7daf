// The mapping of the core's failures into the models' EngineError.
#include "adapters/bridge.h"

namespace kirova::app::adapters {

models::EngineError engine_error(const core::CallError& error) {
  if (const auto* failed = std::get_if<core::KirovaError>(&error)) return {failed->message.toStdString()};
  return {std::get<core::InterfaceError>(error).description().toStdString()};
}

}  // namespace kirova::app::adapters
