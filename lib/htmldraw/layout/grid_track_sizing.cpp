// The grid track sizing algorithm: initialize, resolve intrinsic sizes, maximize, expand flexible tracks,
// stretch auto tracks; and the items' size contributions it reads.
#include <algorithm>
#include <cmath>

#include "htmldraw/layout/grid_formatting_context.h"

namespace htmldraw::layout {

namespace {

using Kind = GridBreadth::Kind;

bool is_intrinsic(const GridBreadth& b) {
  return b.kind == Kind::MinContent || b.kind == Kind::MaxContent || b.kind == Kind::Auto;
}

// auto as a maximum behaves as max-content; so does fit-content() until its limit.
bool has_max_content_max(const GridBreadth& max) {
  return max.kind == Kind::MaxContent || max.kind == Kind::Auto;
}

template <class Tracks, class AffectedSize, class Limit>
CSSPixels distribute_equally(const Tracks& tracks, CSSPixels space, AffectedSize&& affected_size,
                             Limit&& limit) {
  std::vector<bool> frozen(tracks.size(), false);
  while (space > 0) {
    std::size_t unfrozen = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) unfrozen += !frozen[i];
    if (unfrozen == 0) break;
    CSSPixels share = space / static_cast<int>(unfrozen);
    bool froze = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (frozen[i]) continue;
      auto* t = tracks[i];
      CSSPixels room = limit(*t) - affected_size(*t) - t->item_incurred_increase;
      if (room <= share) {
        room = std::max<CSSPixels>(0, room);
        t->item_incurred_increase += room;
        space -= room;
        frozen[i] = true;
        froze = true;
      }
    }
    if (!froze) {
      // Each track takes an even part of what is still left, so the parts add up to the whole even when
      // a part is less than the unit.
      int left = static_cast<int>(unfrozen);
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (frozen[i]) continue;
        CSSPixels part = space / left--;
        tracks[i]->item_incurred_increase += part;
        space -= part;
      }
      space = 0;
    }
  }
  return std::max<CSSPixels>(0, space);
}

}  // namespace

CSSPixels GridFormattingContext::gaps_within(Axis axis, int first, int last) const {
  int count = 0;
  for (int i = first; i < last; ++i) count += !tracks_[axis][static_cast<std::size_t>(i)].collapsed;
  return count > 1 ? gap_[axis] * static_cast<int>(count - 1) : 0;
}

CSSPixels GridFormattingContext::total_size(Axis axis) const {
  CSSPixels sum = gaps_within(axis, 0, static_cast<int>(tracks_[axis].size()));
  for (const auto& t : tracks_[axis]) sum += t.base_size;
  return sum;
}

CSSPixels GridFormattingContext::spanned_size(const GridItem& item, Axis axis, bool use_growth_limits) const {
  CSSPixels sum = gaps_within(axis, item.start[axis], item.end[axis]);
  for (int i = item.start[axis]; i < item.end[axis]; ++i) {
    const Track& t = tracks_[axis][static_cast<std::size_t>(i)];
    sum += use_growth_limits && is_finite(t.growth_limit) ? t.growth_limit : t.base_size;
  }
  return sum;
}

// The min-content or max-content contribution: the item's outer size when sized that way (its own size
// when it has a definite one).
CSSPixels GridFormattingContext::content_contribution(const GridItem& item, Axis axis, bool min_content) {
  const Box& box = *item.box;
  const auto& s = box.style();
  CSSPixels outer = item.box_extra[axis] + item.margins(axis);
  if (axis == kColumns) {
    std::optional<CSSPixels> width = specified_content_width(box, std::nullopt);
    if (!width && s.aspect_ratio) {
      if (auto h = s.height.resolve(std::nullopt)) width = width_from_height(box, *h);
    }
    // A min-content or max-content width is that size in both contributions.
    if (s.width.kind == Length::Kind::MinContent) min_content = true;
    if (s.width.kind == Length::Kind::MaxContent) min_content = false;
    if (!width) width = item_content_width(item, min_content);
    return clamp_content_width(box, *width, std::nullopt) + outer;
  }
  std::optional<CSSPixels> height = specified_content_height(box, std::nullopt);
  if (!height && s.aspect_ratio) {
    height = s.box_sizing == BoxSizing::BorderBox
                 ? to_content_height(box, (item.used_width + item.box_extra[kColumns]) / *s.aspect_ratio)
                 : item.used_width / *s.aspect_ratio;
  }
  if (!height) height = calculate_content_height(box, item.used_width);
  return clamp_content_height(box, *height, std::nullopt) + outer;
}

