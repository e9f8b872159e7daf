// A handle is the address of a heap-held shared reference; cloning makes another, releasing deletes it.
#include "engine/caster_handle.h"

namespace kirova::engine {
namespace {

std::shared_ptr<Caster>* reference(CasterHandle handle) {
  return reinterpret_cast<std::shared_ptr<Caster>*>(static_cast<std::uintptr_t>(handle));
}

}  // namespace

CasterHandle make_handle(std::shared_ptr<Caster> caster) {
  return reinterpret_cast<std::uintptr_t>(new std::shared_ptr<Caster>(std::move(caster)));
}

CasterHandle clone_handle(CasterHandle handle) { return make_handle(*reference(handle)); }

void release_handle(CasterHandle handle) { delete reference(handle); }

Caster& caster_of(CasterHandle handle) { return **reference(handle); }

}  // namespace kirova::engine
