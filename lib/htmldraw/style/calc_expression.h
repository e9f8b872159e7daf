// The expression a Length keeps when px + percent can't hold it (min()/max()/clamp() over %).
#pragma once

#include "htmldraw/css/values.h"

namespace htmldraw::style {

struct CalcExpression {
  css::Numeric tree;  // leaves are numbers, px or percent
};

}  // namespace htmldraw::style
