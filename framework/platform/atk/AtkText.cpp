// The interfaces of a field's object (the text kind of AtkObjects.cpp): AtkText reads the text,
// the caret, the selection, character boxes and the text units as the field's own model counts
// them; AtkEditableText edits through the field's rules.
#include "AtkInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tvx::platform::atk {

namespace {

// --- AtkText ---------------------------------------------------------------------------------

AccessibleText* TextOf(gpointer object) {
  AccessibleNode* node = NodeOf(object);
  return node ? node->Text() : nullptr;
}

// Characters [start, end) of a UTF-8 text (end -1: to the end), as a new string.
gchar* Substring(const std::string& text, int start, int end) {
  glong count = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > count) end = static_cast<int>(count);
  start = std::clamp(start, 0, end);
  return g_utf8_substring(text.c_str(), start, end);
}

gchar* GetText(AtkText* t, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  return text ? Substring(text->Text(), start, end) : g_strdup("");
}

gint GetCharacterCount(AtkText* t) {
  AccessibleText* text = TextOf(t);
  return text ? text->CharacterCount() : 0;
}

gint GetCaretOffset(AtkText* t) {
  AccessibleText* text = TextOf(t);
  return text ? text->CaretOffset() : 0;
}

gboolean SetCaretOffset(AtkText* t, gint offset) {
  AccessibleText* text = TextOf(t);
  return text && text->SetCaretOffset(offset);
}

