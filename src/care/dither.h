// The 8×8 ordered-dither matrix shared by night dimming and the RGBA-to-YUV conversion, so both
// dither with the same pattern.
#pragma once

#include <array>
#include <cstdint>

namespace kirova::care {

// The standard Bayer index matrix (values 0 to 63), indexed [row mod 8][column mod 8].
inline constexpr std::array<std::array<std::uint8_t, 8>, 8> DITHER_MATRIX = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

}  // namespace kirova::care
