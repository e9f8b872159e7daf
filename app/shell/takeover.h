// The one-time takeover of what the product kept under its former name: its settings, copied once, and
// its data folder, merged into ours. Runs before any model exists.
#pragma once

#include <string_view>

#include "shell/app_model.h"

namespace kirova::app::shell {

// Set by a program that hosts the application under test; its value does not matter.
inline constexpr const char* test_host_variable = "XCTestConfigurationFilePath";

// Whether a program that hosts the application under test started it.
bool under_test_host();

// Only under the shipped name, and never while a test hosts the application: a copy running under
// another name, or a test's run, takes nothing over.
void take_over_former_name(const ShellPlaces& places, std::string_view app_name);

}  // namespace kirova::app::shell
