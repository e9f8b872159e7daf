// The template filters every face may use: `ago` (minutes as "1h05m"), `money` ("$1.50") and `kilo` ("48k").
#pragma once

#include <cstdint>
#include <string>

#include "jinja/environment.h"

namespace kirova::render {

// The texts the filters write, for callers outside a template.
std::string ago_text(std::uint64_t minutes);
std::string money_text(double amount);
std::string kilo_text(double number);

// Registers `ago`, `money` and `kilo` on `env`.
void add_filters(jinja::Environment& env);

}  // namespace kirova::render
