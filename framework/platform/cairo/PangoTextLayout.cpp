#include "PangoTextLayout.h"

#include "rtl/Utf.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace tvx::platform::cairo {

namespace {

// Font sizes outside this range are clamped: a zero size draws nothing useful and a giant one
// makes the glyph rasteriser allocate without bound.
constexpr float kMinFontSize = 1.0f;
constexpr float kMaxFontSize = 1000.0f;

float FromPango(int v) {
  return static_cast<float>(v) / PANGO_SCALE;
}

// Scripts written without spaces between words, whose words only a dictionary finds (Unicode's
// line-break class SA): Thai, Lao, Myanmar, Khmer, Tai Le, New Tai Lue, Tai Tham, Tai Viet.
bool IsComplexContext(gunichar c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0x1950 && c <= 0x19DF) ||
         (c >= 0x1A20 && c <= 0x1AAF) || (c >= 0xA9E0 && c <= 0xA9FF) ||
         (c >= 0xAA60 && c <= 0xAADF);
}

// The layouts alive, all on the main thread, for PrepareTextLayouts. Never destroyed: a layout
// held by an object that outlives the statics (destroyed at exit) still leaves it.
std::vector<PangoTextLayout*>& LiveLayouts() {
  static auto* live = new std::vector<PangoTextLayout*>;
  return *live;
}

} // namespace

void PrepareTextLayouts() {
  // A copy: realising a layout creates none and frees none, but stay safe against it.
  std::vector<PangoTextLayout*> live = LiveLayouts();
  for (PangoTextLayout* layout : live) {
    layout->Realize();
    // Loads the font itself (its metrics and the glyphs' coverage), not only its description.
    (void)layout->Height();
  }
}

int RealizedTextLayoutCount() {
  const auto& live = LiveLayouts();
  return static_cast<int>(std::count_if(live.begin(), live.end(),
                                        [](const PangoTextLayout* l) { return l->Realized(); }));
}

PangoTextLayout::PangoTextLayout() {
  LiveLayouts().push_back(this);
}

PangoTextLayout::~PangoTextLayout() {
  std::erase(LiveLayouts(), this);
  if (layout_) g_object_unref(layout_);
  if (context_) g_object_unref(context_);
}

void PangoTextLayout::Realize() {
  if (layout_) return;
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
  layout_ = pango_layout_new(context_);
  // One line whatever the text holds: a line feed is shown as a glyph, not as a line break.
  pango_layout_set_single_paragraph_mode(layout_, TRUE);
  ApplyFont();
  pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
}

void PangoTextLayout::SetText(const std::string& utf8) {
  // Pango takes valid UTF-8 without NUL bytes only. Every invalid byte becomes U+FFFD (as the
  // framework's own UTF helpers count it), and so does a NUL, so character indexes still match.
  std::string text = SanitizeUtf8(utf8);
  std::string clean;
  clean.reserve(text.size());
  offsets_.clear();
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    offsets_.push_back(static_cast<int>(clean.size()));
    if (b == 0)
      clean += "\xEF\xBF\xBD";
    else
      clean.append(text, i, len);
    i += len;
  }
  offsets_.push_back(static_cast<int>(clean.size()));
  text_ = std::move(clean);
  // A text that needs measuring makes the layout; an empty one waits for a question only the
  // font answers.
  if (!layout_ && !text_.empty()) Realize();
  if (layout_) pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
}

void PangoTextLayout::SetFont(const FontDesc& font) {
  font_ = font;
  if (layout_) ApplyFont();
}

void PangoTextLayout::ApplyFont() {
  const FontDesc& font = font_;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.Family.empty() ? "sans-serif" : font.Family.c_str());
  float size = std::isnan(font.Size) ? 12.0f : std::clamp(font.Size, kMinFontSize, kMaxFontSize);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);
}

float PangoTextLayout::Width() {
  if (!layout_) return 0; // no text
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  return FromPango(logical.width);
}

float PangoTextLayout::Height() {
  Realize(); // the font's line height, text or not
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  return FromPango(logical.height);
}

float PangoTextLayout::CaretX(int index) {
  index = std::clamp(index, 0, Length());
  if (!layout_) return 0; // no text: the caret stands at the start
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
  if (!line) return 0;
  int x = 0;
  if (index == Length() && index > 0) {
    // The boundary after the last character: the trailing edge of that character.
    pango_layout_line_index_to_x(line, offsets_[index - 1], TRUE, &x);
  } else {
    pango_layout_line_index_to_x(line, offsets_[index], FALSE, &x);
  }
  return FromPango(x);
}

int PangoTextLayout::HitTest(float x) {
  if (std::isnan(x) || !layout_) return 0;
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double px = std::clamp(static_cast<double>(x) * PANGO_SCALE, -1e9, 1e9);
  int byteIndex = 0, trailing = 0;
  pango_layout_xy_to_index(layout_, static_cast<int>(px), logical.height / 2, &byteIndex,
                           &trailing);
  return std::clamp(CharOfByte(byteIndex) + trailing, 0, Length());
}

