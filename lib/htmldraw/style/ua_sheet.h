// Our own user-agent style sheet: what HTML elements look like before any author CSS.
#pragma once

#include "htmldraw/css/stylesheet.h"

namespace htmldraw::style {

// Parsed once; immutable afterwards.
const css::StyleSheet& user_agent_sheet();

}  // namespace htmldraw::style
