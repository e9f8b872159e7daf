// Qt sets the whole C locale from the environment when the application starts; numbers, though, are read
// and written by C functions (the template engine's, among others) that must keep "0.5" meaning one half
// in a German or French session too. Times, dates and collation stay the user's.
#pragma once

namespace kirova::app::shell {

// Puts number formatting (LC_NUMERIC) back to "C". Call it right after the QApplication is made.
void keep_c_numbers();

}  // namespace kirova::app::shell
