// Grapheme clusters from a compact table of the characters that join the one before them, and
// on-screen caret movement from a layout's carets. Used where a platform's text services do not
// answer (the headless backend) or leave parts out.
#include "Platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tvx::platform {

namespace {

// The classes of the cluster rules that matter here (Unicode's Grapheme_Cluster_Break values,
// Prepend and the Hangul jamo sequences left out: precomposed syllables are one character).
enum class Gcb { Other, CR, LF, Control, Extend, ZWJ, SpacingMark, RegionalIndicator, Pictograph };

struct GcbRange {
  char32_t Lo, Hi;
  Gcb Class;
};

// Sorted and disjoint. Marks of the scripts a field is most often typed in, the joiners and
// selectors, the emoji modifiers and tags, controls and format characters, and the blocks of
// pictographs.
constexpr GcbRange kGcbRanges[] = {
    {0x007F, 0x009F, Gcb::Control},
    {0x00A9, 0x00A9, Gcb::Pictograph},
    {0x00AD, 0x00AD, Gcb::Control},
    {0x00AE, 0x00AE, Gcb::Pictograph},
    {0x0300, 0x036F, Gcb::Extend}, // combining diacritical marks
    {0x0483, 0x0489, Gcb::Extend}, // Cyrillic
    {0x0591, 0x05BD, Gcb::Extend}, // Hebrew points and accents
    {0x05BF, 0x05BF, Gcb::Extend},
    {0x05C1, 0x05C2, Gcb::Extend},
    {0x05C4, 0x05C5, Gcb::Extend},
    {0x05C7, 0x05C7, Gcb::Extend},
    {0x0610, 0x061A, Gcb::Extend}, // Arabic
    {0x061C, 0x061C, Gcb::Control},
    {0x064B, 0x065F, Gcb::Extend},
    {0x0670, 0x0670, Gcb::Extend},
    {0x06D6, 0x06DC, Gcb::Extend},
    {0x06DF, 0x06E4, Gcb::Extend},
    {0x06E7, 0x06E8, Gcb::Extend},
    {0x06EA, 0x06ED, Gcb::Extend},
    {0x0900, 0x0902, Gcb::Extend}, // Devanagari
    {0x0903, 0x0903, Gcb::SpacingMark},
    {0x093A, 0x093A, Gcb::Extend},
    {0x093B, 0x093B, Gcb::SpacingMark},
    {0x093C, 0x093C, Gcb::Extend},
    {0x093E, 0x0940, Gcb::SpacingMark},
    {0x0941, 0x0948, Gcb::Extend},
    {0x0949, 0x094C, Gcb::SpacingMark},
    {0x094D, 0x094D, Gcb::Extend},
    {0x094E, 0x094F, Gcb::SpacingMark},
    {0x0951, 0x0957, Gcb::Extend},
    {0x0962, 0x0963, Gcb::Extend},
    {0x0981, 0x0981, Gcb::Extend}, // Bengali
    {0x0982, 0x0983, Gcb::SpacingMark},
    {0x09BC, 0x09BC, Gcb::Extend},
    {0x09BE, 0x09BE, Gcb::Extend},
    {0x09BF, 0x09C0, Gcb::SpacingMark},
    {0x09C1, 0x09C4, Gcb::Extend},
    {0x09C7, 0x09C8, Gcb::SpacingMark},
    {0x09CB, 0x09CC, Gcb::SpacingMark},
    {0x09CD, 0x09CD, Gcb::Extend},
    {0x09D7, 0x09D7, Gcb::Extend},
    {0x09E2, 0x09E3, Gcb::Extend},
    {0x0E31, 0x0E31, Gcb::Extend}, // Thai
    {0x0E34, 0x0E3A, Gcb::Extend},
    {0x0E47, 0x0E4E, Gcb::Extend},
    {0x0EB1, 0x0EB1, Gcb::Extend}, // Lao
    {0x0EB4, 0x0EBC, Gcb::Extend},
    {0x0EC8, 0x0ECD, Gcb::Extend},
    {0x180E, 0x180E, Gcb::Control},
    {0x1AB0, 0x1AFF, Gcb::Extend},
    {0x1DC0, 0x1DFF, Gcb::Extend},
    {0x200B, 0x200B, Gcb::Control},
    {0x200C, 0x200C, Gcb::Extend},
    {0x200D, 0x200D, Gcb::ZWJ},
    {0x200E, 0x200F, Gcb::Control},
    {0x2028, 0x202E, Gcb::Control},
    {0x203C, 0x203C, Gcb::Pictograph},
    {0x2049, 0x2049, Gcb::Pictograph},
    {0x2060, 0x206F, Gcb::Control},
    {0x20D0, 0x20FF, Gcb::Extend},
    {0x2122, 0x2122, Gcb::Pictograph},
    {0x2139, 0x2139, Gcb::Pictograph},
    {0x2194, 0x21AA, Gcb::Pictograph},
    {0x231A, 0x23FF, Gcb::Pictograph},
    {0x24C2, 0x24C2, Gcb::Pictograph},
    {0x25AA, 0x25FE, Gcb::Pictograph},
    {0x2600, 0x27BF, Gcb::Pictograph},
    {0x2934, 0x2935, Gcb::Pictograph},
    {0x2B05, 0x2B55, Gcb::Pictograph},
    {0x302A, 0x302F, Gcb::Extend},
    {0x3030, 0x3030, Gcb::Pictograph},
    {0x303D, 0x303D, Gcb::Pictograph},
    {0x3099, 0x309A, Gcb::Extend},
    {0x3297, 0x3297, Gcb::Pictograph},
    {0x3299, 0x3299, Gcb::Pictograph},
    {0xFE00, 0xFE0F, Gcb::Extend}, // variation selectors
    {0xFE20, 0xFE2F, Gcb::Extend},
    {0xFEFF, 0xFEFF, Gcb::Control},
    {0xFFF0, 0xFFFB, Gcb::Control},
    {0x1F000, 0x1F1E5, Gcb::Pictograph},
    {0x1F1E6, 0x1F1FF, Gcb::RegionalIndicator},
    {0x1F200, 0x1F3FA, Gcb::Pictograph},
    {0x1F3FB, 0x1F3FF, Gcb::Extend}, // skin-tone modifiers
    {0x1F400, 0x1FAFF, Gcb::Pictograph},
    {0x1FC00, 0x1FFFD, Gcb::Pictograph},
    {0xE0000, 0xE001F, Gcb::Control},
    {0xE0020, 0xE007F, Gcb::Extend}, // tags
    {0xE0100, 0xE01EF, Gcb::Extend}, // variation selectors
};

Gcb ClassOf(char32_t c) {
  if (c == '\r') return Gcb::CR;
  if (c == '\n') return Gcb::LF;
  if (c < 0x20) return Gcb::Control;
  if (c < 0x7F) return Gcb::Other;
  auto it = std::upper_bound(std::begin(kGcbRanges), std::end(kGcbRanges), c,
                             [](char32_t v, const GcbRange& r) { return v < r.Lo; });
  if (it == std::begin(kGcbRanges)) return Gcb::Other;
  --it;
  return c <= it->Hi ? it->Class : Gcb::Other;
}

bool IsControl(Gcb g) {
  return g == Gcb::Control || g == Gcb::CR || g == Gcb::LF;
}

} // namespace