std::vector<bool> PangoTextLayout::WordBoundaries() {
  // Pango's logical attributes: the Unicode word boundaries, and for the scripts without spaces
  // the word starts and ends its dictionary breaker (libthai for Thai) found, since there the
  // plain boundaries fall between every two characters.
  if (!layout_) return {true}; // no text: the start is the end
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n);
  const int length = Length();
  std::vector<bool> b(static_cast<size_t>(length) + 1, false);
  const char* text = pango_layout_get_text(layout_);
  gunichar prev = 0;
  for (int i = 0; i <= length && i < n; ++i) {
    gunichar c = i < length ? g_utf8_get_char(text + offsets_[i]) : 0;
    const PangoLogAttr& a = attrs[i];
    bool dictionary = i > 0 && i < length && IsComplexContext(prev) && IsComplexContext(c);
    bool boundary = dictionary ? (a.is_word_start || a.is_word_end) : a.is_word_boundary;
    b[i] = boundary && a.is_cursor_position;
    prev = c;
  }
  b.front() = b.back() = true;
  return b;
}

int PangoTextLayout::CharOfByte(int byte) const {
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), byte);
  return std::clamp(static_cast<int>(it - offsets_.begin()) - 1, 0, Length());
}

std::vector<CursorPosition> PangoTextLayout::CursorPositions() {
  // Pango's logical attributes: is_cursor_position (the grapheme cluster boundaries, by its
  // own rules and the shaping engine's) and backspace_deletes_character.
  if (!layout_) return {CursorPosition{true, true}}; // no text: the start is the end
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n);
  const int length = Length();
  std::vector<CursorPosition> out(static_cast<size_t>(length) + 1);
  for (int i = 0; i <= length; ++i) {
    CursorPosition& p = out[static_cast<size_t>(i)];
    p.Stop = i < n ? attrs[i].is_cursor_position != 0 : true;
    p.BackspaceDeletesCharacter = p.Stop && i < n && attrs[i].backspace_deletes_character != 0;
  }
  out.front().Stop = out.back().Stop = true;
  return out;
}

int PangoTextLayout::MoveVisually(int index, int direction) {
  index = std::clamp(index, 0, Length());
  if (direction == 0 || !layout_) return index;
  int newIndex = 0, trailing = 0;
  pango_layout_move_cursor_visually(layout_, TRUE, offsets_[static_cast<size_t>(index)], 0,
                                    direction > 0 ? 1 : -1, &newIndex, &trailing);
  // Past either end of the line Pango answers -1 or G_MAXINT: the caret stays.
  if (newIndex < 0 || newIndex == G_MAXINT) return index;
  return std::min(CharOfByte(newIndex) + trailing, Length());
}

CaretPlaces PangoTextLayout::Carets(int index) {
  index = std::clamp(index, 0, Length());
  if (!layout_) return {0, 0}; // no text: the caret stands at the start
  PangoRectangle strong, weak;
  pango_layout_get_cursor_pos(layout_, offsets_[static_cast<size_t>(index)], &strong, &weak);
  return {FromPango(strong.x), FromPango(weak.x)};
}

std::pair<float, float> PangoTextLayout::CharacterExtent(int index) {
  const int length = Length();
  if (index < 0 || index >= length || !layout_) return {0, 0};
  // The cluster holding the character, between the stops around it.
  std::vector<CursorPosition> stops = CursorPositions();
  int start = index, end = index + 1;
  while (start > 0 && !stops[static_cast<size_t>(start)].Stop)
    --start;
  while (end < length && !stops[static_cast<size_t>(end)].Stop)
    ++end;
  // The cluster's box from its glyphs: from its leading edge to its trailing edge (a negative
  // width in right-to-left text).
  PangoRectangle pos;
  pango_layout_index_to_pos(layout_, offsets_[static_cast<size_t>(start)], &pos);
  const float lead = FromPango(pos.x), width = FromPango(pos.width);
  const float part = width / static_cast<float>(end - start);
  float a = lead + part * static_cast<float>(index - start), b = a + part;
  return {std::min(a, b), std::max(a, b)};
}

void PangoTextLayout::Draw(cairo_t* cr, TPointF origin) {
  if (!layout_) return; // no text
  cairo_move_to(cr, origin.X, origin.Y);
  // Lay out for the target's transformation so that glyphs are rasterised at device
  // resolution, then go back to the untransformed state that measurements use.
  pango_cairo_update_context(cr, context_);
  pango_layout_context_changed(layout_);
  pango_cairo_show_layout(cr, layout_);
  pango_context_set_matrix(context_, nullptr);
  pango_layout_context_changed(layout_);
}

} // namespace tvx::platform::cairo
