// TextLayout over Pango (with PangoCairo and fontconfig), shared by the Linux backends.
#pragma once

#include "platform/Platform.h"

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <vector>

namespace tvx::platform::cairo {

// One line of text. Measurements are in logical pixels and do not depend on the scale at which
// the text is later drawn: metrics hinting and glyph position rounding are off, so a layout
// measures the same at every scale.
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

private:
  // The character index of a byte offset of the text handed to Pango.
  int CharOfByte(int byte) const;

  PangoContext* context_;
  PangoLayout* layout_;
  // Byte offset of each character of the text handed to Pango, and its length at the end.
  std::vector<int> offsets_{0};
};

} // namespace tvx::platform::cairo
