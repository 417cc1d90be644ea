// The element kinds style trees are made of: layouts, rectangles, texts, labels and the
// non-visual brush, font and colour objects.
#pragma once

#include "Controls.h"

namespace tvx {

// Arranges its children; draws nothing and takes no presses.
class TLayout : public TControl {
  TVX_DECLARE_CLASS(TLayout)
public:
  explicit TLayout(TComponent* owner);
  bool PassesFocusToParent() const override { return true; }
};

class TShape : public TControl {
  TVX_DECLARE_CLASS(TShape)
public:
  explicit TShape(TComponent* owner);
  TBrush* Fill() const { return fill_.get(); }
  void SetFill(TBrush* b);
  TStrokeBrush* Stroke() const { return stroke_.get(); }
  void SetStroke(TStrokeBrush* b);

protected:
  // The shape's bounds inset by half the stroke's thickness, so the frame lies inside them.
  TRectF ShapeRect() const;

private:
  std::unique_ptr<TBrush> fill_;
  std::unique_ptr<TStrokeBrush> stroke_;
};

// The corners a rectangle rounds and the sides it frames (sets; bit = ordinal, as
// platform::RectCorner and platform::RectSide).
const TTypeInfo& CornersType();
const TTypeInfo& SidesType();

// A filled and framed rectangle: its corners rounded by XRadius and YRadius where Corners says,
// its frame drawn on the Sides it names.
class TRectangle : public TShape {
  TVX_DECLARE_CLASS(TRectangle)
public:
  explicit TRectangle(TComponent* owner) : TShape(owner) {}
  float XRadius() const { return xRadius_; }
  void SetXRadius(float v);
  float YRadius() const { return yRadius_; }
  void SetYRadius(float v);
  uint32_t Corners() const { return corners_; }
  void SetCorners(uint32_t v);
  uint32_t Sides() const { return sides_; }
  void SetSides(uint32_t v);
  void Paint(platform::Canvas& canvas, float opacity) override;

private:
  float xRadius_ = 0, yRadius_ = 0;
  uint32_t corners_ = platform::kAllCorners;
  uint32_t sides_ = platform::kAllSides;
};

// A touch handle at one end of a field's selection ("leftselectionpoint" and
// "rightselectionpoint" in the field's style); its children draw its look. It takes no presses.
class TSelectionPoint : public TControl {
  TVX_DECLARE_CLASS(TSelectionPoint)
public:
  explicit TSelectionPoint(TComponent* owner);
};

// A line of text drawn with its own font and colour.
class TText : public TControl {
  TVX_DECLARE_CLASS(TText)
public:
  explicit TText(TComponent* owner);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  TTextSettings* TextSettings() const { return settings_.get(); }
  void SetTextSettings(TTextSettings* s);
  void Paint(platform::Canvas& canvas, float opacity) override;

private:
  std::string text_;
  std::unique_ptr<TTextSettings> settings_;
  std::unique_ptr<platform::TextLayout> layout_;
};

// A styled caption: its style's "text" element shows the label's text.
class TLabel : public TStyledControl {
  TVX_DECLARE_CLASS(TLabel)
public:
  explicit TLabel(TComponent* owner);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  TTextSettings* TextSettings() const { return settings_.get(); }
  void SetTextSettings(TTextSettings* s);
  bool WordWrap() const { return settings_->WordWrap(); }

protected:
  void ApplyStyle() override;

private:
  void UpdateText();
  std::string text_;
  std::unique_ptr<TTextSettings> settings_;
};

// Non-visual style elements that hand a setting to the control.
class TBrushObject : public TTreeObject {
  TVX_DECLARE_CLASS(TBrushObject)
public:
  explicit TBrushObject(TComponent* owner);
  TBrush* Brush() const { return brush_.get(); }
  void SetBrush(TBrush* b);

private:
  std::unique_ptr<TBrush> brush_;
};

class TFontObject : public TTreeObject {
  TVX_DECLARE_CLASS(TFontObject)
public:
  explicit TFontObject(TComponent* owner);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* f);

private:
  std::unique_ptr<TFont> font_;
};

class TColorObject : public TTreeObject {
  TVX_DECLARE_CLASS(TColorObject)
public:
  using TTreeObject::TTreeObject;
  TAlphaColor Color() const { return color_; }
  void SetColor(TAlphaColor c) { color_ = c; }

private:
  TAlphaColor color_ = colors::White;
};

// Registers the element classes so streams can create them by name.
void RegisterElementClasses();

} // namespace tvx