// 6.6 Automatic Minimum Size of Grid Items: "the content-based minimum size for a grid item in a given
// dimension is its specified size suggestion if it exists, otherwise ... its content size suggestion",
// applied when the item spans an auto-minimum track and isn't a scroll container.
CSSPixels GridFormattingContext::minimum_contribution(const GridItem& item, Axis axis) {
  const Box& box = *item.box;
  const auto& s = box.style();
  CSSPixels outer = item.box_extra[axis] + item.margins(axis);
  // "if the item's computed preferred size behaves as auto or depends on the size of its containing block
  // in the relevant axis, its minimum contribution is the outer size that would result from assuming the
  // item's used minimum size as its preferred size; else the item's minimum contribution is its min-content
  // contribution."
  const Length& preferred = axis == kColumns ? s.width : s.height;
  if (preferred.is_fixed() && !preferred.has_percent()) return content_contribution(item, axis, true);
  const Length& min = axis == kColumns ? s.min_width : s.min_height;
  if (!min.is_auto()) {
    auto v = min.resolve(std::nullopt);
    if (!v) return outer;
    return (axis == kColumns ? to_content_width(box, *v) : to_content_height(box, *v)) + outer;
  }
  // A scroll container's scrollbars give way to a smaller area, so they set no minimum.
  if (s.is_scroll_container()) {
    const auto& used = state_.get(box);
    return outer - (axis == kColumns ? used.vertical_scrollbar : used.horizontal_scrollbar);
  }
  bool spans_auto_min = false;
  bool spans_flexible = false;
  bool all_fixed_max = true;
  CSSPixels fixed_max_sum = gaps_within(axis, item.start[axis], item.end[axis]);
  for (int i = item.start[axis]; i < item.end[axis]; ++i) {
    const Track& t = tracks_[axis][static_cast<std::size_t>(i)];
    spans_auto_min |= t.min.kind == Kind::Auto;
    spans_flexible |= t.max.is_flex();
    if (t.max.is_fixed()) {
      fixed_max_sum += t.max.px;
    } else {
      all_fixed_max = false;
    }
  }
  if (!spans_auto_min || (item.span(axis) > 1 && spans_flexible)) return outer;
  std::optional<CSSPixels> suggestion = axis == kColumns ? specified_content_width(box, std::nullopt)
                                                         : specified_content_height(box, std::nullopt);
  if (!suggestion) {
    CSSPixels content = content_contribution(item, axis, true) - outer;
    suggestion = content;
  }
  CSSPixels v = axis == kColumns ? clamp_content_width(box, *suggestion, std::nullopt)
                                 : clamp_content_height(box, *suggestion, std::nullopt);
  // "... further clamped to less than or equal to the stretch fit into the grid area's maximum size in that
  // dimension" when every spanned track has a fixed maximum.
  if (all_fixed_max) v = std::min(v, std::max<CSSPixels>(0, fixed_max_sum - outer));
  return v + outer;
}

CSSPixels GridFormattingContext::contribution(const GridItem& item, Axis axis, Contribution kind) {
  // A baseline-aligned item contributes the space its shim adds above it.
  CSSPixels shim = axis == kRows ? item.baseline_shim : 0;
  return shim + unshimmed_contribution(item, axis, kind);
}

CSSPixels GridFormattingContext::unshimmed_contribution(const GridItem& item, Axis axis, Contribution kind) {
  switch (kind) {
    case Contribution::Minimum:
      return minimum_contribution(item, axis);
    case Contribution::MinContent:
      return content_contribution(item, axis, true);
    case Contribution::MaxContent:
      return content_contribution(item, axis, false);
    case Contribution::LimitedMinContent:
    case Contribution::LimitedMaxContent: {
      // "limited by the max track sizing function (which could be the argument to a fit-content() track
      // sizing function) if that is fixed and ultimately floored by its minimum contribution"
      CSSPixels v = content_contribution(item, axis, kind == Contribution::LimitedMinContent);
      bool fixed = true;
      CSSPixels limit = gaps_within(axis, item.start[axis], item.end[axis]);
      for (int i = item.start[axis]; i < item.end[axis]; ++i) {
        const Track& t = tracks_[axis][static_cast<std::size_t>(i)];
        if (t.max.is_fixed()) {
          limit += t.max.px;
        } else if (t.fit_content_limit) {
          limit += *t.fit_content_limit;
        } else {
          fixed = false;
        }
      }
      if (fixed) v = std::min(v, limit);
      return std::max(v, minimum_contribution(item, axis));
    }
  }
  return 0;
}

