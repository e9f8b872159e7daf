// The frame thread: a pass about once a second, drawing only when something visible may have changed,
// and the cast status's face error kept up to date.
#include "engine/frame_pipeline.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/redraw.h"

namespace kirova::engine {

namespace {

struct PassOutcome {
  std::optional<std::string> error;  // the pass's first error
  std::shared_ptr<const video::Frame> frame;
};

void note_error(PassOutcome& outcome, const base::Error& error) {
  if (!outcome.error) outcome.error = error.to_string();
}

// Steps up to the drawing; returns early, as the status step follows regardless.
void run_pass(OpenFace& face, const SceneContents& snapshot, const FrameTimings& timings,
              PassOutcome& outcome) {
  PassChanges changes;
  if (!(snapshot.sessions == face.sessions.filter())) {
    auto set = face.sessions.set_filter(snapshot.sessions);
    if (!set) return note_error(outcome, set.error());
    changes.filter = true;
  }
  if (!(snapshot.selection == face.applied)) {
    auto switched = switch_face(face, snapshot.selection);
    if (!switched) return note_error(outcome, switched.error());
    face.applied = snapshot.selection;
    changes.selection = true;
  }
  auto reload = face.canvas.reload_if_changed();
  if (!reload) {
    note_error(outcome, reload.error());
  } else if (*reload) {
    // The manifest may have changed with the files.
    auto switched = switch_face(face, face.applied);
    if (!switched) return note_error(outcome, switched.error());
    changes.reloaded = true;
  }
  auto view = build_view(face.sessions, face.selected, snapshot.data, snapshot.images, face.canvas.width,
                         face.canvas.height, timings.clock());
  auto care_frame = care::frame_care(snapshot.care, snapshot.data);
  changes.last_draw_failed = face.last_draw_error.has_value();
  changes.session_due = timings.now() - face.last_drawn_at >= timings.session_redraw;
  auto decision = decide_redraw(changes, view, face.last_view, care_frame, face.last_care, snapshot.images,
                                face.last_images);
  if (decision == Redraw::none) return;
  auto previous = decision == Redraw::fresh ? nullptr : face.last_page;
  auto drawn = render_frame(face.gate, face.canvas, face.selected.template_path(), view, care_frame,
                            snapshot.images, std::move(previous));
  face.last_view = std::move(view);
  face.last_images = snapshot.images;
  face.last_care = care_frame;
  face.last_drawn_at = timings.now();
  if (!drawn) {
    face.last_draw_error = drawn.error().to_string();
    return note_error(outcome, drawn.error());
  }
  face.last_draw_error = std::nullopt;
  face.last_page = std::move(drawn->page);
  outcome.frame = std::move(drawn->frame);
}

}  // namespace

bool frame_pass(OpenFace& face, const FrameShared& shared, const FrameTimings& timings) {
  auto snapshot = shared.scene->copy();
  PassOutcome outcome;
  run_pass(face, snapshot, timings, outcome);
  auto status = shared.status->lock();
  if (outcome.frame) {
    shared.slot->publish(outcome.frame);
    status->redraws += 1;
  }
  const auto& shown = outcome.error ? outcome.error : face.last_draw_error;
  status->face_error = shown ? std::optional<std::string>("face: " + *shown) : std::nullopt;
  status->last_error = status->tv_error ? status->tv_error : status->face_error;
  return outcome.frame != nullptr;
}

void frame_loop(OpenFace& face, const FrameShared& shared, const FrameTimings& timings) {
  for (;;) {
    wait_until(*shared.wake, timings.pass_wait);
    if (shared.stop->load()) return;
    try {
      frame_pass(face, shared, timings);
    } catch (const std::exception& error) {
      // Nothing ends the loop but the stop flag: the next pass starts from the same state.
      base::log("engine", fmt::format("frame pass failed: {}", error.what()));
    }
  }
}

void frame_thread(OpenFace face, FrameShared shared, FrameTimings timings) {
  frame_loop(face, shared, timings);
}

}  // namespace kirova::engine
