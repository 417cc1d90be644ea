// Text units for the text ranges: characters, words and lines as the field's own model counts
// them, and the moves from unit to unit. The neutral interface counts code points; UI
// Automation reads text as UTF-16. Ranges keep their ends in code points, so a range never
// splits a character outside the Basic Multilingual Plane, and only the text handed out (and
// GetText's length limit) is in UTF-16 units: the conversions are here too.
#include "UiaInternal.h"

#include "rtl/Utf.h"

#include <algorithm>

namespace tvx::platform::win32 {

Units::Units(const AccessibleText& text, const std::u32string& t, uia::TextUnit unit)
    : text(text), len(static_cast<int>(t.size())) {
  switch (unit) {
  case uia::TextUnit_Character:
    kind = TextUnit::Character;
    break;
  case uia::TextUnit_Word:
    kind = TextUnit::Word;
    break;
  case uia::TextUnit_Line:
    kind = TextUnit::Line;
    break;
  default: // one paragraph, one page, one format run, the document: the whole text
    kind = TextUnit::Whole;
    break;
  }
}

bool IsBoundary(const Units& u, int pos) {
  if (pos <= 0 || pos >= u.len) return true;
  return u.At(pos).first == pos;
}

int NextBoundary(const Units& u, int pos) {
  if (pos >= u.len) return u.len;
  int end = u.At(std::max(pos, 0)).second;
  return std::clamp(end, pos + 1, u.len); // always forward, never past the end
}

int PreviousBoundary(const Units& u, int pos) {
  if (pos <= 0) return 0;
  pos = std::min(pos, u.len);
  int start = u.At(pos - 1).first;
  return std::clamp(start, 0, pos - 1); // always back
}

int FloorBoundary(const Units& u, int pos) {
  return IsBoundary(u, pos) ? pos : PreviousBoundary(u, pos);
}

int MoveBy(const Units& u, int& pos, int count, bool stopBeforeEnd) {
  int moved = 0;
  while (count > 0 && moved < count) {
    int next = NextBoundary(u, pos);
    if (next == pos || (stopBeforeEnd && next >= u.len)) break;
    pos = next;
    ++moved;
  }
  while (count < 0 && moved > count) {
    int previous = PreviousBoundary(u, pos);
    if (previous == pos) break;
    pos = previous;
    --moved;
  }
  return moved;
}

std::wstring Utf16Of(const std::u32string& text, int start, int end) {
  std::wstring out;
  out.reserve(static_cast<size_t>(end - start));
  for (int i = start; i < end; ++i)
    AppendUtf16(out, text[i]);
  return out;
}

int CodePoints(std::wstring_view text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ++n;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
  }
  return n;
}

} // namespace tvx::platform::win32