// 12.3 Track Sizing Algorithm.
void GridFormattingContext::run_track_sizing_algorithm(Axis axis, const AvailableSize& available) {
  // 1. "Initialize Track Sizes"
  initialize_track_sizes(axis);
  // 2. "Resolve Intrinsic Track Sizes"
  resolve_intrinsic_track_sizes(axis, available);
  // 3. "Maximize Tracks"
  maximize_tracks(axis, available);
  // 4. "Expand Flexible Tracks"
  expand_flexible_tracks(axis, available);
  // 5. "Expand Stretched auto Tracks"
  stretch_auto_tracks(axis, available);
}

// 12.4 Initialize Track Sizes: "a fixed sizing function: resolve to an absolute length and use that size as
// the track's initial base size ... an intrinsic sizing function: use an initial base size of zero"; the
// growth limit likewise, or infinity.
void GridFormattingContext::initialize_track_sizes(Axis axis) {
  for (auto& t : tracks_[axis]) {
    t.infinitely_growable = false;
    if (t.collapsed) {
      t.min = t.max = GridBreadth::fixed(0);
      t.fit_content_limit.reset();
    }
    t.base_size = t.min.is_fixed() ? t.min.px : 0;
    t.growth_limit = t.max.is_fixed() ? t.max.px : kInfinity;
    // "In all cases, if the growth limit is less than the base size, increase the growth limit to match."
    t.growth_limit = std::max(t.growth_limit, t.base_size);
  }
}

// 12.5 Resolve Intrinsic Track Sizes.
void GridFormattingContext::resolve_intrinsic_track_sizes(Axis axis, const AvailableSize& available) {
  // 2. "Size tracks to fit non-spanning items"
  size_tracks_to_fit_non_spanning_items(axis, available);
  std::vector<GridItem*> spanning, flexible;
  for (auto& item : items_) {
    bool crosses_flexible = false;
    for (int i = item.start[axis]; i < item.end[axis]; ++i)
      crosses_flexible |= tracks_[axis][static_cast<std::size_t>(i)].max.is_flex();
    if (crosses_flexible) {
      flexible.push_back(&item);
    } else if (item.span(axis) > 1) {
      spanning.push_back(&item);
    }
  }
  // 3. "Increase sizes to accommodate spanning items crossing content-sized tracks"
  increase_sizes_to_accommodate_spanning_items(axis, available, spanning, false);
  // 4. "Increase sizes to accommodate spanning items crossing flexible tracks"
  increase_sizes_to_accommodate_spanning_items(axis, available, flexible, true);
  // 5. "If any track still has an infinite growth limit ... set its growth limit to its base size."
  for (auto& t : tracks_[axis]) {
    if (!is_finite(t.growth_limit)) t.growth_limit = t.base_size;
  }
}

void GridFormattingContext::size_tracks_to_fit_non_spanning_items(Axis axis, const AvailableSize& available) {
  auto& tracks = tracks_[axis];
  std::vector<std::optional<CSSPixels>> growth(tracks.size());
  Contribution auto_minimum = available.is_min_content()   ? Contribution::LimitedMinContent
                              : available.is_max_content() ? Contribution::LimitedMaxContent
                                                           : Contribution::Minimum;
  for (auto& item : items_) {
    if (item.span(axis) != 1) continue;
    auto index = static_cast<std::size_t>(item.start[axis]);
    Track& t = tracks[index];
    if (t.max.is_flex() || t.collapsed) continue;
    // "For min-content minimums ... max-content minimums ... auto minimums"
    switch (t.min.kind) {
      case Kind::MinContent:
        t.base_size = std::max(t.base_size, contribution(item, axis, Contribution::MinContent));
        break;
      case Kind::MaxContent:
        t.base_size = std::max(t.base_size, contribution(item, axis, Contribution::MaxContent));
        break;
      case Kind::Auto:
        // A min-content maximum limits the max-content contribution the way a fixed one would.
        t.base_size = std::max(t.base_size, contribution(item, axis,
                                                         t.max.kind == Kind::MinContent &&
                                                                 available.is_intrinsic_sizing_constraint()
                                                             ? Contribution::LimitedMinContent
                                                             : auto_minimum));
        break;
      default:
        break;
    }
    // "For min-content maximums ... For max-content maximums ... For fit-content() maximums, furthermore
    // clamp this growth limit by the fit-content() argument."
    if (t.max.kind == Kind::MinContent) {
      growth[index] = std::max(growth[index].value_or(0), contribution(item, axis, Contribution::MinContent));
    } else if (has_max_content_max(t.max)) {
      CSSPixels v = contribution(item, axis, Contribution::MaxContent);
      if (t.fit_content_limit) v = std::min(v, *t.fit_content_limit);
      growth[index] = std::max(growth[index].value_or(0), v);
    }
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (growth[i]) tracks[i].growth_limit = *growth[i];
    if (tracks[i].growth_limit < tracks[i].base_size) tracks[i].growth_limit = tracks[i].base_size;
  }
}

