/*
 * Converts text between UTF-8, UTF-16 and code points, replacing malformed input instead of
 * failing. UTF-8 input is read through one strict decoder, and a wrapper turns its refusals into a
 * replacement character and a one-byte step, so the loops always advance. UTF-8 output goes
 * through a single appender, which also replaces values that cannot be encoded. Sanitizing is
 * therefore just a round trip through code points.
 */
#include "Utf.h"

namespace tvx {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; invalid sequences yield U+FFFD and advance by 1.
char32_t DecodeOne(std::string_view s, size_t& i) {
  char32_t cp;
  if (DecodeUtf8(s, i, cp)) return cp;
  ++i;
  return Replacement;
}

} // namespace

// The caller must ensure i < s.size(), since the first byte is read unchecked. Both i and cp are
// written only on success.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  size_t len;
  char32_t min;
  char32_t v;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest value that needs this length; it exposes overlong forms such as C0 80,
    // which decodes to 0.
    len = 2, v = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, v = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, v = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // Subtracting from the size avoids the overflow that i + len could suffer.
  if (s.size() - i < len) return false;
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    v = (v << 6) | (b & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  cp = v;
  i += len;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string out;
  // Enough for any input, as every code point consumes at least one byte.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();)
    out += DecodeOne(s, i);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s)
    AppendUtf8(out, cp);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();)
    AppendUtf16(out, DecodeOne(s, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cu = s[i];
    if (cu >= 0xD800 && cu <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cu = 0x10000 + ((cu - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // Skips the low half, on top of the loop's own increment.
      ++i;
    } else if (cu >= 0xD800 && cu <= 0xDFFF) {
      cu = Replacement;
    }
    AppendUtf8(out, cu);
  }
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size();)
    n += DecodeOne(utf8, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string SanitizeUtf8(std::string_view s) {
  return Utf32ToUtf8(Utf8ToUtf32(s));
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t cp = DecodeOne(s, i);
    // U+FFFD may also be genuine text: then three bytes were consumed, whereas a decoding failure
    // consumes one.
    if (cp == Replacement && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

} // namespace tvx
