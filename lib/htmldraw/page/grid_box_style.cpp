// Computed grid texts to the layout's grid records.
#include "htmldraw/page/grid_box_style.h"

#include "htmldraw/layout/grid_values.h"

namespace htmldraw::page {

layout::GridStyle grid_style_from(const style::ComputedStyle& s) {
  layout::GridStyle g;
  bool placed = !s.grid_row_start.empty() || !s.grid_row_end.empty() || !s.grid_column_start.empty() ||
                !s.grid_column_end.empty();
  if (!s.is_grid_container() && !placed) return g;
  // The style stage has made the tracks' relative lengths px already; the font size is for what is left.
  layout::GridUnits units;
  units.font_size = s.font_size;
  if (auto v = layout::parse_grid_track_list(s.grid_template_columns, units)) g.template_columns = *v;
  if (auto v = layout::parse_grid_track_list(s.grid_template_rows, units)) g.template_rows = *v;
  if (auto v = layout::parse_grid_template_areas(s.grid_template_areas)) g.template_areas = *v;
  if (!s.grid_auto_columns.empty()) {
    if (auto v = layout::parse_grid_auto_tracks(s.grid_auto_columns, units)) g.auto_columns = *v;
  }
  if (!s.grid_auto_rows.empty()) {
    if (auto v = layout::parse_grid_auto_tracks(s.grid_auto_rows, units)) g.auto_rows = *v;
  }
  if (!s.grid_auto_flow.empty()) {
    if (auto v = layout::parse_grid_auto_flow(s.grid_auto_flow)) g.auto_flow = *v;
  }
  auto line = [](const std::string& text, layout::GridLine& into) {
    if (text.empty()) return;
    if (auto v = layout::parse_grid_line(text)) into = *v;
  };
  line(s.grid_row_start, g.row_start);
  line(s.grid_row_end, g.row_end);
  line(s.grid_column_start, g.column_start);
  line(s.grid_column_end, g.column_end);
  return g;
}

}  // namespace htmldraw::page