bool BackspaceDeletesCharacter(char32_t base) {
  const bool latin = (base >= 0x20 && base <= 0x2AF) || (base >= 0x1E00 && base <= 0x1EFF);
  const bool cyrillic = base >= 0x400 && base <= 0x52F;
  const bool greek = (base >= 0x370 && base <= 0x3FF) || (base >= 0x1F00 && base <= 0x1FFF);
  const bool kana = base >= 0x3040 && base <= 0x30FF;
  const bool hangul = base >= 0xAC00 && base <= 0xD7A3;
  const Gcb g = ClassOf(base);
  const bool emoji = g == Gcb::Pictograph || g == Gcb::RegionalIndicator;
  return !(latin || cyrillic || greek || kana || hangul || emoji);
}

std::vector<CursorPosition> GraphemeCursorPositions(std::u32string_view text) {
  const size_t n = text.size();
  std::vector<CursorPosition> out(n + 1);
  size_t clusterStart = 0;
  size_t riRun = 0;              // regional indicators in a row just before i
  bool pictographZwj = false;    // the text before i ends in a pictograph, its extends and a ZWJ
  bool pictographExtend = false; // ... ends in a pictograph and its extends
  for (size_t i = 0; i <= n; ++i) {
    if (i > 0) {
      // The state of the text up to character i-1, which the rules below need.
      const Gcb a = ClassOf(text[i - 1]);
      riRun = a == Gcb::RegionalIndicator ? riRun + 1 : 0;
      pictographZwj = a == Gcb::ZWJ && pictographExtend;
      pictographExtend = a == Gcb::Pictograph || (a == Gcb::Extend && pictographExtend);
    }
    bool stop = true;
    if (i > 0 && i < n) {
      const Gcb a = ClassOf(text[i - 1]), b = ClassOf(text[i]);
      if (a == Gcb::CR && b == Gcb::LF)
        stop = false;
      else if (IsControl(a) || IsControl(b))
        stop = true;
      else if (b == Gcb::Extend || b == Gcb::ZWJ || b == Gcb::SpacingMark)
        stop = false;
      else if (a == Gcb::ZWJ && b == Gcb::Pictograph && pictographZwj)
        stop = false;
      else if (a == Gcb::RegionalIndicator && b == Gcb::RegionalIndicator && riRun % 2 == 1)
        stop = false;
    }
    out[i].Stop = stop;
    if (stop) {
      // The convention of the cluster that ends here (at the start, as for any script's).
      out[i].BackspaceDeletesCharacter = i == 0 || BackspaceDeletesCharacter(text[clusterStart]);
      clusterStart = i;
    }
  }
  return out;
}

