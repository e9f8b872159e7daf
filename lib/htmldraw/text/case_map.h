// Simple (one character to one) case mapping for the scripts the renderer draws: Latin-1, Greek and
// Cyrillic. Used by text-transform and by small capitals made from capitals.
#pragma once

namespace htmldraw::text {

char32_t to_upper(char32_t c);
char32_t to_lower(char32_t c);

}  // namespace htmldraw::text
