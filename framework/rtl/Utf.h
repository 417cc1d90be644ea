// Conversions between UTF-8 (the framework's string form), UTF-16 and code points.
// Invalid input never fails: each bad byte or lone surrogate becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf32ToUtf8(std::u32string_view s);
// Number of UTF-16 code units the text takes.
size_t Utf16Length(std::string_view utf8);
// The text with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view s);
bool IsValidUtf8(std::string_view s);
// Strict decoding of one code point at s[i]: on success advances i and returns true; returns
// false (leaving i) when the bytes there are no valid, shortest-form sequence of a scalar value.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& cp);
// Appends a code point as UTF-8 (a surrogate or out-of-range value as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
// Appends a code point as UTF-16: one unit, or a surrogate pair above U+FFFF. `Char` is any
// 16-bit unit type (char16_t; wchar_t on Windows).
template <class Char> void AppendUtf16(std::basic_string<Char>& out, char32_t cp) {
  static_assert(sizeof(Char) == 2, "UTF-16 units are 16 bits wide");
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<Char>(0xD800 + (cp >> 10));
    out += static_cast<Char>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<Char>(cp);
  }
}

} // namespace tvx
