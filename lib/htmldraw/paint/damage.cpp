// Comparing a display list with the last one drawn: records are matched in order (a record matches
// only an equal one inside the matched group), and what can't be matched is damage.
#include "htmldraw/paint/damage.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "htmldraw/paint/blur.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint {
namespace internal {
namespace {

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Affine then(const Matrix& m) const {  // m applied first, then this
    return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
  }
  // How much a user px can grow in device px, at most.
  double scale() const { return std::max(std::abs(a) + std::abs(c), std::abs(b) + std::abs(d)); }
  bool whole_pixel_move() const {
    return a == 1 && b == 0 && c == 0 && d == 1 && e == std::floor(e) && f == std::floor(f);
  }
};

struct Canvas {
  int width, height;
  PixelRect all() const { return {0, 0, width, height}; }
  // A user-space rect through `m` to the device pixels it touches, a pixel more each way for
  // anti-aliasing, cut to the canvas; the whole canvas when it can't be told.
  PixelRect device(const Rect& r, const Affine& m, double grow) const {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto [x, y] : {std::pair{r.x, r.y},
                        {r.x + r.width, r.y},
                        {r.x, r.y + r.height},
                        {r.x + r.width, r.y + r.height}}) {
      double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
      x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
    }
    if (!std::isfinite(x0 + y0 + x1 + y1 + grow)) return all();
    auto cut = [](double v, int limit) {
      return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    PixelRect p{cut(std::floor(x0 - grow) - 1, width), cut(std::floor(y0 - grow) - 1, height),
                cut(std::ceil(x1 + grow) + 1, width), cut(std::ceil(y1 + grow) + 1, height)};
    return p.empty() ? PixelRect{} : p;
  }
};

// Whether a record's paint depends on how much of it the clip lets through: blurs worked over what
// the clip leaves, filter groups, backdrops (they read all that is beneath them), SVG pictures (librsvg sizes
// its own layers by the clip), gradients drawn through a scaled tile image.
bool depends_on_clip(const DisplayItem& item, const Affine& m, std::int64_t canvas_pixels) {
  if (const auto* shadow = std::get_if<DrawBoxShadow>(&item)) return !(shadow->blur <= 0);
  if (const auto* glyphs = std::get_if<DrawBlurredGlyphs>(&item)) return !(glyphs->blur <= 0);
  if (const auto* image = std::get_if<DrawImage>(&item))
    return image->image && image->image->kind == Image::Kind::svg;
  if (const auto* gradient = std::get_if<FillGradient>(&item)) {
    double tile = double{gradient->tile.width} * gradient->tile.height;
    return !m.whole_pixel_move() || !(tile <= static_cast<double>(canvas_pixels));
  }
  return std::holds_alternative<PushFilter>(item) || std::holds_alternative<FillThroughGlyphs>(item) ||
         std::holds_alternative<DrawBackdrop>(item) || std::holds_alternative<PushMask>(item);
}

// What a record can change, in its user space: its own bounds, and for a blurred inset shadow all of
// the mask it blurs (it reaches past the padding box it shows in).
std::optional<Rect> reach_of(const DisplayItem& item) {
  if (const auto* shadow = std::get_if<DrawBoxShadow>(&item); shadow && shadow->inset) {
    float reach = static_cast<float>(blur_reach(std::isnan(shadow->blur) ? 0 : shadow->blur / 2));
    float grow = 2 * reach + 4 + std::min(std::abs(shadow->spread), max_length);
    const Rect& p = shadow->padding_box.rect;
    return Rect{p.x - grow, p.y - grow, p.width + 2 * grow, p.height + 2 * grow};
  }
  return record_bounds(item);
}

}  // namespace

std::vector<MappedRecord> map_records(const DisplayList& list, std::uint32_t width, std::uint32_t height) {
  const Canvas canvas{static_cast<int>(width), static_cast<int>(height)};
  const std::int64_t canvas_pixels = std::int64_t{width} * height;
  std::vector<MappedRecord> out(list.items.size());
  struct Open {
    std::size_t at;
    int kind;
    Affine matrix;  // in force inside
    double grow;    // device px the enclosing filters can move or spread a mark
    bool flat;      // inside a flattened 3D transform: a mark can land anywhere
  };
  std::vector<Open> open;
  auto close = [&] {
    const Open group = open.back();
    open.pop_back();
    if (!open.empty()) {
      MappedRecord& parent = out[open.back().at];
      parent.bounds = parent.bounds.joined(out[group.at].bounds);
    }
  };
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const DisplayItem& item = list.items[i];
    MappedRecord& record = out[i];
    const Affine matrix = open.empty() ? Affine{} : open.back().matrix;
    const double grow = open.empty() ? 0 : open.back().grow;
    const bool flat = !open.empty() && open.back().flat;
    if (int kind = popped_kind(item); kind >= 0) {
      // As the rasteriser pairs them: a pop that doesn't close the innermost push is ignored.
      if (!open.empty() && open.back().kind == kind) close();
      continue;
    }
    record.counted = true;
    record.key = record_key(item);
    record.hash = std::hash<std::string>{}(record.key);
    record.parent = open.empty() ? -1 : static_cast<int>(open.back().at);
    record.whole = depends_on_clip(item, matrix, canvas_pixels);
    if (int kind = pushed_kind(item); kind >= 0) {
      Open group{i, kind, matrix, grow, flat};
      if (const auto* t = std::get_if<PushTransform>(&item)) {
        group.matrix = matrix.then(t->matrix);
        group.flat = flat || t->flattened;
      }
      // As far as the rasteriser's layer for the group reaches (its bounds grown by the reach and a px,
      // in user px): a repaint that reaches the group holds all of that layer.
      if (const auto* f = std::get_if<PushFilter>(&item))
        group.grow += (filter_reach(f->ops) + 2) * std::max(1.0, matrix.scale()) + 2;
      open.push_back(group);
      continue;
    }
    record.drawing = true;
    auto bounds = reach_of(item);
    record.bounds = bounds && !flat ? canvas.device(*bounds, matrix, grow) : canvas.all();
    if (!open.empty()) out[open.back().at].bounds = out[open.back().at].bounds.joined(record.bounds);
  }
  while (!open.empty()) close();
  return out;
}

}  // namespace internal

