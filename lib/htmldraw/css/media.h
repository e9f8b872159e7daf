// Media queries (Media Queries Level 4, screen features only), evaluated against the viewport.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/viewport.h"

namespace htmldraw::css {

struct MediaCondition;

struct MediaQuery {
  bool negated = false;                             // "not"
  bool matches_nothing = false;                     // an unknown media type or a query that didn't parse
  std::shared_ptr<const MediaCondition> condition;  // null: no condition
};

struct MediaQueryList {
  std::vector<MediaQuery> queries;  // empty: matches everything
};

MediaQueryList parse_media_query_list(std::span<const ComponentValue> prelude);
bool evaluate(const MediaQueryList& list, const Viewport& viewport);

}  // namespace htmldraw::css