void GridFormattingContext::increase_sizes_to_accommodate_spanning_items(Axis axis,
                                                                         const AvailableSize& available,
                                                                         const std::vector<GridItem*>& items,
                                                                         bool flexible) {
  if (items.empty()) return;
  auto run_steps = [&](const std::vector<GridItem*>& group) {
    auto only_flexible = [&](const Track& t) { return !flexible || t.max.is_flex(); };
    // 1. "For intrinsic minimums: First increase the base size of tracks with an intrinsic min track sizing
    // function by distributing extra space as needed to accommodate these items' minimum contributions."
    // The reference engine uses the minimum contributions under min- and max-content constraints too (a
    // scroll container's, zero, leaves the space to the later steps), rather than the limited ones.
    distribute_extra_space_across_spanned_tracks(
        axis, group, Contribution::Minimum,
        [&](const Track& t) { return only_flexible(t) && is_intrinsic(t.min); }, Affected::BaseSize,
        Beyond::IntrinsicMax, flexible);
    // 2. "For content-based minimums"
    distribute_extra_space_across_spanned_tracks(
        axis, group, Contribution::MinContent,
        [&](const Track& t) {
          return only_flexible(t) && (t.min.kind == Kind::MinContent || t.min.kind == Kind::MaxContent);
        },
        Affected::BaseSize, Beyond::IntrinsicMax, flexible);
    // 3. "For max-content minimums"
    bool max_content = available.is_max_content();
    distribute_extra_space_across_spanned_tracks(
        axis, group, Contribution::MaxContent,
        [&](const Track& t) {
          return only_flexible(t) &&
                 (t.min.kind == Kind::MaxContent || (max_content && t.min.kind == Kind::Auto));
        },
        Affected::BaseSize, Beyond::MaxContentMax, flexible);
    if (flexible) return;
    // 4. "If at this point any track's growth limit is now less than its base size, increase its growth
    // limit to match its base size."
    for (auto& t : tracks_[axis]) t.growth_limit = std::max(t.growth_limit, t.base_size);
    // 5. "For intrinsic maximums"; a track whose growth limit was infinite is marked infinitely growable.
    std::vector<bool> was_infinite;
    for (const auto& t : tracks_[axis]) was_infinite.push_back(!is_finite(t.growth_limit));
    distribute_extra_space_across_spanned_tracks(
        axis, group, Contribution::MinContent,
        [&](const Track& t) { return is_intrinsic(t.max) && !t.max.is_flex(); }, Affected::GrowthLimit,
        Beyond::All, false);
    for (std::size_t i = 0; i < tracks_[axis].size(); ++i) {
      auto& t = tracks_[axis][i];
      if (was_infinite[i] && is_finite(t.growth_limit)) t.infinitely_growable = true;
    }
    // 6. "For max-content maximums"
    distribute_extra_space_across_spanned_tracks(
        axis, group, Contribution::MaxContent, [&](const Track& t) { return has_max_content_max(t.max); },
        Affected::GrowthLimit, Beyond::All, false);
    for (auto& t : tracks_[axis]) t.infinitely_growable = false;
  };
  if (flexible) {
    // "... considering (together, rather than grouped by span size) all items that do span a track with a
    // flexible sizing function"
    run_steps(items);
    return;
  }
  // "... items with a span of 2 ... and so on until all items have been considered"
  int max_span = 0;
  for (auto* item : items) max_span = std::max(max_span, item->span(axis));
  std::vector<GridItem*> group;
  for (int span = 2; span <= max_span; ++span) {
    group.clear();
    for (auto* item : items) {
      if (item->span(axis) == span) group.push_back(item);
    }
    if (!group.empty()) run_steps(group);
  }
}