namespace {

using internal::MappedRecord;

// How far ahead a lost match is looked for: an item inserted or dropped, or a few of them.
constexpr std::size_t LOOK_AHEAD = 24;
// Rectangles closer than this are repainted as one.
constexpr int NEAR = 16;
// More rectangles than this, or more of the canvas than this share, and the canvas is drawn whole.
constexpr std::size_t MOST_RECTS = 12;
constexpr double MOST_SHARE = 0.5;

// The records of both lists that found no equal partner.
struct Unmatched {
  std::vector<bool> before, now;
};

Unmatched match(const std::vector<MappedRecord>& before, const std::vector<MappedRecord>& now) {
  std::vector<int> partner(before.size(), -1);
  Unmatched left{std::vector<bool>(before.size(), false), std::vector<bool>(now.size(), false)};
  auto same = [&](std::size_t i, std::size_t j) {
    const MappedRecord &a = before[i], &b = now[j];
    if (a.hash != b.hash || a.key != b.key) return false;
    if (a.parent < 0 || b.parent < 0) return a.parent == b.parent;
    return partner[static_cast<std::size_t>(a.parent)] == b.parent;
  };
  auto next_counted = [](const std::vector<MappedRecord>& records, std::size_t at) {
    while (at < records.size() && !records[at].counted) ++at;
    return at;
  };
  std::size_t i = next_counted(before, 0), j = next_counted(now, 0);
  while (i < before.size() && j < now.size()) {
    if (same(i, j)) {
      partner[i] = static_cast<int>(j);
      i = next_counted(before, i + 1), j = next_counted(now, j + 1);
      continue;
    }
    // A few records inserted in `now`, or dropped from `before`: skip them and match on.
    bool found = false;
    std::size_t ahead_i = i, ahead_j = j;
    for (std::size_t step = 0; step < LOOK_AHEAD && !found; ++step) {
      ahead_j = next_counted(now, ahead_j + 1);
      ahead_i = next_counted(before, ahead_i + 1);
      if (ahead_j < now.size() && same(i, ahead_j)) {
        for (std::size_t k = j; k < ahead_j; ++k) left.now[k] = now[k].counted;
        j = ahead_j, found = true;
      } else if (ahead_i < before.size() && same(ahead_i, j)) {
        for (std::size_t k = i; k < ahead_i; ++k) left.before[k] = before[k].counted;
        i = ahead_i, found = true;
      }
    }
    if (found) continue;
    left.before[i] = true, left.now[j] = true;  // changed in place
    i = next_counted(before, i + 1), j = next_counted(now, j + 1);
  }
  for (; i < before.size(); ++i) left.before[i] = before[i].counted;
  for (; j < now.size(); ++j) left.now[j] = now[j].counted;
  return left;
}

bool near(const PixelRect& a, const PixelRect& b) {
  return a.x0 < b.x1 + NEAR && b.x0 < a.x1 + NEAR && a.y0 < b.y1 + NEAR && b.y0 < a.y1 + NEAR;
}

// Joins rectangles that are near each other until none is; true when any was joined.
bool join_near(std::vector<PixelRect>& rects) {
  bool joined = false;
  for (bool again = true; again;) {
    again = false;
    for (std::size_t a = 0; a < rects.size() && !again; ++a) {
      for (std::size_t b = a + 1; b < rects.size(); ++b) {
        if (!near(rects[a], rects[b])) continue;
        rects[a] = rects[a].joined(rects[b]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
        again = joined = true;
        break;
      }
    }
  }
  return joined;
}

}  // namespace

std::optional<std::vector<PixelRect>> find_damage(const DisplayList& before, const DisplayList& now,
                                                  std::uint32_t width, std::uint32_t height) {
  return find_damage(internal::map_records(before, width, height), internal::map_records(now, width, height),
                     width, height);
}

std::optional<std::vector<PixelRect>> find_damage(const std::vector<MappedRecord>& old_records,
                                                  const std::vector<MappedRecord>& new_records,
                                                  std::uint32_t width, std::uint32_t height) {
  Unmatched left = match(old_records, new_records);
  std::vector<PixelRect> rects;
  auto add = [&](const MappedRecord& record) {
    if (!record.bounds.empty()) rects.push_back(record.bounds);
  };
  for (std::size_t i = 0; i < old_records.size(); ++i)
    if (left.before[i]) add(old_records[i]);
  for (std::size_t j = 0; j < new_records.size(); ++j)
    if (left.now[j]) add(new_records[j]);
  join_near(rects);
  // A rectangle takes in all of every clip-dependent record it reaches into; that can reach others.
  for (bool grew = true; grew;) {
    grew = false;
    for (PixelRect& rect : rects) {
      for (const MappedRecord& record : new_records) {
        if (!record.whole || !rect.intersects(record.bounds) || rect.contains(record.bounds)) continue;
        rect = rect.joined(record.bounds);
        grew = true;
      }
    }
    grew = join_near(rects) || grew;
  }
  std::int64_t area = 0;
  for (const PixelRect& rect : rects) area += rect.area();
  if (rects.size() > MOST_RECTS ||
      static_cast<double>(area) > MOST_SHARE * static_cast<double>(width) * height)
    return std::nullopt;
  return rects;
}

}  // namespace htmldraw::paint
