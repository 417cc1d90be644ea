// Helpers shared by the two directions of the text form (the parser and the printer), so that
// both spell names, numbers and tags by the same rules. Internal to the streams layer.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/ValueType.h"
#include "streams/Writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tvx::textform {

inline bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}
inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A bare name: identifiers joined by full stops ("Position.X", "Form1.Edit1").
inline bool IsBareName(std::string_view s) {
  if (s.empty()) return false;
  bool segmentStart = true;
  for (char c : s) {
    if (segmentStart) {
      if (!IsIdentStart(c)) return false;
      segmentStart = false;
    } else if (c == '.') {
      segmentStart = true;
    } else if (!IsIdentChar(c)) {
      return false;
    }
  }
  return !segmentStart;
}

// The identifiers that stand for the tags vaFalse, vaTrue, vaNil and vaNull.
inline std::optional<TValueType> SpecialIdentTag(std::string_view s) {
  if (SameText(s, "False")) return vaFalse;
  if (SameText(s, "True")) return vaTrue;
  if (SameText(s, "nil")) return vaNil;
  if (SameText(s, "Null")) return vaNull;
  return std::nullopt;
}

inline TValueType SmallestIntTag(int64_t v) {
  if (v >= INT8_MIN && v <= INT8_MAX) return vaInt8;
  if (v >= INT16_MIN && v <= INT16_MAX) return vaInt16;
  if (v >= INT32_MIN && v <= INT32_MAX) return vaInt32;
  return vaInt64;
}

// The tag our writer gives a text (UTF-8): asked of the writer itself, so that the rule lives in
// one place.
inline TValueType WriterStringTag(std::string_view utf8) {
  std::vector<uint8_t> scratch;
  TWriter(scratch).WriteString(utf8);
  return static_cast<TValueType>(scratch[0]);
}

template <class T> std::optional<T> ParseDecimal(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Shortest decimal that reads back as the same value, always with a '.' or an exponent so that
// it is not taken for an integer. Empty when the value is not finite or does not read back.
template <class T> std::string FormatReal(T v) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return {};
  std::string s(buf, p);
  auto back = ParseDecimal<T>(s);
  if (!back || std::memcmp(&*back, &v, sizeof v) != 0) return {};
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

inline std::string HexDigits(uint64_t v, int digits) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4)
    s[static_cast<size_t>(i)] = kHex[v & 15];
  return s;
}

} // namespace tvx::textform