gunichar GetCharacterAtOffset(AtkText* t, gint offset) {
  AccessibleText* text = TextOf(t);
  if (!text) return 0;
  std::string s = text->Text();
  if (offset < 0 || offset >= g_utf8_strlen(s.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

gint GetNSelections(AtkText* t) {
  AccessibleText* text = TextOf(t);
  if (!text) return 0;
  int start = 0, end = 0;
  text->Selection(start, end);
  return start != end ? 1 : 0;
}

gchar* GetSelection(AtkText* t, gint index, gint* startOut, gint* endOut) {
  if (startOut) *startOut = 0;
  if (endOut) *endOut = 0;
  AccessibleText* text = TextOf(t);
  int start = 0, end = 0;
  if (text) text->Selection(start, end);
  if (index != 0 || start == end) {
    if (startOut) *startOut = 0;
    if (endOut) *endOut = 0;
    return nullptr;
  }
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return Substring(text->Text(), start, end);
}

gboolean SetSelection(AtkText* t, gint index, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  return text && index == 0 && text->SetSelection(start, end);
}

gboolean AddSelection(AtkText* t, gint start, gint end) {
  // One selection only: adding one replaces what is selected.
  AccessibleText* text = TextOf(t);
  return text && text->SetSelection(start, end);
}

gboolean RemoveSelection(AtkText* t, gint index) {
  AccessibleText* text = TextOf(t);
  if (!text || index != 0) return FALSE;
  int caret = text->CaretOffset();
  return text->SetSelection(caret, caret);
}

void GetCharacterExtents(AtkText* t, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  if (x) *x = -1;
  if (y) *y = -1;
  if (width) *width = 0;
  if (height) *height = 0;
  AccessibleText* text = TextOf(t);
  TRectF r = text ? text->CharacterExtents(offset) : TRectF{};
  TPointF o = r.IsEmpty() ? TPointF{} : CoordOrigin(NodeOf(t), coords);
  // The edges are rounded, not the sizes: neighbouring characters' boxes then meet exactly
  // instead of overlapping by a pixel.
  const long left = std::lround(r.Left - o.X), top = std::lround(r.Top - o.Y);
  if (x) *x = r.IsEmpty() ? -1 : static_cast<gint>(left);
  if (y) *y = r.IsEmpty() ? -1 : static_cast<gint>(top);
  if (width) *width = r.IsEmpty() ? 0 : static_cast<gint>(std::lround(r.Right - o.X) - left);
  if (height) *height = r.IsEmpty() ? 0 : static_cast<gint>(std::lround(r.Bottom - o.Y) - top);
}

gint GetOffsetAtPoint(AtkText* t, gint x, gint y, AtkCoordType coords) {
  // Its own catch: "no character there" is -1, not the 0 that Safe answers.
  try {
    AccessibleText* text = TextOf(t);
    if (!text) return -1;
    TPointF o = CoordOrigin(NodeOf(t), coords);
    return text->OffsetAtPoint({static_cast<float>(x) + o.X, static_cast<float>(y) + o.Y});
  } catch (...) {
    return -1;
  }
}

// The stretch of `granularity` around `offset`, as the field's own model counts it: a
// character, a word with the spaces after it (the boundaries of the field's word keys), or the
// whole text for a sentence, a line or a paragraph of the one-line text.
gchar* StringAtOffset(AtkText* t, gint offset, AtkTextGranularity granularity, gint* startOut,
                      gint* endOut) {
  if (startOut) *startOut = -1;
  if (endOut) *endOut = -1;
  AccessibleText* text = TextOf(t);
  if (!text || offset < 0 || offset > text->CharacterCount()) return nullptr;
  TextUnit unit = TextUnit::Whole;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR)
    unit = TextUnit::Character;
  else if (granularity == ATK_TEXT_GRANULARITY_WORD)
    unit = TextUnit::Word;
  else if (granularity == ATK_TEXT_GRANULARITY_LINE)
    unit = TextUnit::Line;
  int start = -1, end = -1;
  text->UnitAt(offset, unit, start, end);
  if (start < 0 || end < start) return nullptr;
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return Substring(text->Text(), start, end);
}

gchar* TextAtOffset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
  switch (boundary) {
  case ATK_TEXT_BOUNDARY_CHAR:
    g = ATK_TEXT_GRANULARITY_CHAR;
    break;
  case ATK_TEXT_BOUNDARY_WORD_START:
  case ATK_TEXT_BOUNDARY_WORD_END:
    g = ATK_TEXT_GRANULARITY_WORD;
    break;
  default:
    break;
  }
  return StringAtOffset(t, offset, g, start, end);
}

// --- AtkEditableText -------------------------------------------------------------------------

void SetTextContents(AtkEditableText* t, const gchar* utf8) {
  if (AccessibleText* text = TextOf(t)) text->SetTextContents(utf8 ? utf8 : "");
}

void InsertText(AtkEditableText* t, const gchar* utf8, gint length, gint* position) {
  AccessibleText* text = TextOf(t);
  if (!text || !utf8 || !position) return;
  // `length` counts bytes; -1 (or more than there is) means up to the terminating zero.
  std::string s = length < 0 ? std::string(utf8) : std::string(utf8, strnlen(utf8, length));
  int before = text->CharacterCount();
  if (text->InsertText(*position, s)) *position += text->CharacterCount() - before;
}

void DeleteText(AtkEditableText* t, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  if (!text) return;
  if (end < 0) end = text->CharacterCount();
  text->DeleteText(start, end);
}

} // namespace

void TextInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = Safe<GetText>;
  t->get_character_count = Safe<GetCharacterCount>;
  t->get_caret_offset = Safe<GetCaretOffset>;
  t->set_caret_offset = Safe<SetCaretOffset>;
  t->get_character_at_offset = Safe<GetCharacterAtOffset>;
  t->get_n_selections = Safe<GetNSelections>;
  t->get_selection = Safe<GetSelection>;
  t->set_selection = Safe<SetSelection>;
  t->add_selection = Safe<AddSelection>;
  t->remove_selection = Safe<RemoveSelection>;
  t->get_character_extents = Safe<GetCharacterExtents>;
  t->get_offset_at_point = GetOffsetAtPoint;
  t->get_string_at_offset = Safe<StringAtOffset>;
  t->get_text_at_offset = Safe<TextAtOffset>;
}

void EditableTextInit(gpointer iface, gpointer) {
  auto* e = static_cast<AtkEditableTextIface*>(iface);
  e->set_text_contents = Safe<SetTextContents>;
  e->insert_text = Safe<InsertText>;
  e->delete_text = Safe<DeleteText>;
}

} // namespace tvx::platform::atk
