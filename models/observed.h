// The one rule of every observed property of the models: a new value is stored and its change signal
// emitted only when it differs from the value held.
#pragma once

#include <utility>

namespace kirova::models {

template <class Owner, class T, class Signal>
void assign(Owner* self, T& field, T value, Signal changed) {
  if (field == value) return;
  field = std::move(value);
  emit(self->*changed)();
}

}  // namespace kirova::models
