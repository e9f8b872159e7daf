// The frame loop's redraw decision: what a pass draws, given how the new context, care values and images
// compare with the last drawing attempt.
#pragma once

#include <chrono>

#include "care/care.h"
#include "engine/view.h"
#include "render/canvas.h"

namespace kirova::engine {

enum class Redraw {
  none,             // keep the published frame
  fresh,            // draw whatever the page
  if_page_changed,  // render the page and draw only when it differs from the last one
};

// What a pass noticed before the decision.
struct PassChanges {
  bool reloaded = false;     // the face's files changed on disk
  bool selection = false;    // a new face, style or option values took effect
  bool filter = false;       // the session filter was changed
  bool session_due = false;  // the session redraw interval has passed since the last drawing
  bool last_draw_failed = false;
};

// Same keys with byte-equal contents.
bool same_images(const render::HandedImages& a, const render::HandedImages& b);

// Every field but sessions, needs_you and working is equal.
bool same_but_sessions(const View& a, const View& b);

Redraw decide_redraw(const PassChanges& changes, const View& view, const View& last_view,
                     const care::CareFrame& care, const care::CareFrame& last_care,
                     const render::HandedImages& images, const render::HandedImages& last_images);

}  // namespace kirova::engine
