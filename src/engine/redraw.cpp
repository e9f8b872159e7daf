// The redraw rules, first match wins.
#include "engine/redraw.h"

namespace kirova::engine {

bool same_images(const render::HandedImages& a, const render::HandedImages& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    if (i->second.bytes == j->second.bytes) continue;
    if (!i->second.bytes || !j->second.bytes || *i->second.bytes != *j->second.bytes) return false;
  }
  return true;
}

bool same_but_sessions(const View& a, const View& b) {
  return a.face == b.face && a.style == b.style && a.options == b.options && a.data == b.data &&
         a.images == b.images && a.clock == b.clock && a.clock_period == b.clock_period && a.time == b.time &&
         a.date == b.date && a.width == b.width && a.height == b.height && a.agents_off == b.agents_off;
}

Redraw decide_redraw(const PassChanges& changes, const View& view, const View& last_view,
                     const care::CareFrame& care, const care::CareFrame& last_care,
                     const render::HandedImages& images, const render::HandedImages& last_images) {
  if (changes.reloaded) return Redraw::fresh;
  bool others_same = same_but_sessions(view, last_view);
  bool view_same = others_same && view.sessions == last_view.sessions &&
                   view.needs_you == last_view.needs_you && view.working == last_view.working;
  bool care_settled = care == last_care || changes.last_draw_failed;
  bool images_same = same_images(images, last_images);
  if (view_same && care_settled && images_same) return Redraw::none;
  if (view_same && care_settled) return Redraw::fresh;
  if (changes.selection || !images_same || care != last_care) return Redraw::fresh;
  if (changes.filter || !others_same) return Redraw::if_page_changed;
  if (changes.session_due) return Redraw::if_page_changed;
  return Redraw::none;
}

}  // namespace kirova::engine
