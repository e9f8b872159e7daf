// The one function every fuzz target defines, so any driver (ours, or a coverage-guided one later) can run
// it. It gets one input and returns 0; it aborts (or a sanitizer reports) when the input shows a fault.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_one(const std::uint8_t* data, std::size_t size);
