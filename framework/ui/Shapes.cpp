/*
 * Implements the basic visual elements, such as rectangles, text and labels, and the non-visual
 * objects that carry a brush, font or colour in a style. Visual elements own their brushes or text
 * settings and hook OnChange, so an edit to a nested object leads to a repaint. A label draws no
 * text itself: it pushes its caption and settings into a text element found in its style, and that
 * element measures and paints them. RegisterElementClasses has to run before these classes can be
 * looked up through the registry.
 */
#include "Shapes.h"

#include "rtl/Exceptions.h"

namespace tvx {

TVX_BEGIN_CLASS(TLayout, TControl);
TVX_END_CLASS;

// The default is changed along with the value, so a new layout's hit testing agrees with its own
// default.
TLayout::TLayout(TComponent* owner) : TControl(owner) {
  hitTestDefault_ = false;
  SetHitTest(false);
}

TVX_BEGIN_CLASS(TShape, TControl)
    .NoFactory()
    .Obj("Fill", &TShape::Fill, &TShape::SetFill, BrushType())
    .Obj("Stroke", &TShape::Stroke, &TShape::SetStroke, StrokeBrushType());
TVX_END_CLASS;

// Each brush remembers its constructor arguments as defaults, so an untouched grey fill or black
// stroke is left out of the stream. Changing these colours here changes what existing streams
// without them load as.
TShape::TShape(TComponent* owner)
    : TControl(owner), fill_(std::make_unique<TBrush>(TBrushKind::Solid, 0xFFE0E0E0)),
      stroke_(std::make_unique<TStrokeBrush>(TBrushKind::Solid, colors::Black)) {
  fill_->OnChange = [this] { Repaint(); };
  stroke_->OnChange = [this] { Repaint(); };
}

// Copies the values into the owned brush, whose OnChange then repaints; the caller keeps its own
// object, and null is ignored.
void TShape::SetFill(TBrush* b) {
  if (b) fill_->Assign(*b);
}
void TShape::SetStroke(TStrokeBrush* b) {
  if (b) stroke_->Assign(*b);
}

// A stroke is centred on its path, so insetting by half the thickness keeps it inside the control.
// A 100 x 50 control with thickness 4 gives a 96 x 46 rectangle starting at (2, 2).
TRectF TShape::ShapeRect() const {
  float half = stroke_->Kind() == TBrushKind::None ? 0 : stroke_->Thickness() / 2;
  return LocalRect().Inflate(-half, -half);
}

// The order of the names fixes which bit each corner takes in the set, so reordering them would
// change the meaning of the Corners mask.
const TTypeInfo& CornersType() {
  static const TTypeInfo elem =
      MakeEnum("TCorner", {"TopLeft", "TopRight", "BottomLeft", "BottomRight"});
  static const TTypeInfo set = MakeSet("TCorners", &elem);
  return set;
}

// The bits follow this order, Top, Left, Bottom, Right, so Top with Bottom makes the mask 1 + 4 =
// 5.
const TTypeInfo& SidesType() {
  static const TTypeInfo elem = MakeEnum("TSide", {"Top", "Left", "Bottom", "Right"});
  static const TTypeInfo set = MakeSet("TSides", &elem);
  return set;
}

TVX_BEGIN_CLASS(TRectangle, TShape)
    .Ord("Corners", &TRectangle::Corners, &TRectangle::SetCorners, CornersType(),
         platform::kAllCorners)
    .Ord("Sides", &TRectangle::Sides, &TRectangle::SetSides, SidesType(), platform::kAllSides)
    .Float("XRadius", &TRectangle::XRadius, &TRectangle::SetXRadius, types::Single, true)
    .Float("YRadius", &TRectangle::YRadius, &TRectangle::SetYRadius, types::Single, true);
TVX_END_CLASS;

void TRectangle::SetXRadius(float v) {
  if (v == xRadius_) return;
  xRadius_ = v;
  Repaint();
}
void TRectangle::SetYRadius(float v) {
  if (v == yRadius_) return;
  yRadius_ = v;
  Repaint();
}
void TRectangle::SetCorners(uint32_t v) {
  // Masking comes before the comparison, so a value that differs only in unknown bits neither
  // alters the state nor repaints.
  v &= platform::kAllCorners;
  if (v == corners_) return;
  corners_ = v;
  Repaint();
}
void TRectangle::SetSides(uint32_t v) {
  v &= platform::kAllSides;
  if (v == sides_) return;
  sides_ = v;
  Repaint();
}

// The fill goes first so that the frame lies on top of it. Rounding needs both radii positive and
// at least one corner selected; with XRadius 8 and YRadius 0 the rectangle stays square.
void TRectangle::Paint(platform::Canvas& canvas, float opacity) {
  const platform::RectShape shape{ShapeRect(), xRadius_, yRadius_, corners_, sides_};
  const bool rounded = xRadius_ > 0 && yRadius_ > 0 && corners_ != 0;
  const bool stroke = Stroke()->Kind() == TBrushKind::Solid && Stroke()->Thickness() > 0;
  // A square rectangle framed all round is drawn as a rectangle, which every surface draws
  // crisply; other shapes go through their outline and frame paths.
  if (Fill()->Kind() == TBrushKind::Solid) {
    if (rounded)
      canvas.FillPath(platform::ShapeOutline(shape), Fill()->Color(), opacity);
    else
      canvas.FillRect(shape.Rect, Fill()->Color(), opacity);
  }
  // With no sides selected only the fill is drawn, whatever the stroke settings are.
  if (!stroke || sides_ == 0) return;
  // Leaving out even one side, or rounding a corner, sends the frame through ShapeFrame, since
  // StrokeRect draws a full square frame.
  if (!rounded && sides_ == platform::kAllSides)
    canvas.StrokeRect(shape.Rect, Stroke()->Color(), Stroke()->Thickness(), opacity);
  else
    canvas.StrokePath(platform::ShapeFrame(shape), Stroke()->Color(), Stroke()->Thickness(),
                      opacity);
}

TVX_BEGIN_CLASS(TSelectionPoint, TControl);
TVX_END_CLASS;

TSelectionPoint::TSelectionPoint(TComponent* owner) : TControl(owner) {
  hitTestDefault_ = false;
  SetHitTest(false);
}

TVX_BEGIN_CLASS(TText, TControl)
    .Str("Text", &TText::Text, &TText::SetText)
    .Obj("TextSettings", &TText::TextSettings, &TText::SetTextSettings, TextSettingsType());
TVX_END_CLASS;

// Uses the centred variant of the settings, so text without an explicit HorzAlign is centred
// across as well as down.
TText::TText(TComponent* owner)
    : TControl(owner), settings_(std::make_unique<TCenteredTextSettings>()) {
  settings_->OnChange = [this] { Repaint(); };
}

void TText::SetText(const std::string& v) {
  if (v == text_) return;
  text_ = v;
  Repaint();
}

void TText::SetTextSettings(TTextSettings* s) {
  if (s) settings_->Assign(*s);
}

// The layout is created on the first paint and reused. Font and text are set again each time, so
// setters need only repaint, and both must be set before the size is measured. In a control 100
// wide, text 60 wide starts at 20 when centred and 40 when trailing. Text 140 wide starts at -20
// when centred and is clipped equally at both ends.
void TText::Paint(platform::Canvas& canvas, float opacity) {
  if (text_.empty()) return;
  if (!layout_) layout_ = platform::GetPlatform().CreateTextLayout();
  layout_->SetFont(settings_->Font()->Desc());
  layout_->SetText(text_);
  float w = layout_->Width(), h = layout_->Height();
  float x = 0, y = 0;
  switch (settings_->HorzAlign()) {
  case TTextAlign::Leading:
    break;
  case TTextAlign::Center:
    x = (Width() - w) / 2;
    break;
  case TTextAlign::Trailing:
    x = Width() - w;
    break;
  }
  switch (settings_->VertAlign()) {
  case TTextAlign::Leading:
    break;
  case TTextAlign::Center:
    y = (Height() - h) / 2;
    break;
  case TTextAlign::Trailing:
    y = Height() - h;
    break;
  }
  // Save and Restore confine the clip to this text; without them it would also cut whatever is
  // painted next.
  canvas.Save();
  canvas.IntersectClip(LocalRect());
  canvas.DrawText(*layout_, {x, y}, settings_->FontColor(), opacity);
  canvas.Restore();
}

TVX_BEGIN_CLASS(TLabel, TStyledControl)
    .Str("Text", &TLabel::Text, &TLabel::SetText)
    .Obj("TextSettings", &TLabel::TextSettings, &TLabel::SetTextSettings, TextSettingsType());
TVX_END_CLASS;

TLabel::TLabel(TComponent* owner)
    : TStyledControl(owner), settings_(std::make_unique<TWrappingTextSettings>()) {
  hitTestDefault_ = false;
  SetHitTest(false);
  // Installed after the settings exist, and it calls UpdateText because the visible text belongs
  // to the style's element, which holds a copy of these settings.
  settings_->OnChange = [this] { UpdateText(); };
}

void TLabel::SetText(const std::string& v) {
  if (v == text_) return;
  text_ = v;
  UpdateText();
}

void TLabel::SetTextSettings(TTextSettings* s) {
  if (s) settings_->Assign(*s);
}

// A newly applied style brings its own text element, which knows nothing of this label until the
// caption and settings are pushed into it.
void TLabel::ApplyStyle() {
  UpdateText();
}

// Safe to call before a style is applied: without a "text" element it only repaints, and
// ApplyStyle pushes the values later.
void TLabel::UpdateText() {
  // The style's "text" element shows the label's caption in the label's text settings.
  if (auto* t = FindStyleResourceAs<TText>("text")) {
    t->SetText(text_);
    t->TextSettings()->Assign(*settings_);
    // The style's "foreground" colours the text while the label's own colour is black or null.
    TAlphaColor own = settings_->FontColor();
    // Must follow the Assign above, which would overwrite the foreground with the label's own
    // colour. Only the element's copy is recoloured, so settings_ stays black or null and the same
    // test holds on the next update. An own colour such as red skips the lookup.
    if (own == colors::Black || own == colors::Null)
      if (auto* fg = FindStyleResourceAs<TBrushObject>("foreground"))
        t->TextSettings()->SetFontColor(fg->Brush()->Color());
  }
  Repaint();
}

TVX_BEGIN_CLASS(TBrushObject, TTreeObject)
    .Obj("Brush", &TBrushObject::Brush, &TBrushObject::SetBrush, BrushType());
TVX_END_CLASS;

// No OnChange is installed on this brush, so an edit repaints nothing by itself; a label reads the
// colour when its UpdateText runs.
TBrushObject::TBrushObject(TComponent* owner)
    : TTreeObject(owner), brush_(std::make_unique<TBrush>(TBrushKind::Solid, colors::White)) {}

void TBrushObject::SetBrush(TBrush* b) {
  if (b) brush_->Assign(*b);
}

TVX_BEGIN_CLASS(TFontObject, TTreeObject)
    .Obj("Font", &TFontObject::Font, &TFontObject::SetFont, FontType());
TVX_END_CLASS;

TFontObject::TFontObject(TComponent* owner)
    : TTreeObject(owner), font_(std::make_unique<TFont>()) {}

// The owned font takes over the values, including the flags that tell whether family and size were
// assigned.
void TFontObject::SetFont(TFont* f) {
  if (f) font_->Assign(*f);
}

TVX_BEGIN_CLASS(TColorObject, TTreeObject)
    .Ord("Color", &TColorObject::Color, &TColorObject::SetColor, types::AlphaColor);
TVX_END_CLASS;

// Lists each class with a table above except TShape, which is declared without a factory and
// serves as the base of TRectangle.
void RegisterElementClasses() {
  RegisterClasses({TLayout::StaticClass(), TRectangle::StaticClass(), TText::StaticClass(),
                   TLabel::StaticClass(), TBrushObject::StaticClass(), TFontObject::StaticClass(),
                   TColorObject::StaticClass(), TSelectionPoint::StaticClass()});
}

} // namespace tvx
