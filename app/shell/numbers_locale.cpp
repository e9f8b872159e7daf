/*
 * Sets only the process-wide LC_NUMERIC category, so one call serves the whole program.
 */
#include "shell/numbers_locale.h"

#include <clocale>

namespace kirova::app::shell {

void keep_c_numbers() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace kirova::app::shell