// 12.5.1 Distributing Extra Space Across Spanned Tracks.
template <class Filter>
void GridFormattingContext::distribute_extra_space_across_spanned_tracks(
    Axis axis, const std::vector<GridItem*>& items, Contribution kind, Filter&& affected_track,
    Affected affected, Beyond beyond, bool by_flex_factor) {
  auto& tracks = tracks_[axis];
  std::vector<bool> touched(tracks.size(), false);
  // 1. "Maintain separately for each affected track a planned increase, initially set to 0."
  for (auto& t : tracks) t.planned_increase = 0;
  bool growth = affected == Affected::GrowthLimit;
  auto affected_size = [&](const Track& t) {
    return growth && is_finite(t.growth_limit) ? t.growth_limit : t.base_size;
  };
  // 2. "For each considered item,"
  for (auto* item : items) {
    std::vector<Track*> spanned;
    for (int i = item->start[axis]; i < item->end[axis]; ++i) {
      Track& t = tracks[static_cast<std::size_t>(i)];
      if (!t.collapsed && affected_track(t)) {
        spanned.push_back(&t);
        touched[static_cast<std::size_t>(i)] = true;
      }
    }
    if (spanned.empty()) continue;
    // 2.1 "Find the space to distribute: subtract the affected size of every spanned track (not just the
    // affected tracks) from the item's size contribution, flooring it at zero."
    CSSPixels space =
        std::max<CSSPixels>(0, contribution(*item, axis, kind) - spanned_size(*item, axis, growth));
    for (auto* t : spanned) t->item_incurred_increase = 0;
    if (space > 0) {
      if (by_flex_factor) {
        // "... distribute space to such tracks according to the ratios of their flexible sizing functions
        // rather than distributing space equally"
        double sum = 0;
        for (auto* t : spanned) sum += t->max.flex;
        for (auto* t : spanned) {
          t->item_incurred_increase =
              sum > 0 ? space * t->max.flex / sum : space / static_cast<int>(spanned.size());
        }
        space = 0;
      }
      // 2.2 "Distribute space up to limits": a base size up to its growth limit (capped by a fit-content()
      // argument); a growth limit stays put unless it is infinitely growable.
      space = distribute_equally(spanned, space, affected_size, [&](const Track& t) {
        if (growth) return t.infinitely_growable || !is_finite(t.growth_limit) ? kInfinity : t.growth_limit;
        CSSPixels limit = t.growth_limit;
        if (t.fit_content_limit) limit = std::min(limit, std::max(t.base_size, *t.fit_content_limit));
        return limit;
      });
      // 2.3 "Distribute space beyond limits"
      if (space > 0) {
        // "the max track sizing function of a fit-content() track is treated as max-content until it
        // reaches the limit specified as the fit-content() argument, after which it is treated as having a
        // fixed sizing function of that argument"
        auto past_fit_limit = [&](const Track& t) {
          return t.fit_content_limit && affected_size(t) + t.item_incurred_increase >= *t.fit_content_limit;
        };
        std::vector<Track*> beyond_tracks;
        for (auto* t : spanned) {
          bool take = beyond == Beyond::All || (beyond == Beyond::IntrinsicMax && is_intrinsic(t->max)) ||
                      (beyond == Beyond::MaxContentMax && has_max_content_max(t->max) && !past_fit_limit(*t));
          if (take) beyond_tracks.push_back(t);
        }
        if (beyond_tracks.empty()) beyond_tracks = spanned;
        bool cap_fit_content = growth || beyond == Beyond::MaxContentMax;
        distribute_equally(beyond_tracks, space, affected_size, [&](const Track& t) {
          return cap_fit_content && t.fit_content_limit ? std::max(affected_size(t), *t.fit_content_limit)
                                                        : kInfinity;
        });
      }
    }
    // 2.4 "If the item-incurred increase is larger than the track's planned increase set the track's planned
    // increase to that value."
    for (auto* t : spanned) t->planned_increase = std::max(t->planned_increase, t->item_incurred_increase);
  }
  // 3. "Update the tracks' affected sizes by adding in the planned increase"; an infinite growth limit
  // becomes the base size plus the planned increase.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (!touched[i]) continue;
    auto& t = tracks[i];
    if (!growth) {
      t.base_size += t.planned_increase;
    } else if (!is_finite(t.growth_limit)) {
      t.growth_limit = t.base_size + t.planned_increase;
    } else {
      t.growth_limit += t.planned_increase;
    }
  }
}

