#include "Platform.h"

#include <algorithm>
#include <iterator>

namespace tvx::platform {

namespace {

struct ClassRange {
  char32_t Lo, Hi;
  CharClass Class;
};

// Code points >= 0x80 that are not word characters, sorted and disjoint. Everything above 0x7F
// that is not listed here is a word character.
constexpr ClassRange NonWordRanges[] = {
    {0x0080, 0x0084, CharClass::Other},    // C1 controls
    {0x0085, 0x0085, CharClass::Space},    // next line
    {0x0086, 0x009F, CharClass::Other},    // C1 controls
    {0x00A0, 0x00A0, CharClass::Space},    // no-break space
    {0x00A1, 0x00A9, CharClass::Other},    // Latin-1 punctuation and symbols
    {0x00AB, 0x00B4, CharClass::Other},    // (U+00AA feminine ordinal is a letter)
    {0x00B6, 0x00B9, CharClass::Other},    // (U+00B5 micro sign is a letter)
    {0x00BB, 0x00BF, CharClass::Other},    // (U+00BA masculine ordinal is a letter)
    {0x00D7, 0x00D7, CharClass::Other},    // multiplication sign
    {0x00F7, 0x00F7, CharClass::Other},    // division sign
    {0x02C2, 0x02C5, CharClass::Other},    // modifier symbols
    {0x02D2, 0x02DF, CharClass::Other},    //
    {0x037E, 0x037E, CharClass::Other},    // Greek question mark
    {0x0387, 0x0387, CharClass::Other},    // Greek ano teleia
    {0x055A, 0x055F, CharClass::Other},    // Armenian punctuation
    {0x0589, 0x058A, CharClass::Other},    //
    {0x05BE, 0x05BE, CharClass::Other},    // Hebrew punctuation
    {0x05C0, 0x05C0, CharClass::Other},    //
    {0x05C3, 0x05C3, CharClass::Other},    //
    {0x05C6, 0x05C6, CharClass::Other},    //
    {0x05F3, 0x05F4, CharClass::Other},    //
    {0x0600, 0x060F, CharClass::Other},    // Arabic signs and punctuation
    {0x061B, 0x061F, CharClass::Other},    //
    {0x066A, 0x066D, CharClass::Other},    //
    {0x06D4, 0x06D4, CharClass::Other},    //
    {0x0964, 0x0965, CharClass::Other},    // Devanagari danda
    {0x0970, 0x0970, CharClass::Other},    //
    {0x0E3F, 0x0E3F, CharClass::Other},    // Thai currency and punctuation
    {0x0E4F, 0x0E4F, CharClass::Other},    //
    {0x0E5A, 0x0E5B, CharClass::Other},    //
    {0x10FB, 0x10FB, CharClass::Other},    // Georgian paragraph separator
    {0x1360, 0x1368, CharClass::Other},    // Ethiopic punctuation
    {0x166D, 0x166E, CharClass::Other},    // Canadian syllabics punctuation
    {0x1680, 0x1680, CharClass::Space},    // Ogham space mark
    {0x16EB, 0x16ED, CharClass::Other},    // Runic punctuation
    {0x17D4, 0x17D6, CharClass::Other},    // Khmer punctuation
    {0x17D8, 0x17DB, CharClass::Other},    //
    {0x1800, 0x180A, CharClass::Other},    // Mongolian punctuation
    {0x2000, 0x200A, CharClass::Space},    // spaces of various widths
    {0x200B, 0x200B, CharClass::Other},    // zero width space (U+200C/D joiners stay in words)
    {0x200E, 0x2027, CharClass::Other},    // marks, dashes, quotes, bullets
    {0x2028, 0x2029, CharClass::Space},    // line and paragraph separators
    {0x202A, 0x202E, CharClass::Other},    // embedding controls
    {0x202F, 0x202F, CharClass::Space},    // narrow no-break space
    {0x2030, 0x205E, CharClass::Other},    // general punctuation
    {0x205F, 0x205F, CharClass::Space},    // medium mathematical space
    {0x2060, 0x206F, CharClass::Other},    // invisible operators and format controls
    {0x207A, 0x207E, CharClass::Other},    // superscript signs
    {0x208A, 0x208E, CharClass::Other},    // subscript signs
    {0x20A0, 0x20CF, CharClass::Other},    // currency
    {0x2190, 0x2BFF, CharClass::Other},    // arrows, maths, technical, shapes, dingbats ...
    {0x2CF9, 0x2CFF, CharClass::Other},    // Coptic punctuation
    {0x2E00, 0x2E7F, CharClass::Other},    // supplemental punctuation
    {0x2FF0, 0x2FFF, CharClass::Other},    // ideographic description characters
    {0x3000, 0x3000, CharClass::Space},    // ideographic space
    {0x3001, 0x3004, CharClass::Other},    // CJK punctuation
    {0x3008, 0x3020, CharClass::Other},    // CJK brackets and marks
    {0x3030, 0x3030, CharClass::Other},    //
    {0x3036, 0x3037, CharClass::Other},    //
    {0x303D, 0x303F, CharClass::Other},    //
    {0x30A0, 0x30A0, CharClass::Other},    // Katakana double hyphen
    {0x30FB, 0x30FB, CharClass::Other},    // Katakana middle dot
    {0xD800, 0xF8FF, CharClass::Other},    // surrogates, private use
    {0xFD3E, 0xFD3F, CharClass::Other},    // ornate parentheses
    {0xFE00, 0xFE19, CharClass::Other},    // variation selectors, vertical forms
    {0xFE30, 0xFE6F, CharClass::Other},    // CJK compatibility forms, small forms
    {0xFEFF, 0xFEFF, CharClass::Other},    // zero width no-break space
    {0xFF01, 0xFF0F, CharClass::Other},    // full-width punctuation
    {0xFF1A, 0xFF20, CharClass::Other},    //
    {0xFF3B, 0xFF3E, CharClass::Other},    //
    {0xFF40, 0xFF40, CharClass::Other},    //
    {0xFF5B, 0xFF65, CharClass::Other},    //
    {0xFFE0, 0xFFEE, CharClass::Other},    // full-width symbols
    {0xFFF0, 0xFFFF, CharClass::Other},    // specials, U+FFFD among them
    {0x1D000, 0x1D24F, CharClass::Other},  // musical symbols
    {0x1F000, 0x1FBFF, CharClass::Other},  // emoji, pictographs and other symbols
    {0xE0000, 0xE0FFF, CharClass::Other},  // tags, variation selectors supplement
    {0xF0000, 0x10FFFF, CharClass::Other}, // private use planes
};

bool IsAsciiWord(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

CharClass ClassifyChar(char32_t c) {
  if (c < 0x80) {
    if (IsAsciiWord(c)) return CharClass::Word;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  // The last range whose start is <= c.
  auto it = std::upper_bound(std::begin(NonWordRanges), std::end(NonWordRanges), c,
                             [](char32_t v, const ClassRange& r) { return v < r.Lo; });
  if (it != std::begin(NonWordRanges)) {
    --it;
    if (c <= it->Hi) return it->Class;
  }
  return CharClass::Word;
}

std::vector<bool> ClassRunBoundaries(std::u32string_view text) {
  std::vector<bool> b(text.size() + 1, false);
  b.front() = b.back() = true;
  for (size_t i = 1; i < text.size(); ++i)
    b[i] = ClassifyChar(text[i - 1]) != ClassifyChar(text[i]);
  return b;
}

} // namespace tvx::platform