bool StartsRightToLeft(std::u32string_view text) {
  for (char32_t c : text) {
    // The directional marks are strong characters of no width.
    if (c == 0x200E) return false;
    if (c == 0x200F) return true;
    const bool rtl = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
                     (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
                     (c >= 0x1E800 && c <= 0x1EFFF);
    if (rtl) {
      // Marks, digits and signs in those blocks are weak.
      const bool weak = ClassOf(c) == Gcb::Extend || (c >= 0x0660 && c <= 0x0669) ||
                        (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x0600 && c <= 0x0605);
      if (!weak) return true;
      continue;
    }
    const bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (asciiLetter || (c >= 0x80 && ClassifyChar(c) == CharClass::Word &&
                        ClassOf(c) != Gcb::Extend && !(c >= 0x2070 && c <= 0x209F)))
      return false;
  }
  return false;
}

int MoveVisuallyByCarets(TextLayout& layout, const std::vector<CursorPosition>& stops, int index,
                         int direction) {
  const int n = static_cast<int>(stops.size()) - 1;
  if (n < 0 || direction == 0) return std::max(0, index);
  index = std::clamp(index, 0, n);
  const float x0 = layout.Carets(index).Strong;
  int best = index;
  float bestDistance = 0;
  for (int j = 0; j <= n; ++j) {
    if (j == index || !stops[static_cast<size_t>(j)].Stop) continue;
    float x = layout.Carets(j).Strong;
    float d = direction > 0 ? x - x0 : x0 - x;
    // Stops at the same place (around a character of no width) are passed over.
    if (!(d > 0.01f)) continue;
    if (best == index || d < bestDistance) {
      best = j;
      bestDistance = d;
    }
  }
  return best;
}

} // namespace tvx::platform
