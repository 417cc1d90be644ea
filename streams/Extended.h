// The 10-byte extended real of the x87 format as stored in component streams: bytes 0 to 7 the
// 64-bit significand with its explicit integer bit, bytes 8 and 9 the sign (top bit) and the
// 15-bit exponent biased by 16383, all little-endian. The conversions use integer arithmetic
// only, so they give the same result on every compiler and target (no long double).
#pragma once

#include <array>
#include <cstdint>

namespace tvx {

using TExtendedBytes = std::array<uint8_t, 10>;

// The value of an extended real, rounded to the nearest double (ties to even). Values beyond
// the double range become infinities, tiny values become double denormals or zeros; the sign
// of zero is kept; infinities stay infinities and NaNs stay NaNs.
double ExtendedToDouble(const uint8_t* bytes);
inline double ExtendedToDouble(const TExtendedBytes& bytes) {
  return ExtendedToDouble(bytes.data());
}

// The extended real of a double. Every double is exactly representable, so this is exact
// (double denormals become normalised extended values; a NaN keeps its payload bits).
TExtendedBytes DoubleToExtended(double value);

} // namespace tvx
