// How the core interface holds a Caster: one shared allocation, and a handle is a 64-bit reference to it.
// Every call works on a handle of its own (one more reference) and releases it when it ends; the release
// that drops the last reference stops the cast and frees it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/caster.h"

namespace kirova::engine {

using CasterHandle = std::uint64_t;

// The first handle of a started Caster.
CasterHandle make_handle(std::shared_ptr<Caster> caster);
// One more reference to the same Caster.
CasterHandle clone_handle(CasterHandle handle);
// Drops this reference; the last one runs Caster::stop and frees the Caster.
void release_handle(CasterHandle handle);
// The Caster a live handle refers to.
Caster& caster_of(CasterHandle handle);

}  // namespace kirova::engine
