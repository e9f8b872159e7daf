// Computed grid values to the layout's grid records: the same structures in layout's units.
#include "htmldraw/page/grid_box_style.h"

namespace htmldraw::page {
namespace {

using Breadth = layout::GridBreadth;

// Flex factors and keywords map one to one and return from the switch; just a length breaks out of
// it, to be resolved below.
Breadth breadth(const css::GridBreadth& b) {
  switch (b.kind) {
    case css::GridBreadth::Kind::flex:
      return Breadth::fraction(b.flex);
    case css::GridBreadth::Kind::min_content:
      return Breadth::keyword(Breadth::Kind::MinContent);
    case css::GridBreadth::Kind::max_content:
      return Breadth::keyword(Breadth::Kind::MaxContent);
    case css::GridBreadth::Kind::auto_:
      return Breadth::keyword(Breadth::Kind::Auto);
    case css::GridBreadth::Kind::length:
      break;
  }
  // The style stage made every length px, so only percentages are left to a basis.
  css::ResolvedLength r = css::resolve_length(b.length, {});
  if (r.linear) return Breadth::fixed(std::max(0.0, r.px), r.percent);
  Breadth out = Breadth::fixed(0);
  // A length that doesn't reduce to px plus a percentage keeps its expression tree, evaluated once
  // layout knows the basis: min(200px, 50%) on a basis of 300 gives 150. The closure owns the
  // tree, so it outlives `b` and `r`, and copies of the breadth share one function through the
  // pointer.
  out.calc = std::make_shared<const std::function<layout::CSSPixels(layout::CSSPixels)>>(
      [tree = std::move(r.tree)](layout::CSSPixels basis) {
        // Clamped after evaluation, because the sign can depend on the basis.
        return layout::CSSPixels(std::max(0.0, css::evaluate(tree, basis.to_double())));
      });
  return out;
}

layout::GridTrackSize track_size(const css::GridTrackSize& t) {
  layout::GridTrackSize out{breadth(t.min), breadth(t.max), std::nullopt};
  if (t.fit_content_limit) out.fit_content_limit = breadth(*t.fit_content_limit);
  return out;
}

// Gives one output per input in the same order; to_layout relies on this when it copies line names
// and positions unchanged.
std::vector<layout::GridTrackSize> track_sizes(const std::vector<css::GridTrackSize>& sizes) {
  std::vector<layout::GridTrackSize> out;
  out.reserve(sizes.size());
  for (const auto& t : sizes) out.push_back(track_size(t));
  return out;
}

}  // namespace

// An automatic repeat isn't expanded here, as its count depends on the container's size. Its
// tracks and names travel beside the plain ones, and auto_repeat_at still fits because track_sizes
// neither adds nor drops tracks.
layout::GridTrackList to_layout(const css::GridTrackList& list) {
  layout::GridTrackList out;
  out.tracks = track_sizes(list.tracks);
  out.line_names = list.line_names;
  using A = css::GridTrackList::AutoRepeat;
  out.auto_repeat = list.auto_repeat == A::fill  ? layout::GridTrackList::AutoRepeat::Fill
                    : list.auto_repeat == A::fit ? layout::GridTrackList::AutoRepeat::Fit
                                                 : layout::GridTrackList::AutoRepeat::None;
  out.auto_repeat_at = list.auto_repeat_at;
  out.repeat_tracks = track_sizes(list.repeat_tracks);
  out.repeat_line_names = list.repeat_line_names;
  return out;
}

std::vector<layout::GridTrackSize> to_layout(const css::GridAutoTracks& tracks) {
  return track_sizes(tracks.sizes);
}

// The integer and the name are copied whatever the kind, so `kind` has to be carried over with
// them.
layout::GridLine to_layout(const css::GridLine& line) {
  using K = css::GridLine::Kind;
  layout::GridLine out;
  out.kind = line.kind == K::line   ? layout::GridLine::Kind::Line
             : line.kind == K::span ? layout::GridLine::Kind::Span
                                    : layout::GridLine::Kind::Auto;
  out.integer = line.integer;
  out.name = line.name;
  return out;
}

layout::GridTemplateAreas to_layout(const css::GridTemplateAreas& areas) {
  layout::GridTemplateAreas out{areas.rows, areas.columns, areas.cells, {}};
  // The rectangles come from areas.areas(), while the cells are copied as they are; both describe
  // the same template, so change them together.
  for (auto& a : areas.areas()) {
    out.named.push_back({a.name, a.row_start, a.row_end, a.column_start, a.column_end});
  }
  return out;
}

// Row is returned after the switch, so the function has a result on every path while the switch
// still lists each case by name.
layout::GridAutoFlow to_layout(css::GridAutoFlow flow) {
  switch (flow) {
    case css::GridAutoFlow::column:
      return layout::GridAutoFlow::Column;
    case css::GridAutoFlow::row_dense:
      return layout::GridAutoFlow::RowDense;
    case css::GridAutoFlow::column_dense:
      return layout::GridAutoFlow::ColumnDense;
    case css::GridAutoFlow::row:
      break;
  }
  return layout::GridAutoFlow::Row;
}

layout::GridStyleRef grid_style_from(const style::ComputedStyle& s) {
  // One line that isn't auto is enough: an item with just a column start of 2 gets a full record.
  bool placed = !s.grid_row_start.is_auto() || !s.grid_row_end.is_auto() || !s.grid_column_start.is_auto() ||
                !s.grid_column_end.is_auto();
  if (!s.is_grid_container() && !placed) return {};
  // Container and item values are filled in together, since a nested grid is both at once. A box
  // that is just one of them carries its computed values for the other part too.
  layout::GridStyle g;
  g.template_columns = to_layout(s.grid_template_columns);
  g.template_rows = to_layout(s.grid_template_rows);
  g.template_areas = to_layout(s.grid_template_areas);
  g.auto_columns = to_layout(s.grid_auto_columns);
  g.auto_rows = to_layout(s.grid_auto_rows);
  g.auto_flow = to_layout(s.grid_auto_flow);
  g.row_start = to_layout(s.grid_row_start);
  g.row_end = to_layout(s.grid_row_end);
  g.column_start = to_layout(s.grid_column_start);
  g.column_end = to_layout(s.grid_column_end);
  return g;
}

}  // namespace htmldraw::page