// 12.6 Maximize Tracks: "If the free space is positive, distribute it equally to the base sizes of all
// tracks, freezing tracks as they reach their growth limits".
void GridFormattingContext::maximize_tracks(Axis axis, const AvailableSize& available) {
  auto& tracks = tracks_[axis];
  CSSPixels free;
  if (available.is_definite()) {
    free = available.to_px() - total_size(axis);
  } else if (available.is_min_content()) {
    free = 0;
  } else if (max_size_[axis]) {
    // "If this would cause the grid to be larger than the grid container's inner size as limited by its
    // max-width/height, then redo this step, treating the available grid space as equal to the grid
    // container's inner size when it's sized to its max-width/height."
    CSSPixels grown = gaps_within(axis, 0, static_cast<int>(tracks.size()));
    for (const auto& t : tracks) grown += t.growth_limit;
    free = grown > *max_size_[axis] ? *max_size_[axis] - total_size(axis) : kInfinity;
  } else {
    free = kInfinity;
  }
  if (free <= 0) return;
  if (!is_finite(free)) {
    for (auto& t : tracks) t.base_size = std::max(t.base_size, t.growth_limit);
    return;
  }
  std::vector<Track*> all;
  for (auto& t : tracks) {
    t.item_incurred_increase = 0;
    if (!t.collapsed) all.push_back(&t);
  }
  distribute_equally(
      all, free, [](const Track& t) { return t.base_size; }, [](const Track& t) { return t.growth_limit; });
  for (auto* t : all) t->base_size += t->item_incurred_increase;
}

// 12.7.1 Find the Size of an fr.
double GridFormattingContext::find_the_size_of_an_fr(Axis axis, int first, int last,
                                                     CSSPixels space_to_fill) const {
  const auto& tracks = tracks_[axis];
  std::vector<bool> inflexible(static_cast<std::size_t>(last - first));
  for (int i = first; i < last; ++i) {
    const Track& t = tracks[static_cast<std::size_t>(i)];
    inflexible[static_cast<std::size_t>(i - first)] = !t.max.is_flex() || t.collapsed;
  }
  while (true) {
    // 1. "Let leftover space be the space to fill minus the base sizes of the non-flexible grid tracks."
    CSSPixels leftover = space_to_fill - gaps_within(axis, first, last);
    // 2. "Let flex factor sum be the sum of the flex factors of the flexible tracks. If this value is less
    // than 1, set it to 1 instead."
    double flex_sum = 0;
    for (int i = first; i < last; ++i) {
      const Track& t = tracks[static_cast<std::size_t>(i)];
      if (inflexible[static_cast<std::size_t>(i - first)]) {
        leftover -= t.base_size;
      } else {
        flex_sum += t.max.flex;
      }
    }
    flex_sum = std::max(flex_sum, 1.0);
    // 3. "Let the hypothetical fr size be the leftover space divided by the flex factor sum."
    double fr = leftover.to_double() / flex_sum;
    // 4. "If the product of the hypothetical fr size and a flexible track's flex factor is less than the
    // track's base size, restart this algorithm treating all such tracks as inflexible."
    bool restart = false;
    for (int i = first; i < last; ++i) {
      const Track& t = tracks[static_cast<std::size_t>(i)];
      auto k = static_cast<std::size_t>(i - first);
      if (!inflexible[k] && fr * t.max.flex < t.base_size.to_double()) {
        inflexible[k] = true;
        restart = true;
      }
    }
    // 5. "Return the hypothetical fr size."
    if (!restart) return fr;
  }
}

