// The bytes that tell one drawing record from another, for comparing a display list with the last one:
// every field that changes what a record draws, floats by their bits (a NaN hint equals itself).
#include "htmldraw/paint/damage.h"
#include "htmldraw/paint/key_builder.h"

namespace htmldraw::paint::internal {
namespace {

struct KeyWriter {
  KeyBuilder& key;

  template <class T>
  void put(const T& value) {
    key.add(value);
  }
  void put(const BorderSide& s) { put(s.width), put(s.style), put(s.color); }
  void put(const Matrix& m) { put(m.a), put(m.b), put(m.c), put(m.d), put(m.e), put(m.f); }
  void put(const GlyphRun& run) {
    put(run.face), put(run.size_px), put(run.color), put(run.glyphs.size());
    for (const GlyphPosition& g : run.glyphs) put(g.id), put(g.x), put(g.y);
  }
  void put(const Gradient& g) {
    put(g.kind), put(g.repeating), put(g.x0), put(g.y0), put(g.x1), put(g.y1), put(g.cx), put(g.cy);
    put(g.rx), put(g.ry), put(g.start_angle), put(g.stops.size());
    for (const GradientStop& s : g.stops) put(s.position), put(s.color), put(s.hint);
  }
  void put(const FilterOp& op) {
    put(op.kind), put(op.amount), put(op.offset_x), put(op.offset_y), put(op.color);
  }
  void put(const std::vector<FilterOp>& ops) {
    put(ops.size());
    for (const FilterOp& op : ops) put(op);
  }
  // An SVG picture by its text (an inline icon is loaded again for each page); a bitmap by the decoded
  // picture itself, which pages share from their resources, so that its pixels aren't read each frame
  // (the list compared with holds its pictures, so no other picture can take the same address).
  void put(const std::shared_ptr<const Image>& image) {
    if (!image) return put(std::uintptr_t{0});
    put(image->kind), put(image->width), put(image->height);
    if (image->kind == Image::Kind::bitmap) return put(image.get());
    key.add_text({reinterpret_cast<const char*>(image->svg.data()), image->svg.size()});
  }

  void operator()(const FillRect& r) { put(r.rect), put(r.color); }
  void operator()(const FillRoundedRect& r) { put(r.shape), put(r.color); }
  void operator()(const DrawBorder& b) { put(b.outer), put(b.top), put(b.right), put(b.bottom), put(b.left); }
  void operator()(const GlyphRun& run) { put(run); }
  void operator()(const PushClip& c) { put(c.shape); }
  void operator()(const PushClipPolygon& c) {
    put(c.even_odd), put(c.points.size()), put(c.starts.size());
    for (float v : c.points) put(v);
    for (std::uint32_t v : c.starts) put(v);
  }
  void operator()(const PopClip&) {}
  void operator()(const PushOpacity& o) { put(o.opacity), put(o.blend); }
  void operator()(const PopOpacity&) {}
  void operator()(const DrawImage& i) { put(i.rect), put(i.image); }
  void operator()(const FillGradient& g) {
    put(g.area), put(g.radii), put(g.tile), put(g.repeat_x), put(g.repeat_y), put(g.gap_x), put(g.gap_y);
    put(g.gradient);
  }
  void operator()(const DrawBoxShadow& s) {
    put(s.border_box), put(s.padding_box), put(s.offset_x), put(s.offset_y), put(s.blur), put(s.spread);
    put(s.color), put(s.inset);
  }
  void operator()(const DrawBlurredGlyphs& g) { put(g.run), put(g.blur); }
  void operator()(const PushTransform& t) { put(t.matrix), put(t.flattened), put(t.g), put(t.h), put(t.i); }
  void operator()(const PopTransform&) {}
  void operator()(const PushFilter& f) { put(f.ops); }
  void operator()(const PopFilter&) {}
  void operator()(const DrawDecoration& d) {
    put(d.line), put(d.style), put(d.double_offset), put(d.wavy_offset), put(d.color), put(d.skip.size());
    for (const Rect& r : d.skip) put(r);
  }
  void operator()(const StrokeGlyphs& g) { put(g.run), put(g.stroke_width); }
  void put(const std::shared_ptr<const DisplayList>& list) {
    if (!list) return put(std::size_t{0});
    put(list->items.size());
    for (const DisplayItem& item : list->items) key.add_text(record_key(item));
  }
  void operator()(const FillThroughGlyphs& f) {
    put(f.mask.size());
    for (const GlyphRun& run : f.mask) put(run);
    put(f.content);
  }
  void operator()(const PushMask& m) {
    put(m.layers.size());
    for (const MaskLayer& layer : m.layers) put(layer.luminance), put(layer.composite), put(layer.content);
  }
  void operator()(const PopMask&) {}
  void operator()(const DrawUnionOutline& o) {
    put(o.offset), put(o.width), put(o.color), put(o.rects.size());
    for (const Rect& r : o.rects) put(r);
  }
  void operator()(const DrawBackdrop& b) { put(b.shape), put(b.skip), put(b.ops); }
};

}  // namespace

std::string record_key(const DisplayItem& item) {
  KeyBuilder key(static_cast<char>(item.index()));
  std::visit(KeyWriter{key}, item);
  return key.take();
}

}  // namespace htmldraw::paint::internal
