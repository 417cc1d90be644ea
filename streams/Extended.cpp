#include "streams/Extended.h"

#include <bit>
#include <cstddef>

namespace tvx {

namespace {

constexpr int kExtBias = 16383;
constexpr int kDblBias = 1023;
constexpr uint64_t kSignBit = uint64_t(1) << 63;

} // namespace

double ExtendedToDouble(const uint8_t* bytes) {
  uint64_t mant = 0;
  for (int i = 7; i >= 0; --i)
    mant = (mant << 8) | bytes[i];
  const unsigned se = unsigned(bytes[8]) | (unsigned(bytes[9]) << 8);
  const uint64_t sign = (se & 0x8000) ? kSignBit : 0;
  const int exp = int(se & 0x7FFF);

  if (exp == 0x7FFF) {
    // Infinity has an all-zero fraction below the integer bit; everything else is a NaN. The
    // top fraction bits carry over so a quiet NaN stays quiet.
    const uint64_t frac = mant & ~kSignBit;
    if (frac == 0) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
    uint64_t payload = frac >> 11;
    if (payload == 0) payload = uint64_t(1) << 51;
    return std::bit_cast<double>(sign | 0x7FF0000000000000ull | payload);
  }
  if (mant == 0) return std::bit_cast<double>(sign);

  // value = mant * 2^e2. Denormals (exp 0) use the smallest normal exponent, like the hardware.
  int e2 = (exp == 0 ? 1 : exp) - kExtBias - 63;
  const int lz = std::countl_zero(mant);
  mant <<= lz;
  e2 -= lz;
  // Now mant has its top bit set and value = 1.f * 2^x.
  const int x = e2 + 63;
  if (x > kDblBias) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);

  // Number of low bits to drop: 11 for a normal double, more for a denormal.
  const int shift = x >= 1 - kDblBias ? 11 : 11 + (1 - kDblBias - x);
  uint64_t q;
  bool roundUp;
  if (shift >= 65) {
    q = 0;
    roundUp = false; // below half of the smallest denormal
  } else if (shift == 64) {
    q = 0;
    roundUp = mant > kSignBit; // exactly half rounds to the even 0
  } else {
    q = mant >> shift;
    const uint64_t rem = mant & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    roundUp = rem > half || (rem == half && (q & 1));
  }
  q += roundUp ? 1 : 0;

  if (shift == 11) {
    int xe = x;
    if (q == (uint64_t(1) << 53)) {
      q >>= 1;
      ++xe;
    }
    if (xe > kDblBias) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
    const uint64_t bits = (uint64_t(xe + kDblBias) << 52) | (q & ((uint64_t(1) << 52) - 1));
    return std::bit_cast<double>(sign | bits);
  }
  // Denormal range: q is the raw fraction; a carry into bit 52 is exactly the smallest normal.
  return std::bit_cast<double>(sign | q);
}

TExtendedBytes DoubleToExtended(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const unsigned sign = (bits >> 63) ? 0x8000 : 0;
  const int dexp = int((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);

  uint64_t mant;
  int exp;
  if (dexp == 0x7FF) {
    exp = 0x7FFF;
    mant = kSignBit | (frac << 11);
  } else if (dexp == 0) {
    if (frac == 0) {
      exp = 0;
      mant = 0;
    } else {
      // value = frac * 2^-1074; normalise so the integer bit is set.
      const int lz = std::countl_zero(frac);
      mant = frac << lz;
      exp = (63 - lz) - 1074 + kExtBias;
    }
  } else {
    exp = dexp - kDblBias + kExtBias;
    mant = kSignBit | (frac << 11);
  }

  TExtendedBytes out{};
  for (int i = 0; i < 8; ++i)
    out[size_t(i)] = uint8_t(mant >> (8 * i));
  const unsigned se = sign | unsigned(exp);
  out[8] = uint8_t(se & 0xFF);
  out[9] = uint8_t(se >> 8);
  return out;
}

} // namespace tvx