// 12.7 Expand Flexible Tracks.
void GridFormattingContext::expand_flexible_tracks(Axis axis, const AvailableSize& available) {
  auto& tracks = tracks_[axis];
  int count = static_cast<int>(tracks.size());
  bool any = std::any_of(tracks.begin(), tracks.end(),
                         [](const Track& t) { return t.max.is_flex() && !t.collapsed; });
  // "If the free space is zero or if sizing the grid container under a min-content constraint: The used
  // flex fraction is zero."
  if (!any || available.is_min_content()) return;
  double fr = 0;
  if (available.is_definite()) {
    // "Otherwise, if the free space is a definite length: The used flex fraction is the result of finding
    // the size of an fr using all of the grid tracks and a space to fill of the available grid space."
    fr = find_the_size_of_an_fr(axis, 0, count, available.to_px());
  } else {
    // "Otherwise, if the free space is an indefinite length: The used flex fraction is the maximum of: for
    // each flexible track, if the flexible track's flex factor is greater than one, the result of dividing
    // the track's base size by its flex factor; otherwise, the track's base size. For each grid item that
    // crosses a flexible track, the result of finding the size of an fr using all the grid tracks that the
    // item crosses and a space to fill of the item's max-content contribution."
    for (const auto& t : tracks) {
      if (t.max.is_flex() && !t.collapsed)
        fr = std::max(fr, t.base_size.to_double() / std::max(t.max.flex, 1.0));
    }
    for (auto& item : items_) {
      bool crosses = false;
      for (int i = item.start[axis]; i < item.end[axis]; ++i)
        crosses |= tracks[static_cast<std::size_t>(i)].max.is_flex();
      if (!crosses) continue;
      fr = std::max(fr, find_the_size_of_an_fr(axis, item.start[axis], item.end[axis],
                                               contribution(item, axis, Contribution::MaxContent)));
    }
    // "If using this flex fraction would cause the grid to be smaller than the grid container's
    // min-width/height (or larger than the grid container's max-width/height), then redo this step, treating
    // the free space as definite and the available grid space as equal to the grid container's inner size
    // when it's sized to its min-width/height (max-width/height)."
    auto size_with = [&](double f) {
      CSSPixels sum = gaps_within(axis, 0, count);
      for (const auto& t : tracks)
        sum += t.max.is_flex() ? std::max(t.base_size, CSSPixels(f * t.max.flex)) : t.base_size;
      return sum;
    };
    if (max_size_[axis] && size_with(fr) > *max_size_[axis])
      fr = find_the_size_of_an_fr(axis, 0, count, *max_size_[axis]);
    if (min_size_[axis] && size_with(fr) < *min_size_[axis])
      fr = find_the_size_of_an_fr(axis, 0, count, *min_size_[axis]);
  }
  // "For each flexible track, if the product of the used flex fraction and the track's flex factor is greater
  // than the track's base size, set its base size to that product."
  // Each product is truncated to the unit and what that drops is carried, in float, to the next flexible
  // track: equal fr tracks that can't all be the same size in the unit still fill the space, and the odd
  // 1/64s land on the tracks the reference engine gives them to.
  float carried = 0;
  for (auto& t : tracks) {
    if (!t.max.is_flex() || t.collapsed) continue;
    const auto share = static_cast<float>(fr * t.max.flex + carried);
    CSSPixels size(share);
    if (size > t.base_size) {
      t.base_size = size;
      carried = share - size.to_float();
    }
  }
}

// 12.8 Stretch auto Tracks: "When the content-distribution property of the grid container is normal or
// stretch in this axis, this step expands tracks that have an auto max track sizing function by dividing
// any remaining positive, definite free space equally amongst them."
void GridFormattingContext::stretch_auto_tracks(Axis axis, const AvailableSize& available) {
  const auto& s = root_.style();
  bool distributes =
      axis == kColumns
          ? (s.justify_content == JustifyContent::Normal || s.justify_content == JustifyContent::Stretch)
          : (s.align_content == AlignContent::Normal || s.align_content == AlignContent::Stretch);
  if (!distributes) return;
  CSSPixels free;
  if (available.is_definite()) {
    free = available.to_px() - total_size(axis);
  } else if (available.is_indefinite() && min_size_[axis]) {
    // "If the free space is indefinite, but the grid container has a definite min-width/height, use that
    // size to calculate the free space for this step instead."
    free = *min_size_[axis] - total_size(axis);
  } else {
    return;
  }
  if (free <= 0) return;
  std::vector<Track*> auto_tracks;
  for (auto& t : tracks_[axis]) {
    if (!t.collapsed && t.max.kind == Kind::Auto) auto_tracks.push_back(&t);
  }
  if (auto_tracks.empty()) return;
  for (auto* t : auto_tracks) t->base_size += free / static_cast<int>(auto_tracks.size());
}

}  // namespace htmldraw::layout
