// TextLayout over Pango (with PangoCairo and fontconfig), shared by the Linux backends.
#pragma once

#include "platform/Platform.h"

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <vector>

namespace tvx::platform::cairo {

// Makes the Pango context and layout of every text layout that has not made them yet, which
// loads fontconfig's configuration, Pango's font map and the fonts they name. A layout makes
// them by itself when first asked something only the font answers (its line height, or any
// measure of a text that is not empty); the backend calls this once its first frame is on the
// screen, so that the first key and the focus do not pay for the fonts either.
void PrepareTextLayouts();

// How many of the text layouts alive have made their Pango layout (see PrepareTextLayouts).
int RealizedTextLayoutCount();

// One line of text. Measurements are in logical pixels and do not depend on the scale at which
// the text is later drawn: metrics hinting and glyph position rounding are off, so a layout
// measures the same at every scale.
//
// An empty text is measured without Pango (width 0, the caret at 0, one word boundary): a
// window whose first frame draws no text makes no font map and reads no font before it.
class PangoTextLayout : public TextLayout {
public:
  PangoTextLayout();
  ~PangoTextLayout() override;
  PangoTextLayout(const PangoTextLayout&) = delete;
  PangoTextLayout& operator=(const PangoTextLayout&) = delete;

  void SetText(const std::string& utf8) override;
  void SetFont(const FontDesc& font) override;
  float Width() override;
  float Height() override;
  float CaretX(int index) override;
  int HitTest(float x) override;
  std::vector<bool> WordBoundaries() override;
  std::vector<CursorPosition> CursorPositions() override;
  int MoveVisually(int index, int direction) override;
  CaretPlaces Carets(int index) override;
  std::pair<float, float> CharacterExtent(int index) override;

  // Draws the line with its top-left corner at `origin` (current user coordinates) in the
  // source colour already set on `cr`.
  void Draw(cairo_t* cr, TPointF origin);

  int Length() const { return static_cast<int>(offsets_.size()) - 1; }

  // Makes the context and the layout with the font and text set so far (see
  // PrepareTextLayouts); nothing when they exist.
  void Realize();
  // True once the context and the layout exist (the font map with them).
  bool Realized() const { return layout_ != nullptr; }

private:
  // The character index of a byte offset of the text handed to Pango.
  int CharOfByte(int byte) const;
  void ApplyFont();

  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  FontDesc font_{"sans-serif", 12};
  // The text as handed to Pango (valid UTF-8, no NUL bytes).
  std::string text_;
  // Byte offset of each character of the text handed to Pango, and its length at the end.
  std::vector<int> offsets_{0};
};

} // namespace tvx::platform::cairo
