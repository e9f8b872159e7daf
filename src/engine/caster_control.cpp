// The Caster's setters and readings. A setter checks outside every lock, stores under the Scene lock and
// wakes the thread that acts on it; nothing here draws or talks to the television.
#include <fmt/format.h>

#include "care/care.h"
#include "engine/caster.h"
#include "engine/data_entry.h"

namespace kirova::engine {
namespace {

bool same_bytes(const render::CheckedImage& a, const render::CheckedImage& b) {
  return a.bytes == b.bytes || (a.bytes && b.bytes && *a.bytes == *b.bytes);
}

}  // namespace

base::Result<void> Caster::set_face(std::string face_id, std::optional<std::string> style_id,
                                    faces::OptionValues options) {
  faces::FaceSelection selection{std::move(face_id), std::move(style_id), std::move(options)};
  KIROVA_TRY(faces::resolve(records_.folders, selection));
  records_.scene->lock()->selection = std::move(selection);
  records_.frame_wake->notify();
  return {};
}

base::Result<void> Caster::set_options(faces::OptionValues options) {
  const faces::FaceSelection current = records_.scene->lock()->selection;
  faces::FaceSelection selection{current.face_id, current.style_id, std::move(options)};
  KIROVA_TRY(faces::resolve(records_.folders, selection));
  auto scene = records_.scene->lock();
  if (scene->selection.face_id != current.face_id || scene->selection.style_id != current.style_id) {
    return base::fail("the face changed while setting options; set them again");
  }
  scene->selection = std::move(selection);
  records_.frame_wake->notify();
  return {};
}

base::Result<void> Caster::set_data(std::string_view key, std::string_view json) {
  auto value = KIROVA_TRY(parse_data_entry(key, json));
  auto scene = records_.scene->lock();
  if (value) {
    scene->data.insert_or_assign(std::string(key), std::move(*value));
  } else {
    scene->data.erase(std::string(key));
  }
  records_.frame_wake->notify();
  return {};
}

base::Result<void> Caster::set_image(std::string_view key, std::vector<std::uint8_t> bytes) {
  auto image = KIROVA_TRY(prepare_image(key, std::move(bytes)));
  auto scene = records_.scene->lock();
  auto& images = scene->images;
  auto old = images.find(std::string(key));
  if (!image) {
    if (old != images.end()) images.erase(old);
  } else if (old == images.end()) {
    if (images.size() >= MAX_IMAGES) {
      return base::fail(
          fmt::format("image \"{}\": already showing {} images; remove one first", key, MAX_IMAGES));
    }
    images.emplace(std::string(key), std::move(*image));
  } else if (!same_bytes(old->second, *image)) {
    old->second = std::move(*image);
  }
  records_.frame_wake->notify();
  return {};
}

base::Result<void> Caster::set_sessions(sessions::SessionFilter filter) {
  KIROVA_TRY(filter.check());
  records_.scene->lock()->sessions = std::move(filter);
  records_.frame_wake->notify();
  return {};
}

base::Result<void> Caster::set_care(const faces::OptionValues& options) {
  auto care = KIROVA_TRY(care::parse_options(options));
  records_.scene->lock()->care = std::move(care);
  records_.frame_wake->notify();
  records_.engine_wake->notify();
  return {};
}

std::vector<std::uint8_t> Caster::current_frame() const { return records_.frame->current()->jpeg; }

CastStatus Caster::status() const { return records_.status->copy(); }

}  // namespace kirova::engine
